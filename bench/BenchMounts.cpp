// The benchmark's clock and exit, its mounts, folders and files, and FAT
// through FUSE.
#include "bench/Bench.h"

namespace bench {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void Die(const char* what, const std::string& detail) {
  std::fprintf(stderr, "quorvane_bench: %s%s%s\n", what, detail.empty() ? "" : ": ",
               detail.c_str());
  std::exit(1);
}

Mounted g_mounted[8];

pid_t g_mountOwner = 0;  // the process that mounted them

char g_baseFolder[512] = "";  // the run's folder, removed at exit

// Unmounts one (lazily where it is busy), waits for its daemon when asked,
// removes its image. Async-signal-safe when `wait` is false.
void Undo(Mounted& m, bool wait) {
  if (!m.used) return;
  m.used = false;
  if (::umount2(m.point, 0) != 0 && errno != EINVAL && errno != ENOENT)
    ::umount2(m.point, MNT_DETACH);
  if (m.daemon > 0 && wait) {
    // An unmounted FUSE server ends by itself; one that does not, soon, is
    // ended.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(m.daemon, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(m.daemon, SIGKILL);
        ::waitpid(m.daemon, nullptr, 0);
        break;
      }
      ::usleep(10 * 1000);
    }
  }
  ::rmdir(m.point);
  if (m.image[0]) ::unlink(m.image);
}

void UndoMounts() {
  if (::getpid() != g_mountOwner) return;  // a forked child leaves them alone
  for (int i = 7; i >= 0; --i)
    if (!g_mounted[i].holdsBase) Undo(g_mounted[i], true);
  if (g_baseFolder[0]) RemoveTree(g_baseFolder);
  g_baseFolder[0] = '\0';
  for (Mounted& m : g_mounted) Undo(m, true);
}

// The run's folder goes by rm, as nothing else that removes a tree may run in
// a signal handler.
void UndoMountsAndStop(int sig) {
  if (::getpid() == g_mountOwner) {
    for (int i = 7; i >= 0; --i)
      if (!g_mounted[i].holdsBase) Undo(g_mounted[i], false);
    if (g_baseFolder[0]) {
      pid_t rm = ::fork();
      if (rm == 0) {
        ::execl("/bin/rm", "rm", "-rf", "--one-file-system", g_baseFolder, nullptr);
        ::_exit(127);
      }
      if (rm > 0) ::waitpid(rm, nullptr, 0);
    }
    for (Mounted& m : g_mounted) Undo(m, false);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// From the first call on, the run's end and its stopping signals undo what
// it mounted.
void UndoAtEnd() {
  if (g_mountOwner == ::getpid()) return;
  g_mountOwner = ::getpid();
  std::atexit(UndoMounts);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, UndoMountsAndStop);
}

// Records a mount, to be undone at the end.
Mounted& Remember(const std::string& point, const std::string& image, pid_t daemon,
                  bool holdsBase) {
  UndoAtEnd();
  for (Mounted& m : g_mounted)
    if (!m.used) {
      std::snprintf(m.point, sizeof m.point, "%s", point.c_str());
      std::snprintf(m.image, sizeof m.image, "%s", image.c_str());
      m.daemon = daemon;
      m.holdsBase = holdsBase;
      m.used = true;
      return m;
    }
  Die("too many mounts");
}

void MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) Die("mkdir", path);
}

void RemoveTree(const std::string& path) {
  struct ::stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* dir = ::opendir(path.c_str())) {
      std::vector<std::string> names;
      while (struct dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          names.push_back(e->d_name);
      ::closedir(dir);
      for (const std::string& n : names) RemoveTree(path + "/" + n);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

std::vector<std::string> SortedNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (struct dirent* e = ::readdir(dir))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::uint64_t FileSize(const std::string& path) {
  struct ::stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void WriteRandomFile(const std::string& path, std::uint64_t bytes, std::uint64_t seed) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die("create", path);
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> block(kMiB / 8);
  for (std::uint64_t done = 0; done < bytes;) {
    for (auto& word : block) word = random();
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kMiB, bytes - done));
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) Die("write", path);
    done += n;
  }
  ::close(fd);
}

