// Removable media going away and coming, as a desktop user handles them: a
// finished medium is taken out safely, and a medium that waits unmounted is
// mounted when the program is told a disk was put in. The host's disk
// service (udisks, platform/disk/Udisks.h) does the work, apart from the
// caller, through the disk hook where one is installed
// (platform/disk/DiskHook.h: tests answer there without a bus); where it is
// absent or refuses, nothing happens and nothing is shown.
#pragma once

#include <cstddef>
#include <string>

// A run that asks for disks begins; `MediaNextDisk` when it asks for its
// next disk in drive `drive` (0 = A, 1 = B). What waited unmounted at the
// prompts for one disk is not mounted at the prompts for the next, being no
// disk the user just put in.
void MediaBeginRun();
void MediaNextDisk(int drive);

// The program has finished with the medium in removable drive `drive`
// (0 = A, 1 = B): every file it wrote there is closed and committed, and it
// reads and writes nothing there any more. The medium goes away as the
// desktop's "safely remove" takes it: unmounted, its drive powered off where
// the host allows. Only A: and B:, only a medium the host counts as the
// user's own and this user mounted, only when the drive's folder is the
// medium's mount point, and never a medium that holds one of `keep` (DOS
// paths of files or folders the run still uses, whatever drive letter
// reaches them). 1 when the medium was asked to go away, 0 otherwise.
int ReleaseMedium(int drive, const char* const* keep = nullptr, std::size_t keepCount = 0);

// The user says a medium is in removable drive `drive` (0 = A, 1 = B). When
// the drive follows the host's mounts, holds no medium, and exactly one
// medium of the user's own waits unmounted that the user may just have put
// in (leaving out those this run finished with, and, after the first disk,
// those that waited at the prompts for the disk before), it is mounted and
// takes that drive. `wait` runs while the host is waited for, a short time
// at most, and returns false to wait no longer. 1 when a medium was
// mounted, 0 otherwise.
int MountWaitingMedium(int drive, bool (*wait)() = nullptr);
