// Display servers for tests of how the program finds its display: sockets
// that listen where an X server or a Wayland compositor would and answer as
// one (or fail to), and display numbers nothing listens on.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

// What a fake server does with each connection it accepts.
enum class Reply {
  Nothing,            // keeps it open and says nothing
  Close,              // closes it at once
  XAccept,            // answers the X setup with success
  XRefuse,            // answers the X setup with failure
  XCookie,            // success for the setup that brings its cookie, else failure
  WaylandCompositor,  // announces wl_compositor, then ends the sync
  WaylandBare,        // ends the sync and announces nothing
};

// A listening stream socket, closed (and its path removed) when it goes.
class FakeServer {
 public:
  FakeServer() = default;
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;
  ~FakeServer() { Stop(); }

  // An X server's cookie: MIT-MAGIC-COOKIE-1 data (Reply::XCookie).
  void SetCookie(const std::string& cookie) { m_cookie = cookie; }

  // At a path, or (`abstract`) by name in the abstract namespace.
  bool ListenLocal(const std::string& name, bool abstract, Reply reply = Reply::Nothing) {
    m_reply = reply;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t at = abstract ? 1 : 0;
    if (at + name.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + at, name.data(), name.size());
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at +
                                                    name.size() + (abstract ? 0 : 1));
    if (!abstract) m_path = name;
    return Listen(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length);
  }

  bool ListenTcp(unsigned port, Reply reply = Reply::Nothing) {
    m_reply = reply;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return Listen(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }

  // Stops listening; a socket at a path stays behind, as a server that died
  // leaves it.
  void Die() {
    if (m_serving.joinable()) {
      m_stop = true;
      m_serving.join();
    }
    for (int fd : m_open) ::close(fd);
    m_open.clear();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  void Stop() {
    Die();
    if (!m_path.empty()) ::unlink(m_path.c_str());
    m_path.clear();
  }

 private:
  bool Listen(int family, const sockaddr* address, socklen_t length) {
    m_fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    if (::bind(m_fd, address, length) != 0 || ::listen(m_fd, 4) != 0) {
      Die();
      m_path.clear();
      return false;
    }
    // A silent server needs nobody to accept: the kernel's queue does it.
    if (m_reply != Reply::Nothing) {
      m_stop = false;
      m_serving = std::thread([this] { Serve(); });
    }
    return true;
  }

  void Serve() {
    while (!m_stop) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (m_reply == Reply::Close) {
        ::close(client);
        continue;
      }
      Answer(client);
      m_open.push_back(client);  // the connection stays until the server stops
    }
  }

  bool ReadExactly(int fd, void* data, std::size_t size) {
    char* at = static_cast<char*>(data);
    while (size > 0) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) != 1) return false;
      ssize_t n = ::read(fd, at, size);
      if (n <= 0) return false;
      at += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void Answer(int fd) {
    if (m_reply == Reply::WaylandCompositor || m_reply == Reply::WaylandBare) {
      std::uint32_t requests[6];  // get_registry(2), sync(3)
      if (!ReadExactly(fd, requests, sizeof requests)) return;
      std::vector<std::uint32_t> events;
      if (m_reply == Reply::WaylandCompositor) {
        const char name[16] = "wl_compositor";  // 14 bytes with its zero, padded to 16
        events = {2, (36u << 16) | 0u, 1, 14};
        for (int i = 0; i < 4; ++i) {
          std::uint32_t word;
          std::memcpy(&word, name + 4 * i, 4);
          events.push_back(word);
        }
        events.push_back(4);  // its version
      }
      for (std::uint32_t word : {3u, (12u << 16) | 0u, 1u}) events.push_back(word);  // done
      if (::write(fd, events.data(), events.size() * 4) < 0) return;
      return;
    }
    // The X setup: 12 bytes, then the authority's name and data, padded.
    unsigned char head[12];
    if (!ReadExactly(fd, head, sizeof head)) return;
    const std::size_t nameLength = head[6] | (head[7] << 8), dataLength = head[8] | (head[9] << 8);
    std::string name((nameLength + 3) & ~std::size_t{3}, '\0');
    std::string data((dataLength + 3) & ~std::size_t{3}, '\0');
    if (!ReadExactly(fd, name.data(), name.size()) || !ReadExactly(fd, data.data(), data.size()))
      return;
    name.resize(nameLength);
    data.resize(dataLength);
    bool accept = m_reply == Reply::XAccept ||
                  (m_reply == Reply::XCookie && name == "MIT-MAGIC-COOKIE-1" && data == m_cookie);
    if (accept) {
      const unsigned char success[8] = {1, 0, 11, 0, 0, 0, 0, 0};
      if (::write(fd, success, sizeof success) < 0) return;
    } else {
      const unsigned char failed[16] = {0,   8,   11,  0,   0,   0,   2,   0,
                                        'r', 'e', 'f', 'u', 's', 'e', 'd', 0};
      if (::write(fd, failed, sizeof failed) < 0) return;
    }
  }

  int m_fd = -1;
  std::string m_path;
  Reply m_reply = Reply::Nothing;
  std::string m_cookie;
  std::thread m_serving;
  std::atomic<bool> m_stop{false};
  std::vector<int> m_open;
};

// An X authority file holding one entry: `family` (256 local, by host name;
// 65535 any address), `address`, display `number` ("" any), and the cookie.
inline std::string XAuthorityEntry(std::uint16_t family, const std::string& address,
                                   const std::string& number, const std::string& cookie) {
  std::string out;
  auto u16 = [&](std::size_t v) {
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
  };
  auto counted = [&](const std::string& s) {
    u16(s.size());
    out += s;
  };
  u16(family);
  counted(address);
  counted(number);
  counted("MIT-MAGIC-COOKIE-1");
  counted(cookie);
  return out;
}

inline bool Answers(int family, const sockaddr* address, socklen_t length) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool connected = ::connect(fd, address, length) == 0;
  ::close(fd);
  return connected;
}

inline bool LocalAnswers(const std::string& name, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t at = abstract ? 1 : 0;
  std::memcpy(address.sun_path + at, name.data(), name.size());
  return Answers(AF_UNIX, reinterpret_cast<const sockaddr*>(&address),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + name.size() +
                                        (abstract ? 0 : 1)));
}

inline bool LoopbackAnswers(unsigned port) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(static_cast<uint16_t>(port));
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(static_cast<uint16_t>(port));
  v6.sin6_addr = in6addr_loopback;
  return Answers(AF_INET, reinterpret_cast<const sockaddr*>(&v4), sizeof v4) ||
         Answers(AF_INET6, reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
}

inline std::string XSocketPath(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }

// An X display number from `from` on that nothing answers on, neither
// locally nor on this machine's TCP port for it: far above the numbers
// that real and virtual servers take.
inline int UnusedXDisplay(int from = 4100) {
  for (int number = from; number < from + 1000; ++number) {
    struct stat st;
    if (::lstat(XSocketPath(number).c_str(), &st) == 0) continue;
    if (LocalAnswers(XSocketPath(number), true)) continue;
    if (LoopbackAnswers(6000 + static_cast<unsigned>(number))) continue;
    return number;
  }
  return -1;
}

}  // namespace qvtest
