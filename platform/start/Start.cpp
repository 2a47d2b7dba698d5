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

#include "platform/disk/Module.h"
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

// A new executable file in memory, closed on exec; -1 and why in `error`.
int NewMemoryFile(const char* name, std::string* error) {
  // Kernels that can make memory files non-executable by default need the
  // request spelt out; older ones do not know the flag.
  int fd = ::memfd_create(name, MFD_CLOEXEC | kMemfdExec);
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) *error = std::string("memfd_create: ") + std::strerror(errno);
  return fd;
}

bool WriteAll(int fd, const unsigned char* bytes, std::size_t size, std::string* error) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = std::string("memfd write: ") + std::strerror(errno);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// ---- running from memory ----------------------------------------------------
//
// The program file may sit on a removable disk (disk 1 of a set, which the
// user must be able to take out at a prompt) or on any mount. So the program
// starts again from a copy of its file in memory, and its working folder
// moves to "/": nothing of it stays open there. The copy learns the file it
// was started as from kStartedAs ("DEV:INODE:SIZE:PATH"), which it takes only
// where it really runs from such a copy and the path still names that file.

constexpr char kProgramCopyName[] = "quorvane-program";
constexpr char kStartedAs[] = "QUORVANE_STARTED_AS";

// Options of Qt's that take the next argument as their value; that value is
// no file.
bool TakesValue(const std::string& option) {
  static const char* const kOptions[] = {"-platform",        "-platformpluginpath",
                                         "-platformtheme",   "-plugin",
                                         "-qmljsdebugger",   "-style",
                                         "-stylesheet",      "-session",
                                         "-display",         "-title",
                                         "-geometry",        "-name",
                                         "-qwindowgeometry", "-qwindowtitle",
                                         "-qwindowicon",     "-screen"};
  for (const char* o : kOptions)
    if (option == o || option == std::string("-") + o) return true;
  return false;
}

// The arguments with every file named relative to the working folder made
// absolute, so that they keep naming the same files once the working folder
// has moved; "--" ends the options, and what follows it is a file even where
// it starts with '-'. Absolute, it no longer looks like an option to anyone,
// so the "--" itself is left out.
std::vector<std::string> WithAbsoluteFiles(int argc, char** argv) {
  std::vector<std::string> out;
  if (argc > 0) out.push_back(argv[0]);
  char cwd[PATH_MAX];
  const bool haveCwd = ::getcwd(cwd, sizeof cwd) != nullptr;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (options && a == "--") {
      options = false;
      continue;
    }
    if (options && a.size() > 1 && a[0] == '-') {
      out.push_back(a);
      if (TakesValue(a) && i + 1 < argc) out.push_back(argv[++i]);
      continue;
    }
    if (!a.empty() && a[0] != '/' && haveCwd)
      a = std::string(cwd) + (std::strcmp(cwd, "/") == 0 ? "" : "/") + a;
    out.push_back(a);
  }
  return out;
}

bool RunsFromProgramCopy() {
  char exe[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return false;
  exe[n] = 0;
  const std::string prefix = std::string("/memfd:") + kProgramCopyName;
  return std::strncmp(exe, prefix.c_str(), prefix.size()) == 0;
}

// In the copy: the file it was started as, when the copy was made from it.
void TakeStartedAs() {
  const char* value = std::getenv(kStartedAs);
  const std::string passed = value ? value : "";
  ::unsetenv(kStartedAs);
  if (passed.empty()) return;
  unsigned long long dev = 0, ino = 0, size = 0;
  int at = 0;
  if (std::sscanf(passed.c_str(), "%llu:%llu:%llu:%n", &dev, &ino, &size, &at) != 3 || at <= 0)
    return;
  const std::string path = passed.substr(static_cast<std::size_t>(at));
  struct stat file, copy;
  if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &file) != 0 ||
      ::stat("/proc/self/exe", &copy) != 0)
    return;
  if (static_cast<unsigned long long>(file.st_dev) != dev ||
      static_cast<unsigned long long>(file.st_ino) != ino ||
      static_cast<unsigned long long>(file.st_size) != size ||
      static_cast<unsigned long long>(copy.st_size) != size)
    return;
  SetStartedProgramFile(path);
}

// Starts the program again from a copy of its file in memory, with `args`.
// Returns only when that cannot be done (no memory files, exec refused):
// the program then goes on from its file, as it was started.
void RunFromProgramCopy(const std::vector<std::string>& args) {
  char exe[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = 0;
  int source = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (source < 0) return;
  struct stat st;
  std::string error;
  int copy = ::fstat(source, &st) == 0 ? NewMemoryFile(kProgramCopyName, &error) : -1;
  bool copied = copy >= 0;
  off_t total = 0;
  while (copied) {
    unsigned char buffer[65536];
    ssize_t got = ::read(source, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) copied = false;
    if (got <= 0) break;
    copied = WriteAll(copy, buffer, static_cast<std::size_t>(got), &error);
    total += got;
  }
  ::close(source);
  if (!copied || total != st.st_size) {
    if (copy >= 0) ::close(copy);
    return;
  }
  const std::string startedAs = std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
                                std::to_string(static_cast<unsigned long long>(st.st_ino)) + ":" +
                                std::to_string(static_cast<unsigned long long>(st.st_size)) + ":" +
                                exe;
  std::vector<char*> argv;
  std::vector<std::string> own = args;
  for (std::string& a : own) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::setenv(kStartedAs, startedAs.c_str(), 1);
  ::fexecve(copy, argv.data(), environ);
  ::unsetenv(kStartedAs);
  ::close(copy);
}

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
  int fd = NewMemoryFile("quorvane-qt", error);
  if (fd < 0) return nullptr;
  if (!WriteAll(fd, image.bytes, image.size, error)) {
    ::close(fd);
    return nullptr;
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
  std::vector<std::string> args;
  if (RunsFromProgramCopy()) {
    TakeStartedAs();
    // Nothing of the program stays in the folder it was started in.
    int moved = ::chdir("/");
    (void)moved;
  } else {
    args = WithAbsoluteFiles(argc, argv);
    ::unsetenv(kStartedAs);  // only a copy of this program's own takes it
    RunFromProgramCopy(args);
  }
  // As started, or, where the copy could not run, with the files made absolute.
  std::vector<char*> own;
  for (std::string& a : args) own.push_back(a.data());
  own.push_back(nullptr);
  if (!args.empty()) {
    argc = static_cast<int>(args.size());
    argv = own.data();
  }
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
