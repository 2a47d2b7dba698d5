#include "platform/start/Start.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/disk/Arguments.h"
#include "platform/disk/Module.h"
#include "platform/disk/Paths.h"
#include "platform/terminal/TerminalHost.h"
#include "platform/window/AppPlatform.h"
#include "platform/window/Wnd.h"

namespace {

// The Qt host's entry: starts the program on the desktop.
using QtHostMain = int (*)(int argc, char** argv, CWinApp* app);
constexpr char kQtHostEntry[] = "quorvane_qt_main";
// The Qt host's answer whether Qt has a plugin for a platform that loads.
constexpr char kQtPlatformCheck[] = "quorvane_qt_platform_loads";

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

// The arguments with every file named relative to the working folder made
// absolute, so that they keep naming the same files once the working folder
// has moved; "--" ends the options, and what follows it is a file even where
// it starts with '-'. Absolute, it no longer looks like an option to anyone,
// so the "--" itself is left out.
std::vector<std::string> WithAbsoluteFiles(int argc, char** argv) {
  std::vector<std::string> out;
  if (argc > 0) out.push_back(argv[0]);
  const std::string& cwd = StartingFolder();
  const bool haveCwd = !cwd.empty();
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (options && a == "--") {
      options = false;
      continue;
    }
    bool takesValue = false;
    if (options && IsToolkitOption(a, &takesValue)) {
      out.push_back(a);
      if (takesValue && i + 1 < argc) out.push_back(argv[++i]);
      continue;
    }
    // A path in the program's own form (A:\X) names no host folder.
    if (!a.empty() && a[0] != '/' && haveCwd && !IsDosFormPath(a))
      a = cwd + (cwd == "/" ? "" : "/") + a;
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

const char* ProgramName(const char* argv0) {
  if (!argv0 || !*argv0) return "quorvane";
  const char* slash = std::strrchr(argv0, '/');
  return slash ? slash + 1 : argv0;
}

void PrintHelp(const char* name) {
  std::printf(
      "Usage: %s [OPTION]... [FILE]...\n"
      "Splits files over a chain of removable disks, and restores them from the disks.\n"
      "\n"
      "The FILEs are dropped on the program once it has started, as from a file\n"
      "manager: a set's first chunk (QV_START.ZKV) is restored, other files are split.\n"
      "It shows its window where a display answers, else it works in the terminal.\n"
      "\n"
      "  -h, --help     print this help and exit\n"
      "      --version  print the version and exit\n"
      "      --         end of the options: every argument after it is a FILE\n",
      name);
}

}  // namespace

void* LoadModuleFromMemory(ModuleImage image, std::string* error) {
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
  }
  return module;
}

int QuorvaneStart(int argc, char** argv, CWinApp& app, ModuleImage qtHost, const ResourceIds& ids) {
  SetResourceIds(ids);
  const char* name = ProgramName(argc > 0 ? argv[0] : nullptr);
  std::string unknown;
  switch (ReadOptions(argc, argv, &unknown)) {
    case OptionRequest::Help:
      PrintHelp(name);
      return 0;
    case OptionRequest::Version:
      std::printf("%s %s\n", name, ids.version);
      return 0;
    case OptionRequest::Unknown:
      // As GNU programs say it, before any display or terminal form.
      if (unknown.compare(0, 2, "--") == 0)
        std::fprintf(stderr, "%s: unrecognized option '%s'\n", name, unknown.c_str());
      else
        std::fprintf(stderr, "%s: invalid option -- '%c'\n", name, unknown[1]);
      std::fprintf(stderr, "Try '%s --help' for more information.\n", name);
      return 2;
    case OptionRequest::Run:
      break;
  }
  // Relative paths, on the command line and typed later, name files in the
  // folder the user started the program in.
  KeepStartingFolder();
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
  std::string why;
  const bool named = DisplayNamed();
  if (!named) {
    why = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
  } else if (void* module = LoadModuleFromMemory(qtHost, &why)) {
    auto entry = reinterpret_cast<QtHostMain>(::dlsym(module, kQtHostEntry));
    auto loads = reinterpret_cast<PlatformLoads>(::dlsym(module, kQtPlatformCheck));
    if (!entry || !loads)
      why = "Qt 6 cannot be loaded: the module has no entry";
    else if (NamedDisplayAnswers(&why, loads))
      return entry(argc, argv, &app);
  } else {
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
