/*
 * Chooses between the Qt host and the terminal host at startup and prepares what they share: the
 * runtime folder, the single instance's lock and the files on the command line. QuorvaneStart
 * tries the Qt module first, loaded by LoadModuleFromMemory through an in-memory file, and falls
 * back to the terminal when that gives no entry. EnsureRuntimeFolder may rewrite XDG_RUNTIME_DIR,
 * which InstanceLockPath reads, so it has to run first to affect where the lock lives. File
 * arguments are turned into DOS paths and reach the window as one posted drop.
 */
#include "platform/window/Start.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/disk/Paths.h"
#include "platform/terminal/TerminalHost.h"
#include "platform/window/Drop.h"
#include "platform/window/Wnd.h"

namespace {

// The Qt host's entry: starts the program on the desktop.
using QtHostMain = int (*)(int argc, char** argv, CWinApp* app);
// Looked up with dlsym, so the module must export exactly this unmangled name, with the signature
// of QtHostMain; the cast in QuorvaneStart cannot check it.
constexpr char kQtHostEntry[] = "quorvane_qt_main";

#ifdef MFD_EXEC
constexpr unsigned kMemfdExec = MFD_EXEC;
#else
// For headers that lack the flag: the running kernel may still know it.
constexpr unsigned kMemfdExec = 0x0010U;
#endif

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as not set.
  return value && *value;
}

// A display the Qt host could open its window on, or a platform chosen for
// it (offscreen, for instance).
bool DisplayNamed() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

const char* ProgramName(const char* argv0) {
  if (!argv0 || !*argv0) return "quorvane";
  const char* slash = std::strrchr(argv0, '/');
  return slash ? slash + 1 : argv0;
}

