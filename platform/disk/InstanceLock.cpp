#include "platform/disk/InstanceLock.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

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

}  // namespace

void EnsureRuntimeFolder() {
  if (IsOwnWritableFolder(std::getenv("XDG_RUNTIME_DIR"))) return;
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
  if (m_fd < 0) return;
  ::unlink(m_path.c_str());
  ::close(m_fd);
}

bool InstanceLock::Take(const std::string& path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      char host[256] = "";
      ::gethostname(host, sizeof host - 1);
      char exe[PATH_MAX];
      ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
      exe[n > 0 ? n : 0] = 0;
      std::string content = std::to_string(::getpid()) + "\n" + ProgramName(n > 0 ? exe : nullptr) +
                            "\n" + host + "\n";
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
    if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) return false;
    // Its holder is gone: take it over.
    ::unlink(path.c_str());
  }
  return true;
}
