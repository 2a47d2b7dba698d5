// Where the disk services meet the medium: every read, write, commit and
// free-space query of a stream's file goes through here, below any buffer of
// the services. The program installs no hook and the services make the
// system calls themselves; a test installs one that passes the calls on, or
// answers as a failing medium would, so that everything above the descriptor
// is under test.
#pragma once

#include <cstddef>
#include <cstdint>

// The file a call is for.
struct HookedFile {
  const char* host = nullptr;  // its host path, as it was opened
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

class DiskHook {
 public:
  virtual ~DiskHook() = default;
  // pread(2) and pwrite(2): the bytes read or placed, or -1 with errno set.
  virtual long ReadAt(const HookedFile& file, int fd, void* bytes, std::size_t count,
                      std::int64_t offset) = 0;
  virtual long WriteAt(const HookedFile& file, int fd, const void* bytes, std::size_t count,
                       std::int64_t offset) = 0;
  // fsync(2) of a written file: 0, or -1 with errno set.
  virtual int Commit(const HookedFile& file, int fd) = 0;
  // The free bytes of the filesystem that holds `root`, as statvfs gives
  // them; 1 on success, 0 when it cannot be queried.
  virtual int FreeBytes(const char* root, std::uint64_t* bytes) = 0;
  // A stream opened on `host` with the logic's mode string.
  virtual void Opened(const char* host, const char* mode) = 0;
};

// Installs `hook` (null: none) and returns the one it replaces.
DiskHook* SetDiskHook(DiskHook* hook);

// The system calls themselves, for a hook to pass a call on.
long SystemReadAt(int fd, void* bytes, std::size_t count, std::int64_t offset);
long SystemWriteAt(int fd, const void* bytes, std::size_t count, std::int64_t offset);
int SystemCommit(int fd);
int SystemFreeBytes(const char* root, std::uint64_t* bytes);