bool SameContents(const std::string& a, const std::string& b) {
  int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC), fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0;
  std::vector<char> x(kMiB), y(kMiB);
  while (same) {
    ssize_t na = ::read(fa, x.data(), x.size()), nb = ::read(fb, y.data(), y.size());
    if (na != nb || na < 0)
      same = false;
    else if (na == 0)
      break;
    else
      same = std::memcmp(x.data(), y.data(), static_cast<std::size_t>(na)) == 0;
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

// A tmpfs where the machine has one; else one mounted for the run when root;
// else /tmp. Returns the base folder of this run (created) and whether it
// must be unmounted.
std::string ChooseBase(const std::string& wanted, std::string* mounted, std::string* kind) {
  std::string parent = wanted;
  struct ::statfs fs;
  if (parent.empty()) {
    if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == 0x01021994 &&
        ::access("/dev/shm", W_OK) == 0) {
      parent = "/dev/shm";
      *kind = kTmpfsMagicText;
    } else if (::geteuid() == 0) {
      char folder[] = "/tmp/quorvane-bench-tmpfs.XXXXXX";
      if (::mkdtemp(folder) && ::mount("tmpfs", folder, "tmpfs", 0, "size=4g") == 0) {
        Remember(folder, std::string(), 0, true);
        parent = folder;
        *mounted = folder;
        *kind = "tmpfs (mounted for the run)";
      }
    }
    if (parent.empty()) {
      parent = "/tmp";
      *kind = "/tmp (no tmpfs at hand: figures include the disk)";
    }
  } else {
    *kind = ::statfs(parent.c_str(), &fs) == 0 && fs.f_type == 0x01021994 ? kTmpfsMagicText
                                                                          : "as given";
  }
  std::string pattern = parent + "/quorvane-bench.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) Die("mkdtemp", pattern);
  std::snprintf(g_baseFolder, sizeof g_baseFolder, "%s", buffer.data());
  UndoAtEnd();
  return buffer.data();
}

// Why FAT through FUSE cannot be measured here, or an empty string.
std::string FatUnusable(const std::string& wanted, std::uint64_t size) {
  if (!wanted.empty()) return "a folder was chosen";
  if (::geteuid() != 0) return "this process may not mount one";
  int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) return std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
  ::close(fuse);
  if (FindProgram({"fusefat"}).empty()) return "fusefat is not installed (scripts/deps --bench)";
  if (FindProgram({"mkfs.fat"}).empty()) return "mkfs.fat is not installed (scripts/deps --bench)";
  if (size > 0xFFFFFFFFu) return "the source is larger than a FAT file can be";
  return std::string();
}

// The system calls of one engine run of `what` (--profile WHAT 1), besides
// the reads and writes of data, by name: strace -f traces the run, and the
// calls between the engine's marks count.
bool CountCalls(const std::string& self, const char* what, std::map<std::string, long>* calls) {
  const std::string out = "/tmp/quorvane-bench-calls." + std::to_string(::getpid()) + ".txt";
  const std::string command = "strace -f -e trace='!pread64,pwrite64,read,write' -o " + out + " '" +
                              self + "' --profile " + what + " 1 >/dev/null 2>&1";
  const bool ran = std::system(command.c_str()) == 0;
  FILE* f = std::fopen(out.c_str(), "r");
  if (!f) return false;
  char line[4096];
  bool inside = false;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strstr(line, "/quorvane-bench-mark-begin")) {
      inside = true;
      continue;
    }
    if (std::strstr(line, "/quorvane-bench-mark-end")) inside = false;
    if (!inside || std::strstr(line, "resumed>") || std::strstr(line, "+++") ||
        std::strstr(line, "---"))
      continue;
    // "PID name(arguments) = result"
    const char* p = line;
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
    const char* open = std::strchr(p, '(');
    if (!open) continue;
    (*calls)[std::string(p, static_cast<std::size_t>(open - p))] += 1;
  }
  std::fclose(f);
  ::unlink(out.c_str());
  return ran;
}

}  // namespace bench
