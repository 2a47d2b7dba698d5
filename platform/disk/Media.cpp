#include "platform/disk/Media.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/disk/DiskHook.h"
#include "platform/disk/Drives.h"
#include "platform/disk/Paths.h"
#include "platform/disk/Roots.h"
#include "platform/disk/Udisks.h"

namespace {

// Whether the DOS path lies on the medium whose folder is `root`: on its
// filesystem where the folder is a mount point of its own (then through
// whatever drive letter), under the folder otherwise. A path not there yet
// counts by the nearest folder above it that is.
bool OnMedium(const char* dosPath, const std::string& root) {
  std::string host;
  if (!DosToHostPath(dosPath, &host)) return false;
  if (host == root || host.rfind(root + '/', 0) == 0) return true;
  // A mount point of its own, in one look: a folder mounted over a folder
  // of the same filesystem counts too, keeping the medium where unsure.
  struct ::statx top;
  if (::statx(AT_FDCWD, root.c_str(), 0, STATX_TYPE, &top) != 0 ||
      !(top.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) ||
      !(top.stx_attributes & STATX_ATTR_MOUNT_ROOT))
    return false;
  const dev_t device = ::makedev(top.stx_dev_major, top.stx_dev_minor);
  while (!host.empty()) {
    struct ::stat st;
    if (::stat(host.c_str(), &st) == 0) return st.st_dev == device;
    const std::size_t slash = host.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    host.erase(slash);
  }
  return false;
}

// A virtual disk is a folder, never mounted: the host's service has nothing
// to note of it.
bool VirtualDrive(int drive) {
  DriveSlot slot;
  return ResolveDrive(drive, &slot) && slot.capacity != 0;
}

}  // namespace

void MediaBeginRun() { UdisksBeginRun(); }
void MediaNextDisk(int drive) {
  if (!VirtualDrive(drive)) UdisksNextDisk();
}

int ReleaseMedium(int drive, const char* const* keep, std::size_t keepCount) {
  DriveSlot slot;
  if (drive < 0 || drive > 1 || !ResolveDrive(drive, &slot)) return 0;
  if (slot.type != DRIVE_REMOVABLE || slot.root.empty()) return 0;
  for (std::size_t i = 0; i < keepCount; ++i)
    if (keep[i] && OnMedium(keep[i], slot.root)) return 0;
  LetGoOfIdleRoots(drive);
  return Disk().RemoveMedium(slot.root.c_str());
}

int MountWaitingMedium(int drive, bool (*wait)()) {
  DriveSlot slot;
  if (drive < 0 || drive > 1 || !ResolveDrive(drive, &slot)) return 0;
  LetGoOfIdleRoots(drive);
  if (slot.type != DRIVE_REMOVABLE || !DriveFollowsMounts(drive)) return 0;
  std::string mountPoint;
  // The host's own service is asked directly, so that the prompt is served
  // while it waits; a test's hook is asked as it is.
  const bool host = &Disk() == &SystemDisk();
  if (!slot.root.empty()) {
    // A medium is in: nothing is mounted, but what waits is noted all the
    // same.
    if (host) UdisksMountWaitingMedium(0, &mountPoint, kUdisksMountMillis, wait);
    return 0;
  }
  const int mounted = host ? UdisksMountWaitingMedium(1, &mountPoint, kUdisksMountMillis, wait)
                           : Disk().MountWaitingMedium(&mountPoint);
  if (!mounted || mountPoint.empty()) return 0;
  ClaimDriveSlot(drive, mountPoint.c_str());
  return 1;
}
