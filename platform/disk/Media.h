// Removable media going away and coming, as a desktop user handles them: a
// finished medium is taken out safely, and a medium that waits unmounted is
// mounted when the program is told a disk was put in. The host's disk
// service (udisks, platform/disk/Udisks.h) does the work, through the disk
// hook where one is installed (platform/disk/DiskHook.h: tests answer there
// without a bus); where it is absent or refuses, nothing happens and nothing
// is shown.
#pragma once

#include <string>

// The program has finished with the medium in removable drive `drive`
// (0 = A, 1 = B): every file it wrote there is closed and committed, and it
// reads and writes nothing there any more. The medium goes away as the
// desktop's "safely remove" takes it: unmounted, its drive powered off where
// the host allows. Only A: and B:, only a medium the host counts as the
// user's own, only when the drive's folder is the medium's mount point. 1
// when the medium went away, 0 otherwise.
int ReleaseMedium(int drive);

// The user says a medium is in removable drive `drive` (0 = A, 1 = B). When
// the drive follows the host's mounts, holds no medium, and exactly one
// medium of the user's own waits unmounted (leaving out those this program
// took out), it is mounted and takes that drive. 1 when a medium was
// mounted, 0 otherwise.
int MountWaitingMedium(int drive);
