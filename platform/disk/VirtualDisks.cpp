/*
 * Keeps a running count of the bytes that files take in the root folder of each virtual disk, in
 * one shared map. RefreshDisk compares the folder's modification time with the one stored at the
 * last look and lists the folder again only when they differ. DiskOfOpened and OwnChangeOn record
 * the program's own changes, so that those don't force a recount.
 */
#include "platform/disk/VirtualDisks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <tuple>

namespace {

using DiskKey = std::tuple<std::string, std::uint64_t, std::uint64_t, std::uint64_t>;
// The capacity and the folder's device and inode are part of the key, so one folder can stand
// behind several entries; OwnChangeOn therefore walks the whole map.
std::map<DiskKey, std::shared_ptr<VirtualDisk>> g_disks;

// The root's entries are read straight from its own descriptor, from its
// start: a disk is counted at every change of medium.
std::uint64_t UsedBytes(const HeldRoot* root) {
  std::uint64_t used = 0;
  const int rootFd = RootFd(root);
  if (RootListedBefore(root) && ::lseek(rootFd, 0, SEEK_SET) != 0) return 0;
  alignas(8) char buffer[32768];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, rootFd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      // Laid out as the kernel's getdents64 record; `length` covers the whole record, name and
      // padding included, and leads to the next one.
      struct Entry {
        std::uint64_t inode;
        std::int64_t next;
        unsigned short length;
        unsigned char type;
        char name[1];
      };
      const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
      at += entry->length;
      // Folders and links take no room here; the entry's type says so
      // without a status call.
      if (entry->type == DT_DIR || entry->type == DT_LNK) continue;
      // A file system may report no type (DT_UNKNOWN), so the status decides what is a regular
      // file.
      struct ::stat st;
      if (::fstatat(rootFd, entry->name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        used += RoundUp512(static_cast<std::uint64_t>(st.st_size));
    }
  }
  return used;
}

bool FolderTime(const HeldRoot* root, VirtualDisk* into) {
  std::int64_t seconds = 0;
  long nanoseconds = 0;
  if (TakeRootOpenTime(root, &seconds, &nanoseconds)) {
    into->seenSeconds = seconds;
    into->seenNanoseconds = nanoseconds;
    return true;
  }
  struct ::stat st;
  if (!root || ::fstat(RootFd(root), &st) != 0) return false;
  into->seenSeconds = st.st_mtim.tv_sec;
  into->seenNanoseconds = st.st_mtim.tv_nsec;
  return true;
}

// A new entry starts unscanned, which makes the first RefreshDisk count it.
std::shared_ptr<VirtualDisk>& DiskOf(const DriveSlot& slot, const HeldRoot* root) {
  DiskKey key{slot.root, slot.capacity, RootDevice(root), RootInode(root)};
  std::shared_ptr<VirtualDisk>& disk = g_disks[key];
  if (!disk) {
    disk = std::make_shared<VirtualDisk>();
    disk->root = slot.root;
    disk->capacity = slot.capacity;
    disk->device = RootDevice(root);
    disk->inode = RootInode(root);
  }
  return disk;
}

}  // namespace

// 0 stays 0, 1 and 512 give 512, 513 gives 1024.
std::uint64_t RoundUp512(std::uint64_t n) { return (n + 511) / 512 * 512; }

std::shared_ptr<VirtualDisk> RefreshDisk(const DriveSlot& slot, const HeldRoot* root) {
  std::shared_ptr<VirtualDisk>& disk = DiskOf(slot, root);
  VirtualDisk now;
  const bool timed = FolderTime(root, &now);
  const bool ownCreate = disk->ownCreate;
  // The mark excuses one look only: the new folder time is stored without a recount, and later
  // changes are noticed again.
  disk->ownCreate = false;
  const bool same =
      now.seenSeconds == disk->seenSeconds && now.seenNanoseconds == disk->seenNanoseconds;
  if (!(ownCreate && disk->scanned && timed) && (!disk->scanned || !timed || !same))
    disk->used = root ? UsedBytes(root) : 0;
  if (timed) {
    disk->seenSeconds = now.seenSeconds;
    disk->seenNanoseconds = now.seenNanoseconds;
  }
  // Without a folder time the disk stays unscanned, so the next look counts again.
  if (!(ownCreate && disk->scanned && timed)) disk->scanned = timed;
  return disk;
}

std::shared_ptr<VirtualDisk> DiskOfOpened(const DriveSlot& slot, const HeldRoot* root,
                                          bool created) {
  std::shared_ptr<VirtualDisk>& disk = DiskOf(slot, root);
  // A first count already includes a file just made, so `created` needs no mark here.
  if (!disk->scanned) return RefreshDisk(slot, root);
  if (created) disk->ownCreate = true;
  return disk;
}

void OwnChangeOn(const HeldRoot* root, std::int64_t delta) {
  VirtualDisk now;
  const bool timed = FolderTime(root, &now);
  for (auto& [key, disk] : g_disks) {
    if (disk->device != RootDevice(root) || disk->inode != RootInode(root)) continue;
    if (delta < 0 && disk->used < static_cast<std::uint64_t>(-delta))
      disk->used = 0;
    else
      disk->used += static_cast<std::uint64_t>(delta);
    if (disk->scanned && timed) {
      disk->seenSeconds = now.seenSeconds;
      disk->seenNanoseconds = now.seenNanoseconds;
      disk->ownCreate = false;
    }
  }
}
