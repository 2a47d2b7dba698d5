// The drives of support/TestDrives.h, laid over the host's by the tests' disk
// hook (support/TestHook.h).
#include "support/TestDrives.h"

#include <string>

#include "platform/disk/Drives.h"
#include "support/TestHook.h"

using namespace testhook;

int SetDriveOverride(const char* entries) {
  Install();
  DriveOverride before = g_testHook.drives;
  const bool hadDrives = g_testHook.drivesSet;
  g_testHook.drivesSet = true;
  int good = ParseDriveOverride(entries, &g_testHook.drives);
  // A drive that keeps its folder keeps the medium in it, as a table laid
  // out again with one drive more leaves the others' disks where they are.
  for (int i = 0; hadDrives && i < kDriveCount; ++i) {
    DriveSlot& now = g_testHook.drives.slot[i];
    const DriveSlot& was = before.slot[i];
    if (g_testHook.drives.set[i] && before.set[i] && now.type == was.type && now.root == was.root &&
        now.capacity == was.capacity && !now.root.empty())
      now.medium = was.medium;
  }
  return good;
}

int SetDriveMedium(char letter, const char* folder) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 0x20);
  if (letter < 'A' || letter > 'Z') return 0;
  if (folder && folder[0] && folder[0] != '/') return 0;
  Install();
  const int drive = letter - 'A';
  DriveOverride& drives = g_testHook.drives;
  if (!g_testHook.drivesSet || !drives.set[drive]) {
    DriveSlot current;
    ResolveDrive(drive, &current);
    if (current.type == DRIVE_NO_ROOT_DIR) current.type = DRIVE_REMOVABLE;
    drives.slot[drive] = current;
    drives.set[drive] = true;
    g_testHook.drivesSet = true;
  }
  std::string root = WithoutTrailingSlashes(folder && folder[0] ? folder : "");
  DriveSlot& slot = drives.slot[drive];
  // The same folder put in again is the medium that was in the drive.
  if (root != slot.root || slot.medium == 0) slot.medium = root.empty() ? 0 : NewMediumNumber();
  slot.root = root;
  return 1;
}

void SetMountInfoSource(const char* mountinfo) {
  Install();
  g_testHook.fixedMounts = mountinfo != nullptr;
  ++g_testHook.mountChanges;
  g_testHook.mountText = mountinfo ? mountinfo : "";
}

void SetMediaFolder(const char* folder) {
  Install();
  g_testHook.mediaFolder = WithoutTrailingSlashes(folder ? folder : "");
}

void SetModuleFileNameOverride(const char* dosPath) {
  Install();
  g_testHook.modulePathSet = dosPath != nullptr;
  g_testHook.modulePath = dosPath ? dosPath : "";
}
