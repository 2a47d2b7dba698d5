// Where the disk services meet the host: every read, write, commit and
// free-space query of a file goes through here, below any buffer of the
// services, and so do the opens beneath a drive's root, the mounts the drive
// table is built from and the program's own path.
//
// The host's own implementation is always installed; a test lays a hook over
// it that changes some calls (answers as a failing medium would, lays drives
// of its own over the table) and passes the rest on to the one below, so
// that every cache and branch of the services above runs in every test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/disk/DriveTypes.h"

// The file a call is for.
struct HookedFile {
  const char* host = nullptr;  // its host path, as it was opened
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool folder = false;  // Commit: the folder that holds written files
};

constexpr int kQuotasUnknown = -1;
constexpr int kQuotasNone = 0;
constexpr int kQuotasOn = 1;

struct RootStatus {
  bool folder = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t mountId = 0;
  bool mountRoot = false;
  std::string identity;
  // The folder's last change, where told.
  bool timed = false;
  std::int64_t changedSeconds = 0;
  long changedNanoseconds = 0;
};

class DiskHook {
 public:
  virtual ~DiskHook() = default;
  // Each call's default passes it on to the hook below, and at the bottom
  // to the host.
  // pread(2) and pwrite(2): the bytes read or placed, or -1 with errno set.
  virtual long ReadAt(const HookedFile& file, int fd, void* bytes, std::size_t count,
                      std::int64_t offset);
  virtual long WriteAt(const HookedFile& file, int fd, const void* bytes, std::size_t count,
                       std::int64_t offset);
  // fsync(2) of a written file or of its folder: 0, or -1 with errno set.
  virtual int Commit(const HookedFile& file, int fd);
  // The free bytes of the filesystem of `fd`, a drive root `root` or a file
  // on it, as statvfs gives them; 1 on success, 0 when it cannot be queried.
  virtual int FreeBytes(const char* root, int fd, std::uint64_t* bytes);
  // What may refuse a write on the filesystem of `fd` (a drive root `root`
  // or a file on it) while its free
  // space still reads high: kQuotasNone, nothing (a write is refused only
  // once the medium is full); kQuotasOn, a quota, and *room the bytes this
  // user, its group and the root folder's project may still take, the
  // least of them (UINT64_MAX where none has a block limit); kQuotasUnknown
  // where it cannot be told. *largestFile: the largest file the filesystem
  // holds where that limit is near (0xFFFFFFFF on FAT), 0 otherwise.
  virtual int Quotas(const char* root, int rootFd, std::uint64_t* room, std::uint64_t* largestFile);
  // A stream opened on `host` with the logic's mode string.
  virtual void Opened(const char* host, const char* mode);
  // openat2(2) of `path` beneath the folder open at `dirFd`, with no
  // symbolic link followed and no way out of that folder: the descriptor, or
  // -1 with errno set. ENOSYS or EPERM: the call is refused here, and the
  // services walk the path a component at a time instead.
  virtual int OpenBeneath(int dirFd, const char* path, int flags, unsigned mode);
  // The root folder of a drive opened as a folder: the descriptor, or -1.
  // It may block on a medium that does not answer; the services ask it,
  // and StatRoot after it, on a thread of their own under a deadline where
  // every hook of the seam answers off the window thread (below), and on
  // the calling thread otherwise.
  virtual int OpenRoot(const char* root);
  // The status of the root open at `rootFd`: whether it is a folder, its
  // device and inode, the mount's own id as the kernel counts it (0 when
  // unknown) and whether the descriptor is the root of a mount; with
  // `medium`, also what tells that medium from another mounted later at the
  // same point (the mount's unique id where the kernel has one, the
  // filesystem's id, its root's birth). 1, or 0 when it cannot be asked.
  virtual int StatRoot(int rootFd, bool medium, RootStatus* status);
  // The mount list (the text of /proc/self/mountinfo) and the lookups the
  // drive table is built from: true and both when the mounts may have
  // changed since the last call, false when they cannot have.
  virtual bool Mounts(std::string* mountinfo, MountLookup* lookup);
  // Drive number `drive` (0 = A:) as the hook has it: true and *slot, in
  // place of the table's and QUORVANE_DRIVES'; false: not the hook's.
  virtual bool Drive(int drive, DriveSlot* slot);
  // The program's own file as a DOS path: true and *dosPath in place of
  // /proc/self/exe; false: the real one.
  virtual bool ModulePath(std::string* dosPath);
  // The removable drives' media (platform/disk/Media.h): takes out the medium
  // mounted at `mountPoint`, 1 when it went away; mounts the one medium that
  // waits unmounted, 1 and its mount point. The host asks udisks.
  virtual int RemoveMedium(const char* mountPoint);
  virtual int MountWaitingMedium(std::string* mountPoint);

  // Whether OpenRoot and StatRoot may be called on another thread, at any
  // time, even after the hook was taken off the seam: true only for a hook
  // that lives as long as the program and takes calls from two threads.
  virtual bool AnswersOffThread() const { return false; }

 protected:
  // The hook this one was laid over; the host's at the bottom.
  DiskHook& Below() const;

 private:
  friend DiskHook* SetDiskHook(DiskHook* hook);
  friend bool DiskHookInstalled(const DiskHook* hook);
  friend bool SeamAnswersOffThread();
  DiskHook* m_below = nullptr;
};

// The seam as installed now: the top hook, or the host's own.
DiskHook& Disk();

// The host's own implementation, which every hook ends in.
DiskHook& SystemDisk();

// The real host's lookups for building the drive table, through
// /sys/dev/block: what the host's Mounts gives.
MountLookup HostMountLookup();

// Lays `hook` over the seam (null: the host's alone) and returns the hook it
// replaces as the top, null for the host's. A hook that is in the seam
// already becomes the top again: the hooks above it are taken off.
DiskHook* SetDiskHook(DiskHook* hook);

// Whether `hook` is laid over the seam now.
bool DiskHookInstalled(const DiskHook* hook);

// Counts the changes of the seam's hooks: an answer kept from before a
// change may not be what the seam would answer now.
std::uint64_t DiskHookGeneration();

// Whether every hook laid over the seam answers off the window thread.
bool SeamAnswersOffThread();
