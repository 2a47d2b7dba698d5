#include "platform/disk/Media.h"

#include "platform/disk/Drives.h"
#include "platform/disk/Udisks.h"

namespace {

const MediaService kHostService = {UdisksRemoveMedium, UdisksMountWaitingMedium};
const MediaService* g_service = &kHostService;

}  // namespace

int ReleaseMedium(int drive) {
  DriveSlot slot;
  if (drive < 0 || drive > 1 || !ResolveDrive(drive, &slot)) return 0;
  if (slot.type != DRIVE_REMOVABLE || slot.root.empty()) return 0;
  return g_service->remove(slot.root.c_str());
}

int MountWaitingMedium(int drive) {
  DriveSlot slot;
  if (drive < 0 || drive > 1 || !ResolveDrive(drive, &slot)) return 0;
  if (slot.type != DRIVE_REMOVABLE || !slot.root.empty() || !DriveFollowsMounts(drive)) return 0;
  std::string mountPoint;
  if (!g_service->mountWaiting(&mountPoint) || mountPoint.empty()) return 0;
  ClaimDriveSlot(drive, mountPoint.c_str());
  return 1;
}

void SetMediaService(const MediaService* service) { g_service = service ? service : &kHostService; }
