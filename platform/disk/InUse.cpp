#include "platform/disk/InUse.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The whole look through /proc: a drop waits for it once, and it never waits
// on a filesystem, so only a very large number of descriptors reaches it.
constexpr std::chrono::milliseconds kLookTime(800);
// A drop opens its files one after another: the descriptors read for the
// first serve the rest of it, a hit being read again before it counts. Looks
// further apart than this are separate drops, and read /proc again; so does
// a look once the reading is older than kLongestReuse.
constexpr std::chrono::milliseconds kReuseTime(300);
constexpr std::chrono::milliseconds kLongestReuse(3000);

// A file some descriptor names: its mount and inode, and one descriptor that
// names it (process, number).
struct Named {
  long long mount;
  unsigned long long inode;
  int pid;
  int fd;
  bool operator<(const Named& o) const {
    return inode != o.inode ? inode < o.inode : mount < o.mount;
  }
};

struct Table {
  std::vector<Named> files;  // one per distinct file, sorted
  Clock::time_point readAt;
  Clock::time_point usedAt;  // the end of the last look that used it
};

Table g_table;

// The numbers after "\n<key>" in `text`.
bool Field(const char* text, const char* key, unsigned long long* value) {
  const char* at = std::strstr(text, key);
  if (at == nullptr) return false;
  char* end = nullptr;
  *value = std::strtoull(at + std::strlen(key), &end, 10);
  return end != at + std::strlen(key);
}

// The mount and inode that /proc/PID/fdinfo/N names (opened relative to the
// folder `at`). The kernel writes them itself; the file's own filesystem is
// not asked.
bool ReadDescriptor(int at, const char* name, long long* mount, unsigned long long* inode) {
  int info = ::openat(at, name, O_RDONLY | O_CLOEXEC);
  if (info < 0) return false;
  char text[512];  // pos, flags, mnt_id and ino come first
  ssize_t n = ::read(info, text, sizeof text - 1);
  ::close(info);
  if (n <= 0) return false;
  text[n] = '\0';
  unsigned long long m = 0;
  if (!Field(text, "\nmnt_id:", &m) || !Field(text, "\nino:", inode)) return false;
  *mount = static_cast<long long>(m);
  return true;
}

bool ReadDescriptorOf(int pid, int fd, long long* mount, unsigned long long* inode) {
  std::string folder = "/proc/" + std::to_string(pid) + "/fdinfo";
  int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return false;
  bool read = ReadDescriptor(at, std::to_string(fd).c_str(), mount, inode);
  ::close(at);
  return read;
}

// Whether mount `mount`, as process `pid` sees its mounts ("self" for this
// one), is of device `device`; -1 when the mount is not listed there.
int MountOfDevice(const std::string& pid, long long mount, dev_t device) {
  std::FILE* list = std::fopen(("/proc/" + pid + "/mountinfo").c_str(), "re");
  if (list == nullptr) return -1;
  int result = -1;
  char line[4096];
  while (result < 0 && std::fgets(line, sizeof line, list) != nullptr) {
    long long id = 0, parent = 0;
    unsigned major = 0, minor = 0;
    if (std::sscanf(line, "%lld %lld %u:%u", &id, &parent, &major, &minor) == 4 && id == mount)
      result = ::makedev(major, minor) == device ? 1 : 0;
  }
  std::fclose(list);
  return result;
}

