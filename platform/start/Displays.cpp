// Which display the Qt host may be started on: a platform is given to Qt only
// once its server has answered as that server does (an X server accepts the
// setup with the user's authority, a Wayland compositor announces its
// compositor) and Qt has a plugin for it that loads, since Qt ends the
// program with an abort on any of these failing. Every wait is bounded.
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/start/Start.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a display, across the network or not, may take to answer.
constexpr int kDisplayPatienceMs = 1000;

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Rounded up: a poll given a fraction of a millisecond as 0 would end the
// wait before its deadline.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until `fd` is ready for `events`; false at the deadline.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int ready = ::poll(&p, 1, MsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    return ready == 1 && (p.revents & (events | POLLHUP | POLLERR));
  }
}

bool SendAll(int fd, const void* data, std::size_t size, Clock::time_point deadline) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, at, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && WaitFor(fd, POLLOUT, deadline)) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes; false when the server closes or is silent
// until the deadline.
bool ReceiveAll(int fd, void* data, std::size_t size, Clock::time_point deadline) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    if (!WaitFor(fd, POLLIN, deadline)) return false;
    ssize_t n = ::recv(fd, at, size, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A stream socket connected to `address` by the deadline, or -1.
int ConnectBy(const sockaddr* address, socklen_t length, Clock::time_point deadline) {
  int fd, error;
  for (;;) {
    fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, address, length) == 0) return fd;
    error = errno;
    // A local server whose queue is full: tried again until the deadline.
    if (error != EAGAIN || address->sa_family != AF_UNIX || MsLeft(deadline) == 0) break;
    ::close(fd);
    ::usleep(10000);
  }
  if (error != EINPROGRESS || !WaitFor(fd, POLLOUT, deadline)) {
    ::close(fd);
    return -1;
  }
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int ConnectLocal(const std::string& name, bool abstract, Clock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t at = abstract ? 1 : 0;
  if (name.empty() || at + name.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path + at, name.data(), name.size());
  // An abstract name is exactly its bytes; a path ends at its zero.
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at +
                                                  name.size() + (abstract ? 0 : 1));
  return ConnectBy(reinterpret_cast<const sockaddr*>(&address), length, deadline);
}

// The addresses of `host` for `port`, looked up in the background so that a
// resolver that never answers costs no more than the deadline. A lookup
// still running then is left to finish on its own; what it writes to stays
// allocated.
addrinfo* LookUp(const std::string& host, unsigned port, Clock::time_point deadline) {
  struct Lookup {
    std::string host, port;
    addrinfo hints{};
    gaicb request{};
  };
  auto* lookup = new Lookup;
  lookup->host = host;
  lookup->port = std::to_string(port);
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->request.ar_name = lookup->host.c_str();
  lookup->request.ar_service = lookup->port.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb* list[1] = {&lookup->request};
  if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
    delete lookup;
    return nullptr;
  }
  while (::gai_error(&lookup->request) == EAI_INPROGRESS) {
    const int left = MsLeft(deadline);
    if (left == 0) break;
    timespec wait{left / 1000, (left % 1000) * 1000000L};
    ::gai_suspend(list, 1, &wait);
  }
  int result = ::gai_error(&lookup->request);
  if (result == EAI_INPROGRESS && ::gai_cancel(&lookup->request) != EAI_CANCELED)
    return nullptr;  // still running: `lookup` must outlive it
  addrinfo* found = result == 0 ? lookup->request.ar_result : nullptr;
  delete lookup;
  return found;
}

// ---- X ------------------------------------------------------------------------

struct XAuthority {
  std::string name, data;
};

constexpr std::uint16_t kFamilyInternet = 0;
constexpr std::uint16_t kFamilyInternet6 = 6;
constexpr std::uint16_t kFamilyLocal = 256;
constexpr std::uint16_t kFamilyWild = 65535;
constexpr char kCookieName[] = "MIT-MAGIC-COOKIE-1";
constexpr std::size_t kMostAuthorityBytes = 1 << 20;

std::string ReadSmallFile(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return bytes;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() < kMostAuthorityBytes)
    bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

std::string HostName() {
  char host[256] = "";
  ::gethostname(host, sizeof host - 1);
  return host;
}

