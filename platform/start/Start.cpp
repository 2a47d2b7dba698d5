#include "platform/start/Start.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal/TerminalHost.h"
#include "platform/window/AppPlatform.h"
#include "platform/window/Wnd.h"

namespace {

// The Qt host's entry: starts the program on the desktop.
using QtHostMain = int (*)(int argc, char** argv, CWinApp* app);
constexpr char kQtHostEntry[] = "quorvane_qt_main";

#ifdef MFD_EXEC
constexpr unsigned kMemfdExec = MFD_EXEC;
#else
constexpr unsigned kMemfdExec = 0x0010U;
#endif

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// A display the Qt host could open its window on, or a platform chosen for
// it (offscreen, for instance).
bool DisplayNamed() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

// How long a display across the network may take to answer.
constexpr int kRemoteDisplayPatienceMs = 1000;

// True when a stream socket to `address` is accepted within `timeoutMs`:
// a server listens there.
bool Connects(const sockaddr* address, socklen_t length, int timeoutMs) {
  int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool connected = ::connect(fd, address, length) == 0;
  // A local server whose queue is full is there all the same.
  if (!connected && errno == EAGAIN && address->sa_family == AF_UNIX) connected = true;
  if (!connected && errno == EINPROGRESS) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      ready = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    } while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t size = sizeof error;
    connected =
        ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  ::close(fd);
  return connected;
}

// A local socket by path, or in the abstract namespace by name.
bool LocalSocketAnswers(const std::string& name, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t at = abstract ? 1 : 0;
  if (name.empty() || at + name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + at, name.data(), name.size());
  // An abstract name is exactly its bytes; a path ends at its zero.
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at +
                                                  name.size() + (abstract ? 0 : 1));
  return Connects(reinterpret_cast<const sockaddr*>(&address), length, kRemoteDisplayPatienceMs);
}

bool TcpAnswers(std::string host, unsigned port) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kRemoteDisplayPatienceMs);
  bool answers = false;
  for (addrinfo* a = found; a && !answers; a = a->ai_next) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    answers = Connects(a->ai_addr, a->ai_addrlen, static_cast<int>(left.count()));
  }
  ::freeaddrinfo(found);
  return answers;
}

// Whether the X server that `display` names answers where the X library
// looks for it: [host]:number[.screen], the local socket for no host or
// "unix", else TCP port 6000 + number. Forms beyond these (a protocol or a
// socket path before the colon, DECnet's "::") are left to the X library.
bool XServerAnswers(const std::string& display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  if (host.find('/') != std::string::npos || (!host.empty() && host.back() == ':')) return true;
  const char* text = display.c_str() + colon + 1;
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  char* end = nullptr;
  const unsigned long number = std::strtoul(text, &end, 10);
  if (*end == '.') {
    if (!std::isdigit(static_cast<unsigned char>(end[1]))) return false;
    std::strtoul(end + 1, &end, 10);
  }
  if (*end) return false;
  if (host.empty() || host == "unix") {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    // The abstract name first, as the X library does; a server in another
    // network namespace is reached only through the path.
    return LocalSocketAnswers(socket, true) || LocalSocketAnswers(socket, false);
  }
  return number <= 65535 - 6000 && TcpAnswers(host, static_cast<unsigned>(6000 + number));
}

// Whether the Wayland compositor that `display` names answers: an absolute
// path as it is, else a name in the runtime folder; none names wayland-0.
bool WaylandAnswers(const char* display) {
  std::string socket = display && *display ? display : "wayland-0";
  if (socket[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    socket = std::string(runtime) + "/" + socket;
  }
  return LocalSocketAnswers(socket, false);
}

void AppendSetting(std::string* list, const char* name) {
  const char* value = std::getenv(name);
  if (!list->empty()) *list += ", ";
  *list += value && *value ? std::string(name) + "=" + value : std::string(name) + " not set";
}

const char* ProgramName(const char* argv0) {
  if (!argv0 || !*argv0) return "quorvane";
  const char* slash = std::strrchr(argv0, '/');
  return slash ? slash + 1 : argv0;
}

}  // namespace

