// Where the disk services meet the host: every read, write, commit and
// free-space query of a stream's file goes through here, below any buffer of
// the services, and so do the mounts the drive table is built from and the
// program's own path. The program installs no hook and the services ask the
// host themselves; a test installs one that passes the calls on, answers as
// a failing medium would, or lays drives of its own over the table, so that
// everything above it is under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/disk/Drives.h"

// The file a call is for.
struct HookedFile {
  const char* host = nullptr;  // its host path, as it was opened
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

class DiskHook {
 public:
  virtual ~DiskHook() = default;
  // Each call's default passes it on to the host.
  // pread(2) and pwrite(2): the bytes read or placed, or -1 with errno set.
  virtual long ReadAt(const HookedFile& file, int fd, void* bytes, std::size_t count,
                      std::int64_t offset);
  virtual long WriteAt(const HookedFile& file, int fd, const void* bytes, std::size_t count,
                       std::int64_t offset);
  // fsync(2) of a written file: 0, or -1 with errno set.
  virtual int Commit(const HookedFile& file, int fd);
  // The free bytes of the filesystem that holds `root`, as statvfs gives
  // them; 1 on success, 0 when it cannot be queried.
  virtual int FreeBytes(const char* root, std::uint64_t* bytes);
  // Whether the filesystem that holds `root` may keep quotas, so that a write
  // can be refused while its free space still reads high: 1, or 0 where it
  // keeps none (FAT, exFAT, NTFS, FUSE).
  virtual int KeepsQuotas(const char* root);
  // A stream opened on `host` with the logic's mode string.
  virtual void Opened(const char* host, const char* mode);
  // The mount list (the text of /proc/self/mountinfo) and the lookups the
  // drive table is built from, given as the host's: a hook may change them.
  virtual void Mounts(std::string* mountinfo, MountLookup* lookup);
  // Drive number `drive` (0 = A:) as the hook has it: true and *slot, in
  // place of the table's and QUORVANE_DRIVES'; false: not the hook's.
  virtual bool Drive(int drive, DriveSlot* slot);
  // The program's own file as a DOS path: true and *dosPath in place of
  // /proc/self/exe; false: the real one.
  virtual bool ModulePath(std::string* dosPath);
  // The removable drives' media (platform/disk/Media.h): takes out the medium
  // mounted at `mountPoint`, 1 when it went away; mounts the one medium that
  // waits unmounted, 1 and its mount point. The defaults ask udisks.
  virtual int RemoveMedium(const char* mountPoint);
  virtual int MountWaitingMedium(std::string* mountPoint);
};

// The hook installed now; null when none.
DiskHook* CurrentDiskHook();

// Installs `hook` (null: none) and returns the one it replaces.
DiskHook* SetDiskHook(DiskHook* hook);

// The system calls themselves, for a hook to pass a call on.
long SystemReadAt(int fd, void* bytes, std::size_t count, std::int64_t offset);
long SystemWriteAt(int fd, const void* bytes, std::size_t count, std::int64_t offset);
int SystemCommit(int fd);
int SystemFreeBytes(const char* root, std::uint64_t* bytes);
int SystemKeepsQuotas(const char* root);
