// Another process that holds a file open, as a viewer, an editor or a file
// manager would: a child of the test that opens the file, optionally shares
// a lock on it (so no exclusive lock can be had either), and keeps it until
// Release. It also ends when the test's process ends, however that ends.
//
//   qvtest::HeldOpen holder;
//   ASSERT_TRUE(holder.Hold(path));
//   ... the file is open elsewhere ...
//   ASSERT_TRUE(holder.Release());
#pragma once

#include <sys/types.h>

#include <string>

namespace qvtest {

class HeldOpen {
 public:
  enum Lock { kNoLock, kSharedLock };

  HeldOpen() = default;
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  ~HeldOpen() { Release(); }

  // True once the file is open in the other process.
  bool Hold(const std::string& path, Lock lock = kNoLock);
  // True once the other process has ended (and so let the file go).
  bool Release();
  bool Holding() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_release = -1;  // closed: the holder ends
};

}  // namespace qvtest