// The user's cookie for display `number` ($XAUTHORITY, else ~/.Xauthority):
// the first entry for this machine by name (a local connection, or a TCP one
// to this machine's loopback), for `address` (the server's bytes, over TCP)
// or for any address, whose display number matches or is left open. None:
// empty, and the setup goes without authority, as the X library's does.
XAuthority FindXAuthority(unsigned number, bool local, const std::string& address, bool loopback) {
  std::string file;
  if (IsSet("XAUTHORITY")) {
    file = std::getenv("XAUTHORITY");
  } else if (IsSet("HOME")) {
    file = std::string(std::getenv("HOME")) + "/.Xauthority";
  } else {
    return {};
  }
  const std::string bytes = ReadSmallFile(file);
  const std::string host = HostName();
  const std::string wantedNumber = std::to_string(number);
  std::size_t at = 0;
  auto u16 = [&](std::uint16_t* value) {
    if (at + 2 > bytes.size()) return false;
    *value = static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                        static_cast<unsigned char>(bytes[at + 1]));
    at += 2;
    return true;
  };
  auto counted = [&](std::string* value) {
    std::uint16_t length;
    if (!u16(&length) || at + length > bytes.size()) return false;
    *value = bytes.substr(at, length);
    at += length;
    return true;
  };
  for (;;) {
    std::uint16_t family;
    std::string entryAddress, entryNumber, name, data;
    if (!u16(&family) || !counted(&entryAddress) || !counted(&entryNumber) || !counted(&name) ||
        !counted(&data))
      return {};
    const bool byName = family == kFamilyLocal && entryAddress == host && (local || loopback);
    const bool byAddress = !local && (family == kFamilyInternet || family == kFamilyInternet6) &&
                           entryAddress == address;
    const bool forAll = family == kFamilyWild;
    if ((byName || byAddress || forAll) && (entryNumber.empty() || entryNumber == wantedNumber) &&
        name == kCookieName)
      return {name, data};
  }
}

// The X setup on a connected socket: true when the server answers success.
bool XSetupSucceeds(int fd, const XAuthority& authority, Clock::time_point deadline) {
  auto padded = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
  std::string request(12, '\0');
  request[0] = 'l';  // little-endian
  request[2] = 11;   // protocol 11.0
  request[6] = static_cast<char>(authority.name.size() & 0xFF);
  request[7] = static_cast<char>(authority.name.size() >> 8);
  request[8] = static_cast<char>(authority.data.size() & 0xFF);
  request[9] = static_cast<char>(authority.data.size() >> 8);
  request += authority.name;
  request.resize(padded(request.size()), '\0');
  request += authority.data;
  request.resize(padded(request.size()), '\0');
  unsigned char reply[8];
  if (!SendAll(fd, request.data(), request.size(), deadline) ||
      !ReceiveAll(fd, reply, sizeof reply, deadline))
    return false;
  return reply[0] == 1;  // 0: refused, 2: more authentication wanted
}

std::string AddressBytes(const sockaddr* address, bool* loopback) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    *loopback = (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    return std::string(reinterpret_cast<const char*>(&v4->sin_addr), 4);
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
  *loopback = IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
  return std::string(reinterpret_cast<const char*>(&v6->sin6_addr), 16);
}

// Whether the X server that `display` names accepts the user: [host]:number
// [.screen], the local socket for no host or "unix", else TCP port 6000 +
// number. Forms beyond these (a protocol or a socket path before the colon,
// DECnet's "::") are left to the X library.
bool XServerAnswers(const std::string& display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = display.substr(0, colon);
  if (host.find('/') != std::string::npos || (!host.empty() && host.back() == ':')) return true;
  const char* text = display.c_str() + colon + 1;
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  char* end = nullptr;
  const unsigned long number = std::strtoul(text, &end, 10);
  if (*end == '.') {
    if (!std::isdigit(static_cast<unsigned char>(end[1]))) return false;
    std::strtoul(end + 1, &end, 10);
  }
  if (*end || number > 65535 - 6000) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kDisplayPatienceMs);
  const unsigned n = static_cast<unsigned>(number);
  if (host.empty() || host == "unix") {
    const XAuthority authority = FindXAuthority(n, true, std::string(), false);
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    // The abstract name first, as the X library does; a server in another
    // network namespace is reached only through the path.
    for (bool abstract : {true, false}) {
      int fd = ConnectLocal(socket, abstract, deadline);
      if (fd < 0) continue;
      const bool accepted = XSetupSucceeds(fd, authority, deadline);
      ::close(fd);
      return accepted;
    }
    return false;
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  addrinfo* found = LookUp(host, 6000 + n, deadline);
  bool accepted = false;
  for (addrinfo* a = found; a && !accepted && MsLeft(deadline) > 0; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    int fd = ConnectBy(a->ai_addr, a->ai_addrlen, deadline);
    if (fd < 0) continue;
    bool loopback = false;
    const std::string address = AddressBytes(a->ai_addr, &loopback);
    accepted = XSetupSucceeds(fd, FindXAuthority(n, false, address, loopback), deadline);
    ::close(fd);
  }
  if (found) ::freeaddrinfo(found);
  return accepted;
}

// ---- Wayland ------------------------------------------------------------------

