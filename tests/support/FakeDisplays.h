// Display servers for tests of how the program finds its display: sockets
// that listen where an X server or a Wayland compositor would (they accept
// and say nothing), and display numbers nothing listens on.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace qvtest {

// A listening stream socket, closed (and its path removed) when it goes.
class FakeServer {
 public:
  FakeServer() = default;
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;
  ~FakeServer() { Stop(); }

  // At a path, or (`abstract`) by name in the abstract namespace.
  bool ListenLocal(const std::string& name, bool abstract) {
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

  bool ListenTcp(unsigned port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return Listen(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }

  // Stops listening; a socket at a path stays behind, as a server that died
  // leaves it.
  void Die() {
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
    return true;
  }

  int m_fd = -1;
  std::string m_path;
};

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
