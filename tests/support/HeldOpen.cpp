#include "support/HeldOpen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace qvtest {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kPatience(10);

// Closes every descriptor but the ones kept, so that the holder holds no
// other file (and no other holder's pipe) of the test.
void CloseAllBut(int a, int b, int c) {
  int keep[3] = {a, b, c};
  std::sort(keep, keep + 3);
  unsigned from = 3;
  for (int fd : keep) {
    if (fd >= static_cast<int>(from)) {
      if (static_cast<unsigned>(fd) > from) ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
      from = static_cast<unsigned>(fd) + 1;
    }
  }
  ::close_range(from, ~0U, 0);
}

}  // namespace

bool HeldOpen::Hold(const std::string& path, Lock lock) {
  if (Holding()) return false;
  int ready[2], release[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return false;
  if (::pipe2(release, O_CLOEXEC) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return false;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe after a fork in a process with threads.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY);
    if (fd >= 0 && lock == kSharedLock) ::flock(fd, LOCK_SH);  // where the filesystem locks
    char ok = fd >= 0 ? 'y' : 'n';
    CloseAllBut(fd, ready[1], release[0]);
    (void)!::write(ready[1], &ok, 1);
    char c;
    while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char ok = 'n';
  pollfd p{ready[0], POLLIN, 0};
  const int patienceMs = static_cast<int>(std::chrono::milliseconds(kPatience).count());
  bool started =
      pid > 0 && ::poll(&p, 1, patienceMs) == 1 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
  ::close(ready[0]);
  m_pid = pid;
  m_release = release[1];
  if (!started) {
    Release();
    return false;
  }
  return true;
}

bool HeldOpen::Release() {
  if (m_release >= 0) ::close(m_release);
  m_release = -1;
  if (m_pid <= 0) return true;
  // It ends at once when its pipe closes; one that does not is killed.
  const Clock::time_point deadline = Clock::now() + kPatience;
  bool ended = false;
  for (;;) {
    pid_t done = ::waitpid(m_pid, nullptr, WNOHANG);
    if (done == m_pid || (done < 0 && errno != EINTR)) {
      ended = done == m_pid;
      break;
    }
    if (Clock::now() >= deadline) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  m_pid = -1;
  return ended;
}

}  // namespace qvtest