bool IsOwnWritableFolder(const char* path) {
  struct stat st;
  return path && *path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::getuid() && ::access(path, W_OK | X_OK) == 0;
}

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The absolute form of a host path, "." and ".." taken away by name; links
// are left as they are, as a file manager names them.
std::string AbsolutePath(const std::string& path) {
  // With the working folder /home/a, "../b/./c" becomes "/home/a/../b/./c" and then "/home/b/c". A
  // ".." at the root is dropped, so "/.." gives "/". The result is empty only when the working
  // folder cannot be read.
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return std::string();
    full = std::string(cwd) + "/" + full;
  }
  std::vector<std::string> parts;
  std::size_t at = 0;
  // The bound includes full.size() so that a path ending in a slash finishes on an empty part,
  // which is skipped.
  while (at <= full.size()) {
    std::size_t next = full.find('/', at);
    if (next == std::string::npos) next = full.size();
    std::string part = full.substr(at, next - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = next + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

}  // namespace

void* LoadModuleFromMemory(ModuleImage image, const char* symbol, std::string* error) {
  if (!image.bytes || image.size == 0) {
    *error = "this program file holds no window system";
    return nullptr;
  }
  // Kernels that can make memory files non-executable by default need the
  // request spelt out; older ones do not know the flag.
  int fd = ::memfd_create("quorvane-qt", MFD_CLOEXEC | kMemfdExec);
  // EINVAL is how a kernel rejects an unknown flag; other failures are not retried.
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create("quorvane-qt", MFD_CLOEXEC);
  if (fd < 0) {
    *error = std::string("memfd_create: ") + std::strerror(errno);
    return nullptr;
  }
  // A write may take only part of the bytes, so the loop continues from `done` until the whole
  // image is in the file.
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
  // dlopen takes only a path, and this one names the open descriptor, so fd must stay open until
  // the load is over.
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

int QuorvaneStart(int argc, char** argv, CWinApp& app, ModuleImage qtHost) {
  const char* name = ProgramName(argc > 0 ? argv[0] : nullptr);
  std::string why;
  if (DisplayNamed()) {
    if (void* entry = LoadModuleFromMemory(qtHost, kQtHostEntry, &why))
      return reinterpret_cast<QtHostMain>(entry)(argc, argv, &app);
    why = "Qt 6 cannot be loaded: " + why;
  } else {
    why = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
  }
  // Reached only when no Qt entry was found. The fallback is announced only if a display was
  // named, since then the user could expect a window.
  if (::isatty(STDIN_FILENO)) {
    if (DisplayNamed())
      std::fprintf(stderr, "%s: %s; working in the terminal\n", name, why.c_str());
    return TerminalWinMain(argc, argv, app);
  }
  std::fprintf(stderr,
               "%s: needs a display with Qt 6 for its window, or a terminal for its text form; %s, "
               "and standard "
               "input is no terminal\n",
               name, why.c_str());
  return 1;
}

void EnsureRuntimeFolder() {
  if (IsOwnWritableFolder(std::getenv("XDG_RUNTIME_DIR"))) return;
  // The user id in the name keeps users of a common temp folder apart. The result of mkdir is
  // ignored because the folder may already exist; the check after it decides whether it is used.
  std::string own = TempFolder() + "/quorvane-" + std::to_string(::getuid());
  ::mkdir(own.c_str(), 0700);
  if (IsOwnWritableFolder(own.c_str())) ::setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
}

std::string InstanceLockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/quorvane.lock";
  return TempFolder() + "/quorvane-" + std::to_string(::getuid()) + ".lock";
}

InstanceLock::~InstanceLock() {
  // Take can return true without holding a lock; m_fd is then still -1 and no file is removed.
  if (m_fd < 0) return;
  ::unlink(m_path.c_str());
  ::close(m_fd);
}

bool InstanceLock::Take(const std::string& path) {
  // The second pass creates the file after the first has removed a stale one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // O_EXCL makes creation the test itself: of two processes starting together, only one gets the
    // descriptor.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      char host[256] = "";
      ::gethostname(host, sizeof host - 1);
      char exe[PATH_MAX];
      ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
      // readlink writes no terminator, and a failure gives an empty name.
      exe[n > 0 ? n : 0] = 0;
      std::string content = std::to_string(::getpid()) + "\n" + ProgramName(n > 0 ? exe : nullptr) +
                            "\n" + host + "\n";
      // A partly written lock would mislead other starts, so it is removed and the program runs
      // without one.
      if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        ::close(fd);
        ::unlink(path.c_str());
        return true;
      }
      ::flock(fd, LOCK_EX | LOCK_NB);
      m_fd = fd;
      m_path = path;
      return true;
    }
    if (errno != EEXIST) return true;
    char content[512] = "";
    int rd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (rd >= 0) {
      ssize_t n = ::read(rd, content, sizeof content - 1);
      content[n > 0 ? n : 0] = 0;
      ::close(rd);
    }
    long pid = std::strtol(content, nullptr, 10);
    // Signal 0 only tests whether the process exists; EPERM means it does but belongs to another
    // user. Content without a number gives 0, which counts as stale.
    if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) return false;
    // Its holder is gone: take it over.
    ::unlink(path.c_str());
  }
  return true;
}

std::vector<std::string> DosPathsOfArguments(const std::vector<std::string>& hostPaths) {
  std::vector<std::string> dos;
  for (const std::string& path : hostPaths) {
    std::string dosPath;
    std::string full = AbsolutePath(path);
    // A failed path keeps its place as an empty string, so results line up with the arguments.
    if (full.empty() || !HostToDosPath(full.c_str(), &dosPath)) dosPath.clear();
    dos.push_back(dosPath);
  }
  return dos;
}

void PostArgumentsDrop(CWnd& wnd, const std::vector<std::string>& hostPaths) {
  if (hostPaths.empty()) return;
  HDROP drop = MakeDrop(DosPathsOfArguments(hostPaths));
  // Once posted, the drop belongs to the receiver; if posting fails it must be released here.
  if (!wnd.PostMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) DragFinish(drop);
}
