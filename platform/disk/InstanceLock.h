// What every host's start shares about the program's one instance: the
// runtime folder and the single instance's lock.
#pragma once

#include <string>

// A runtime folder ($XDG_RUNTIME_DIR) that is missing, not the user's or not
// writable is replaced, for this process, by the user's own folder in the
// temp folder, so the single instance's lock can always be made there.
void EnsureRuntimeFolder();
// Where the single instance's lock lives.
std::string InstanceLockPath();

// The single instance's lock, in the form the desktop's lock takes (the
// holder's process id, the program's name and the machine's name, one a
// line), so that either start sees the other. A lock left by a process
// that is gone is taken over.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // False only when a running process holds the lock; a lock that cannot
  // be made for any other reason does not keep the program from starting.
  bool Take(const std::string& path);

 private:
  std::string m_path;
  int m_fd = -1;
};
