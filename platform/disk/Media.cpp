#include "platform/disk/Media.h"

#include "platform/disk/DiskHook.h"
#include "platform/disk/Drives.h"
#include "platform/disk/Roots.h"

int ReleaseMedium(int drive) {
  DriveSlot slot;
  if (drive < 0 || drive > 1 || !ResolveDrive(drive, &slot)) return 0;
  if (slot.type != DRIVE_REMOVABLE || slot.root.empty()) return 0;
  LetGoOfIdleRoots(drive);
  return Disk().RemoveMedium(slot.root.c_str());
}

int MountWaitingMedium(int drive) {
  DriveSlot slot;
  if (drive < 0 || drive > 1 || !ResolveDrive(drive, &slot)) return 0;
  LetGoOfIdleRoots(drive);
  if (slot.type != DRIVE_REMOVABLE || !slot.root.empty() || !DriveFollowsMounts(drive)) return 0;
  std::string mountPoint;
  const int mounted = Disk().MountWaitingMedium(&mountPoint);
  if (!mounted || mountPoint.empty()) return 0;
  ClaimDriveSlot(drive, mountPoint.c_str());
  return 1;
}
