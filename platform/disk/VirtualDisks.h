// Virtual disks: drives given a capacity (platform/disk/Drives.h), whose
// free space is the capacity less the bytes of the files in their root,
// each rounded up to 512. One count per disk, shared by every stream on it,
// kept up to date by the program's own writes, creations and removals; the
// root is counted again only when its folder changed otherwise, or is
// another folder now (told by device and inode, never by time).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/disk/Drives.h"
#include "platform/disk/Roots.h"

struct VirtualDisk {
  std::string root;
  std::uint64_t capacity = 0;
  std::uint64_t device = 0;  // the root folder's identity
  std::uint64_t inode = 0;
  std::uint64_t used = 0;
  bool scanned = false;
  std::int64_t seenSeconds = 0;  // the root folder's change time at the last count
  long seenNanoseconds = 0;
  bool ownCreate = false;  // a file made since then, which takes no room yet
};

std::uint64_t RoundUp512(std::uint64_t n);

// The disk of `slot`, whose root is held at `root`, counted again where its
// folder changed behind the program's back.
std::shared_ptr<VirtualDisk> RefreshDisk(const DriveSlot& slot, const HeldRoot* root);

// The disk a file opened in its root is on: the count stands until the next
// look at the disk's free space; `created`: the open made the file.
std::shared_ptr<VirtualDisk> DiskOfOpened(const DriveSlot& slot, const HeldRoot* root,
                                          bool created);

// The program's own change to the entries of the disk held at `root`:
// `delta` bytes more or less, not to be taken for a change behind its back.
void OwnChangeOn(const HeldRoot* root, std::int64_t delta);