bool NamedDisplayAnswers(std::string* why) {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool xNamed = x && *x;
  const bool waylandNamed = wayland && *wayland;
  std::string tried;
  if (IsSet("QT_QPA_PLATFORM")) {
    // The user's choice, in Qt's form: platforms separated by ';', each
    // maybe followed by ":options". Only X and Wayland need a server; the
    // others (offscreen, vnc, ...) draw where they are.
    const std::string chosen = std::getenv("QT_QPA_PLATFORM");
    bool needsX = false, needsWayland = false;
    std::size_t at = 0;
    while (at <= chosen.size()) {
      std::size_t next = chosen.find(';', at);
      if (next == std::string::npos) next = chosen.size();
      const std::string entry = chosen.substr(at, next - at);
      const std::string platform = entry.substr(0, entry.find(':'));
      if (platform == "xcb") {
        if (xNamed && XServerAnswers(x)) return true;
        needsX = true;
      } else if (platform.rfind("wayland", 0) == 0) {
        if (WaylandAnswers(wayland)) return true;
        needsWayland = true;
      } else if (!platform.empty()) {
        return true;
      }
      at = next + 1;
    }
    if (!needsX && !needsWayland) return true;
    AppendSetting(&tried, "QT_QPA_PLATFORM");
    if (needsWayland) AppendSetting(&tried, "WAYLAND_DISPLAY");
    if (needsX) AppendSetting(&tried, "DISPLAY");
  } else {
    // X first: with both there, the window goes to XWayland, which has what
    // Wayland lacks (always on top, minimising).
    if (xNamed && XServerAnswers(x)) return true;
    if (waylandNamed && WaylandAnswers(wayland)) {
      // Qt would otherwise go to the X server that is named but gone.
      ::setenv("QT_QPA_PLATFORM", "wayland", 1);
      return true;
    }
    if (waylandNamed) AppendSetting(&tried, "WAYLAND_DISPLAY");
    if (xNamed) AppendSetting(&tried, "DISPLAY");
  }
  *why = "the display could not be reached (" + tried + ")";
  return false;
}

void* LoadModuleFromMemory(ModuleImage image, const char* symbol, std::string* error) {
  if (!image.bytes || image.size == 0) {
    *error = "this program file holds no window system";
    return nullptr;
  }
  // Kernels that can make memory files non-executable by default need the
  // request spelt out; older ones do not know the flag.
  int fd = ::memfd_create("quorvane-qt", MFD_CLOEXEC | kMemfdExec);
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create("quorvane-qt", MFD_CLOEXEC);
  if (fd < 0) {
    *error = std::string("memfd_create: ") + std::strerror(errno);
    return nullptr;
  }
  std::size_t done = 0;
  while (done < image.size) {
    ssize_t n = ::write(fd, image.bytes + done, image.size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = std::string("memfd write: ") + std::strerror(errno);
      ::close(fd);
      return nullptr;
    }
    done += static_cast<std::size_t>(n);
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  void* module = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  ::close(fd);  // the loader keeps its own mapping
  if (!module) {
    const char* why = ::dlerror();
    *error = why ? why : "the module does not load";
    return nullptr;
  }
  void* entry = ::dlsym(module, symbol);
  if (!entry) *error = std::string("the module has no ") + symbol;
  return entry;
}

int QuorvaneStart(int argc, char** argv, CWinApp& app, ModuleImage qtHost, const ResourceIds& ids) {
  SetResourceIds(ids);
  const char* name = ProgramName(argc > 0 ? argv[0] : nullptr);
  std::string why;
  const bool named = DisplayNamed();
  if (!named) {
    why = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
  } else if (NamedDisplayAnswers(&why)) {
    if (void* entry = LoadModuleFromMemory(qtHost, kQtHostEntry, &why))
      return reinterpret_cast<QtHostMain>(entry)(argc, argv, &app);
    why = "Qt 6 cannot be loaded: " + why;
  }
  if (::isatty(STDIN_FILENO)) {
    if (named) std::fprintf(stderr, "%s: %s; working in the terminal\n", name, why.c_str());
    return TerminalWinMain(argc, argv, app);
  }
  std::fprintf(stderr,
               "%s: needs a display with Qt 6 for its window, or a terminal for its text form; %s, "
               "and standard "
               "input is no terminal\n",
               name, why.c_str());
  return 1;
}