// Reads every descriptor of every process this user can see into the table,
// until the deadline.
void ReadTable(Clock::time_point deadline) {
  g_table.files.clear();
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return;
  bool timeLeft = true;
  while (timeLeft) {
    struct dirent* process = ::readdir(processes);
    if (process == nullptr) break;
    if (process->d_name[0] < '0' || process->d_name[0] > '9') continue;
    std::string folder = std::string("/proc/") + process->d_name + "/fdinfo";
    DIR* descriptors = ::opendir(folder.c_str());
    if (descriptors == nullptr) continue;  // another user's process, or gone
    const int pid = std::atoi(process->d_name);
    const int at = ::dirfd(descriptors);
    const std::size_t first = g_table.files.size();
    int count = 0;
    while (struct dirent* fd = ::readdir(descriptors)) {
      if (fd->d_name[0] < '0' || fd->d_name[0] > '9') continue;
      if ((++count & 63) == 0 && Clock::now() >= deadline) {
        timeLeft = false;
        break;
      }
      Named named{0, 0, pid, std::atoi(fd->d_name)};
      if (ReadDescriptor(at, fd->d_name, &named.mount, &named.inode))
        g_table.files.push_back(named);
    }
    ::closedir(descriptors);
    // One entry per file and process keeps the table small where a process
    // holds one file many times (/dev/null, sockets of one kind).
    std::sort(g_table.files.begin() + static_cast<std::ptrdiff_t>(first), g_table.files.end());
    g_table.files.erase(
        std::unique(g_table.files.begin() + static_cast<std::ptrdiff_t>(first), g_table.files.end(),
                    [](const Named& a, const Named& b) {
                      return a.inode == b.inode && a.mount == b.mount;
                    }),
        g_table.files.end());
    if (Clock::now() >= deadline) timeLeft = false;
  }
  ::closedir(processes);
  std::sort(g_table.files.begin(), g_table.files.end());
  g_table.readAt = Clock::now();
}

// Looks in the table for a descriptor of the file (inode `inode` on device
// `device`, open here as `own` on mount `ownMount`) other than `own`; its
// entry is read again before it counts, as the table may be older than the
// look. 1 found, 0 not found, -1 an entry went stale.
int FindInTable(int own, long long ownMount, ino_t inode, dev_t device) {
  const std::string self = std::to_string(::getpid());
  Named key{0, static_cast<unsigned long long>(inode), 0, 0};
  auto it = std::lower_bound(g_table.files.begin(), g_table.files.end(), key,
                             [](const Named& a, const Named& b) { return a.inode < b.inode; });
  for (; it != g_table.files.end() && it->inode == key.inode; ++it) {
    if (it->pid == ::getpid() && it->fd == own) continue;
    // The same filesystem through another mount (a bind mount) is the same file.
    bool sameFile = it->mount == ownMount;
    if (!sameFile) {
      int mine = MountOfDevice("self", it->mount, device);
      if (mine < 0) mine = MountOfDevice(std::to_string(it->pid), it->mount, device);
      sameFile = mine == 1;
    }
    if (!sameFile) continue;
    long long mount = 0;
    unsigned long long now = 0;
    if (!ReadDescriptorOf(it->pid, it->fd, &mount, &now) || now != it->inode || mount != it->mount)
      return -1;
    return 1;
  }
  return 0;
}

}  // namespace

// Another process has the file open when a write lease cannot be had. The
// lease is let go at once: held, it would stall every later opener. Only the
// owner (or a holder of CAP_LEASE) may take one, and not every filesystem
// grants them; otherwise the open descriptors tell.
int OpenedElsewhere(int fd, const struct ::stat& st) {
  // A lease break would arrive as SIGIO, which ends the program; a break in
  // the moment the lease is held must be harmless.
  ::fcntl(fd, F_SETSIG, SIGURG);
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return 0;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) return 1;
  return OpenInAnotherDescriptor(fd, st);
}

int OpenInAnotherDescriptor(int own, const struct ::stat& st) {
  const dev_t device = st.st_dev;
  const ino_t inode = st.st_ino;
  long long ownMount = 0;
  unsigned long long ownInode = 0;
  if (!ReadDescriptorOf(::getpid(), own, &ownMount, &ownInode)) return 0;
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + kLookTime;
  bool fresh = false;
  if (g_table.files.empty() || start - g_table.usedAt >= kReuseTime ||
      start - g_table.readAt >= kLongestReuse) {
    ReadTable(deadline);
    fresh = true;
  }
  int found = FindInTable(own, ownMount, inode, device);
  if (found < 0 && !fresh) {
    ReadTable(deadline);
    found = FindInTable(own, ownMount, inode, device);
  }
  // A look cut short by its deadline decides by the descriptors it read: the
  // file counts as not held by the rest. A busy machine must not turn every
  // drop of such files away, and the look is partial by nature (other users'
  // processes never show); the exclusive lock taken next still stops every
  // writer that locks.
  g_table.usedAt = Clock::now();
  return found == 1 ? 1 : 0;
}
