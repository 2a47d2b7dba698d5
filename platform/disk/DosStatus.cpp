// The DOS file services' looks at paths and media on POSIX: a file's
// identity and status, existence, deletion, free space, the medium in a
// drive and the drive's type.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk/Beneath.h"
#include "platform/disk/DiskHook.h"
#include "platform/disk/Dos.h"
#include "platform/disk/DosStreams.h"
#include "platform/disk/FullMedia.h"
#include "platform/disk/Module.h"
#include "platform/disk/Paths.h"
#include "platform/disk/VirtualDisks.h"

namespace dos {

// Gathered writes go out first. Fills `id` only on success, with the device and inode that
// fopen_apart compares against its files to keep; a folder, a link or a missing name gives -1.
int file_identity(const char* path, FileId* id) {
  WriteOutEverything();
  Place place;
  struct ::stat st;
  if (!id || !OpenPlace(path, &place) || !FindEntry(&place, &st) || !S_ISREG(st.st_mode)) return -1;
  id->device = static_cast<std::uint64_t>(st.st_dev);
  id->inode = static_cast<std::uint64_t>(st.st_ino);
  return 0;
}

int stat(const char* path, Stat* status) {
  if (status && StatRunningImage(path, status)) return 0;
  WriteOutEverything();
  if (!status) return -1;
  struct ::stat st;
  ResolvedPath resolved;
  // Depth 0 is the drive's root itself, which has no name to look up in a folder, so its held
  // descriptor is asked instead.
  if (ResolveDosPath(path, &resolved) && resolved.depth == 0) {
    RootHold root;
    DriveSlot slot;
    if (!root.Hold(resolved.drive, &slot) || ::fstat(root.fd(), &st) != 0) return -1;
  } else {
    Place place;
    if (!OpenPlace(path, &place) || !FindEntry(&place, &st)) return -1;
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return -1;  // links too: never followed
  status->size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  status->folder = S_ISDIR(st.st_mode);
  status->readOnly = !(st.st_mode & S_IWUSR);
  return 0;
}

// A folder or a drive's root counts as existing too; a link does not.
int exists(const char* path) {
  Stat status;
  return stat(path, &status) == 0;
}

int remove(const char* path) {
  // Sizes must be true before the look: NoteRemoved takes the rounded `st.st_size` off a virtual
  // disk's use.
  WriteOutEverything();
  Place place;
  struct ::stat st;
  if (!OpenPlace(path, &place) || !FindEntry(&place, &st) || S_ISDIR(st.st_mode)) return -1;
  if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return -1;  // DOS keeps read-only files
  if (::unlinkat(place.folder, place.name.c_str(), 0) != 0) return -1;
  NoteRemoved(place, st);
  return 0;
}

// Returns 1 on success and 0 on failure. Drives count from 1 here and from 0 in Hold. The result
// is capped, so 5 GiB free reads as 4294967295 instead of wrapping to 1 GiB.
int getdiskfree(unsigned drive, DWORD* freeBytes) {
  WriteOutEverything();
  RootHold root;
  DriveSlot slot;
  std::uint64_t bytes = 0;
  if (!freeBytes || drive < 1 || drive > kDriveCount ||
      !root.Hold(static_cast<int>(drive) - 1, &slot))
    return 0;
  if (!Disk().FreeBytes(slot.root.c_str(), root.fd(), &bytes)) return 0;
  // Noted before the virtual capacity lowers it, because FreeBytesOf takes this figure as the
  // filesystem's own room.
  NoteRootFree(root.get(), bytes);
  // With capacity 1000000 and 900000 used, at most 100000 is reported; use beyond the capacity
  // gives 0, not an unsigned wrap.
  if (slot.capacity) {
    std::uint64_t used = RefreshDisk(slot, root.get())->used;
    bytes = std::min(bytes, slot.capacity > used ? slot.capacity - used : 0);
  }
  bytes = FreeAsMarked(slot.medium, slot.root, bytes);
  *freeBytes = static_cast<DWORD>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu));
  return 1;
}

// 0 stands for no such drive or a root that cannot be held.
std::uint64_t getmedium(unsigned drive) {
  RootHold root;
  DriveSlot slot;
  if (drive < 1 || drive > kDriveCount || !root.Hold(static_cast<int>(drive) - 1, &slot)) return 0;
  return slot.medium;
}

}  // namespace dos

// Unlike getmedium, passes the drive number on unchanged, with no 1 subtracted.
UINT GetDriveType(int drive) {
  DriveSlot slot;
  if (!ResolveDrive(drive, &slot)) return DRIVE_NO_ROOT_DIR;
  return slot.type;
}
