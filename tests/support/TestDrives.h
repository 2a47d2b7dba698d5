// Drives and a program path of the tests' own, laid over the host's through
// the disk hook (platform/disk/DiskHook.h), as a DOS SUBST would: the tests
// change and take out media with them, and hide the machine's own mounts.
#pragma once

// Replaces the whole override, the environment's included, with the entries
// of `entries` (LETTER=TYPE:FOLDER[@CAPACITY] separated by ';'; null or
// empty: no override). Returns 1 when every entry was well formed, 0 when
// some were reported and skipped. A letter that keeps its type, folder and
// capacity keeps the medium it held.
int SetDriveOverride(const char* entries);

// Puts the medium `folder` into drive `letter` (A-Z, either case), or takes
// the medium out with null or "". A letter not yet overridden keeps its
// current type; one that was no drive becomes removable. A virtual disk keeps
// its capacity. Returns 1, or 0 for a bad letter or a folder that is not an
// absolute path.
int SetDriveMedium(char letter, const char* folder);

// Makes the host's table come from this mountinfo text, with no device
// removable and every mount point a folder, so that tests do not see the real
// machine's mounts; null goes back to /proc/self/mountinfo.
void SetMountInfoSource(const char* mountinfo);

// Makes the mounts below `folder` (absolute) count as removable media, as
// those below /media do; null or "" for none.
void SetMediaFolder(const char* folder);

// Makes GetModuleFileName report `dosPath` instead (tests and scenarios give
// the program a path on their own drives); null goes back to the real one.
void SetModuleFileNameOverride(const char* dosPath);
