// What every host's start shares about the program's one instance: the
// runtime folder and the single instance's lock.
#pragma once

#include <string>

// A runtime folder ($XDG_RUNTIME_DIR) that is missing, a link, not the
// user's, or writable by others is replaced, for this process, by the
// user's own folder of mode 0700 in the temp folder (quorvane-UID). Where
// another user holds that name, the user's cache folder holds it instead
// (quorvane); with neither, the runtime folder is left as it is.
void EnsureRuntimeFolder();
// Where the single instance's lock lives: in the runtime folder, when that is
// the user's own and closed to others, else empty (no lock). Anything at the
// lock's name that is not the user's own file is taken away first.
std::string InstanceLockPath();

// The single instance's lock, taken by both hosts' starts: an exclusive
// flock held on the lock file for as long as the process lives. The file
// also tells the holder's process id, the program's name and the machine's
// name, one a line, as information only: a lock left by a process that is
// gone never keeps a start out, whatever process has that id now. A file at
// the name that is not the user's own is taken over.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // False only when a running process holds the lock (this one's too, when
  // it is taken twice); a lock that cannot be made for any other reason (or
  // an empty path) does not keep the program from starting.
  bool Take(const std::string& path);

 private:
  std::string m_path;
  int m_fd = -1;
};