// On a connected socket: asks for the globals and a sync; true when the
// compositor announces wl_compositor before the sync is done.
bool WaylandAnnouncesCompositor(int fd, Clock::time_point deadline) {
  constexpr std::uint32_t kDisplay = 1, kRegistry = 2, kCallback = 3;
  const std::uint32_t request[] = {kDisplay, (12u << 16) | 1u, kRegistry,   // get_registry
                                   kDisplay, (12u << 16) | 0u, kCallback};  // sync
  if (!SendAll(fd, request, sizeof request, deadline)) return false;
  bool compositor = false;
  for (;;) {
    std::uint32_t header[2];
    if (!ReceiveAll(fd, header, sizeof header, deadline)) return false;
    const std::uint32_t size = header[1] >> 16, opcode = header[1] & 0xFFFF;
    if (size < 8 || size > 4096 || size % 4 != 0) return false;
    std::vector<std::uint32_t> args((size - 8) / 4);
    if (!args.empty() && !ReceiveAll(fd, args.data(), size - 8, deadline)) return false;
    if (header[0] == kDisplay && opcode == 0) return false;  // an error
    if (header[0] == kCallback && opcode == 0) return compositor;
    if (header[0] == kRegistry && opcode == 0 && args.size() >= 2) {
      // global(name, interface, version): the string counted with its zero.
      const std::uint32_t length = args[1];
      if (length > 0 && length <= (args.size() - 2) * 4) {
        const char* name = reinterpret_cast<const char*>(&args[2]);
        if (std::string(name, ::strnlen(name, length)) == "wl_compositor") compositor = true;
      }
    }
  }
}

// The compositor that `display` names: an absolute path as it is, else a
// name in the runtime folder; none names wayland-0.
bool WaylandAnswers(const char* display) {
  std::string socket = display && *display ? display : "wayland-0";
  if (socket[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    socket = std::string(runtime) + "/" + socket;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(kDisplayPatienceMs);
  int fd = ConnectLocal(socket, false, deadline);
  if (fd < 0) return false;
  const bool answers = WaylandAnnouncesCompositor(fd, deadline);
  ::close(fd);
  return answers;
}

void AppendSetting(std::string* list, const char* name) {
  const char* value = std::getenv(name);
  if (!list->empty()) *list += ", ";
  *list += value && *value ? std::string(name) + "=" + value : std::string(name) + " not set";
}

}  // namespace

bool DisplayNamed() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

bool NamedDisplayAnswers(std::string* why, PlatformLoads loads) {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool xNamed = x && *x;
  const bool waylandNamed = wayland && *wayland;
  auto pluginLoads = [&](const std::string& platform) { return !loads || loads(platform.c_str()); };
  std::string tried, noPlugin;
  auto missing = [&](const std::string& platform) {
    noPlugin += (noPlugin.empty() ? "" : ", ") + platform;
  };
  if (IsSet("QT_QPA_PLATFORM")) {
    // The user's choice, in Qt's form: platforms separated by ';', each
    // maybe followed by ":options". Only X and Wayland need a server; the
    // others (offscreen, vnc, ...) draw where they are. The first that
    // works goes to Qt alone.
    const std::string chosen = std::getenv("QT_QPA_PLATFORM");
    bool needsX = false, needsWayland = false;
    std::size_t at = 0;
    while (at <= chosen.size()) {
      std::size_t next = chosen.find(';', at);
      if (next == std::string::npos) next = chosen.size();
      const std::string entry = chosen.substr(at, next - at);
      const std::string platform = entry.substr(0, entry.find(':'));
      at = next + 1;
      bool reached = true;
      if (platform == "xcb") {
        needsX = true;
        reached = xNamed && XServerAnswers(x);
      } else if (platform.rfind("wayland", 0) == 0) {
        needsWayland = true;
        reached = WaylandAnswers(wayland);
      } else if (platform.empty()) {
        continue;
      }
      if (!reached) continue;
      if (!pluginLoads(platform)) {
        missing(platform);
        continue;
      }
      if (entry != chosen) ::setenv("QT_QPA_PLATFORM", entry.c_str(), 1);
      return true;
    }
    AppendSetting(&tried, "QT_QPA_PLATFORM");
    if (needsWayland) AppendSetting(&tried, "WAYLAND_DISPLAY");
    if (needsX) AppendSetting(&tried, "DISPLAY");
  } else {
    // X first: with both there, the window goes to XWayland, which has what
    // Wayland lacks (always on top, minimising).
    if (xNamed && XServerAnswers(x)) {
      if (pluginLoads("xcb")) {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
      }
      missing("xcb");
    }
    if (waylandNamed && WaylandAnswers(wayland)) {
      if (pluginLoads("wayland")) {
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
        return true;
      }
      missing("wayland");
    }
    if (waylandNamed) AppendSetting(&tried, "WAYLAND_DISPLAY");
    if (xNamed) AppendSetting(&tried, "DISPLAY");
  }
  *why = noPlugin.empty()
             ? "the display could not be reached (" + tried + ")"
             : "Qt 6 has no platform plugin that loads for " + noPlugin + " (" + tried + ")";
  return false;
}
