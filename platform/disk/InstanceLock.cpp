#include "platform/disk/InstanceLock.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/disk/Module.h"

namespace {

const char* ProgramName(const char* argv0) {
  if (!argv0 || !*argv0) return "quorvane";
  const char* slash = std::strrchr(argv0, '/');
  return slash ? slash + 1 : argv0;
}

// A folder no other user can change: a folder itself (not a link), the
// user's own, and writable by nobody else.
bool IsPrivateFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && path[0] == '/' && ::lstat(path.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 022) == 0 &&
         ::access(path.c_str(), W_OK | X_OK) == 0;
}

// Makes the folder `path` with mode 0700 where it is missing; true when it is
// then the user's own folder of that mode. One that was there before and is
// anything else (another user's, a link, open to others) is not used.
bool MakePrivateFolder(const std::string& path) {
  ::mkdir(path.c_str(), 0700);
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 0777) == 0700 && ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The user's cache folder ($XDG_CACHE_HOME, else ~/.cache), made where
// missing; empty when there is none that is the user's and closed to others.
std::string CacheFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  std::string folder;
  if (cache && cache[0] == '/') {
    folder = cache;
  } else if (home && home[0] == '/') {
    folder = std::string(home) + "/.cache";
  } else {
    return std::string();
  }
  ::mkdir(folder.c_str(), 0700);
  // The user may have made it a link to a folder of the user's own.
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 022) != 0)
    return std::string();
  return folder;
}

}  // namespace

void EnsureRuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && IsPrivateFolder(runtime)) return;
  // A folder of the user's own in the temp folder; where another user got
  // there first, one in the user's cache folder.
  std::string own = TempFolder() + "/quorvane-" + std::to_string(::getuid());
  if (!MakePrivateFolder(own)) {
    std::string cache = CacheFolder();
    own = cache.empty() ? std::string() : cache + "/quorvane";
    if (!own.empty() && !MakePrivateFolder(own)) own.clear();
  }
  // With none, the program runs without the lock.
  if (!own.empty()) ::setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
}

std::string InstanceLockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !IsPrivateFolder(runtime)) return std::string();
  std::string path = std::string(runtime) + "/quorvane.lock";
  // Only the user (or the superuser) can have put anything there; an entry
  // that is not the user's own file is no lock of the user's.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()))
    ::unlink(path.c_str());
  return path;
}

InstanceLock::~InstanceLock() {
  if (m_fd < 0) return;
  // Removed while still held: a start that opened the file meanwhile sees,
  // once it has the lock, that the name is no longer its file and tries again.
  ::unlink(m_path.c_str());
  ::close(m_fd);
}

bool InstanceLock::Take(const std::string& path) {
  if (path.empty()) return true;
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
      // A link at the name is no lock of the user's either.
      if (errno == ELOOP && ::unlink(path.c_str()) == 0) continue;
      return true;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
      // Not the user's own lock: it decides nothing.
      ::close(fd);
      if (::unlink(path.c_str()) != 0) return true;
      continue;
    }
    // The lock is the flock on the file, held as long as the process lives;
    // the process id written in it is only information, and a holder that
    // has gone holds nothing, whatever process has its id now.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool held = errno == EWOULDBLOCK;
      ::close(fd);
      return !held;  // a filesystem without flock keeps nobody out
    }
    // The file locked must still be the one at the name: a holder that ended
    // between the open and the lock removed it, and a third start may have
    // made a new one.
    struct stat named;
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev ||
        named.st_ino != st.st_ino) {
      ::close(fd);
      continue;
    }
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    const std::string exe = ProgramHostPath();
    const std::string content =
        std::to_string(::getpid()) + "\n" + ProgramName(exe.c_str()) + "\n" + host + "\n";
    // Without its information the lock holds all the same.
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, content.data(), content.size(), 0);
    m_fd = fd;
    m_path = path;
    return true;
  }
  return true;
}
