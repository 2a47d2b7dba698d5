/*
 * Each function resolves the drive afresh, goes on only if the slot is filled or empty as its task
 * needs, then asks the disk hook, or udisks without one.
 */
#include "platform/disk/Media.h"

#include "platform/disk/DiskHook.h"
#include "platform/disk/Drives.h"
#include "platform/disk/Udisks.h"

int DiskHook::RemoveMedium(const char* mountPoint) { return UdisksRemoveMedium(mountPoint); }
int DiskHook::MountWaitingMedium(std::string* mountPoint) {
  return UdisksMountWaitingMedium(mountPoint);
}

int ReleaseMedium(int drive) {
  DriveSlot slot;
  if (drive < 0 || drive > 1 || !ResolveDrive(drive, &slot)) return 0;
  // An empty slot still resolves as a drive, so the root is tested too.
  if (slot.type != DRIVE_REMOVABLE || slot.root.empty()) return 0;
  DiskHook* hook = CurrentDiskHook();
  return hook ? hook->RemoveMedium(slot.root.c_str()) : UdisksRemoveMedium(slot.root.c_str());
}

int MountWaitingMedium(int drive) {
  DriveSlot slot;
  if (drive < 0 || drive > 1 || !ResolveDrive(drive, &slot)) return 0;
  // An overridden letter would not show the new mount.
  if (slot.type != DRIVE_REMOVABLE || !slot.root.empty() || !DriveFollowsMounts(drive)) return 0;
  std::string mountPoint;
  DiskHook* hook = CurrentDiskHook();
  const int mounted =
      hook ? hook->MountWaitingMedium(&mountPoint) : UdisksMountWaitingMedium(&mountPoint);
  if (!mounted || mountPoint.empty()) return 0;
  // Unclaimed, a medium meant for B: would land in A: when both are free.
  ClaimDriveSlot(drive, mountPoint.c_str());
  return 1;
}
