// One drive of the drive table (platform/disk/Drives.h), and what building
// the table asks of the host: the types the disk hook (platform/disk/DiskHook.h)
// passes, apart from the table's functions, which go through the hook.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/types/Types.h"

constexpr int kDriveCount = 26;

struct DriveSlot {
  UINT type = DRIVE_NO_ROOT_DIR;
  std::string root;            // host folder; empty: no medium in the drive
  std::uint64_t capacity = 0;  // non-zero: a virtual disk of that many bytes
  // Names the medium now in the drive: the same while it stays in (mounted),
  // a new one whenever the drive gets another medium. 0 when unknown.
  std::uint64_t medium = 0;
  // A drive that follows the host's mounts: the mount's id as mountinfo
  // gives it, and its slot in the table's history; 0 and -1 otherwise.
  std::uint64_t mountId = 0;
  int mountSlot = -1;
};

struct DriveTable {
  DriveSlot drives[kDriveCount];  // [0] is A:
};

// What building the table asks of the host beyond the mount list; tests give
// stand-ins. Either function may be empty (then: not removable, a folder).
struct MountLookup {
  // 1 when the block device MAJOR:MINOR is removable or sits on USB (for a
  // partition, its parent device decides).
  // Read from /sys, which never waits on a medium.
  std::function<bool(unsigned major, unsigned minor)> removableDevice;
  // Besides udisks's folders, one more folder whose mounts are removable
  // media (tests mount theirs there); empty: none.
  std::string mediaFolder;
};
