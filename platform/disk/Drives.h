// The drive table: which host folder each DOS drive letter stands for.
//
// The table is built from the host's mounts (/proc/self/mountinfo) and read
// again at every resolve, since removable media come and go:
//   A:, B:    removable (type 2), always present: a medium keeps its slot
//             for as long as it stays mounted, a newly mounted one takes the
//             first free slot (A: before B:), the media present at the first
//             build in mount-point order; an empty slot is a drive without a
//             medium.
//   C:        fixed (3), the root folder "/".
//   D: on     other real filesystems (3) by mount point, then network
//             filesystems (4) by mount point, then any further removable
//             media (2); no gaps. Pseudo and system filesystems get no letter.
//   the rest  no drive (1).
//
// An override, as a DOS SUBST would, replaces single letters. It comes from
// the environment variable QUORVANE_DRIVES at start-up; a disk hook
// (platform/disk/DiskHook.h) may lay drives of its own over both (the tests
// change and take out media that way). Its entries are
//   LETTER=TYPE:FOLDER[@CAPACITY]   separated by ';'
// TYPE is removable, fixed or remote; FOLDER an absolute host folder, or
// empty for a removable slot without a medium; CAPACITY in bytes makes the
// drive a virtual disk of that size: its free space is the capacity less the
// files in its root (where sets live), each rounded up to 512 bytes, and a
// write to a file in its root is cut short at the capacity. Malformed entries
// are reported on standard error and ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk/DriveTypes.h"
#include "platform/types/Types.h"

// What one build of the table leaves for the next: which mount holds each
// removable slot, and the medium number of every mount in the table.
struct DriveHistory {
  std::string slotMount[2];                                  // mount in A: and B:; empty: none
  std::vector<std::pair<std::string, std::uint64_t>> media;  // mount -> medium number
  // mount -> what its medium said of itself when its root was last opened
  std::vector<std::pair<std::string, std::string>> identities;
  // A mount point that takes A: or B: when it is mounted while that slot is
  // free, before the others; cleared once it is taken. Empty: none.
  std::string claimedPoint[2];
};

// Builds the table from the text of a mountinfo file alone: no mount is
// asked anything, so none that stalls can hold the build. Pure apart from
// lookup, and the medium numbers, which come from one counter for the whole program.
// With a history, media that were in A: or B: at the last build stay there
// and the history is brought up to date; without, as at start-up, with medium
// numbers left at 0.
void BuildDriveTable(const std::string& mountinfo, const MountLookup& lookup, DriveTable* table,
                     DriveHistory* history = nullptr);

// A medium number never given before.
std::uint64_t NewMediumNumber();

// Counts the times the mounts may have changed: a medium known to the table
// is asked who it is again once this moved.
std::uint64_t MountGeneration();

// The medium number of the medium whose root was just opened for drive
// `drive`, as `slot` had it from the table: where the medium tells another
// identity than its mount had the last time, it is another medium at the
// same mount (the kernel reuses mount ids) and gets a number of its own.
std::uint64_t MediumOfIdentity(int drive, const DriveSlot& slot, const std::string& identity);

// The table as the host's mounts give it now, built again from the mount
// list even where its text did not change.
void RebuildDriveTable();

// The mount point of the mount that holds host path `path`, as the last
// mount list gives it (by name, looking at no file); empty when none does.
std::string MountPointOf(const std::string& path);

// The current table: the host's mounts with the override laid over them.
void CurrentDriveTable(DriveTable* table);

// Makes the medium that is mounted, or about to be, at `mountPoint` take
// removable drive `drive` (0 = A, 1 = B) when that slot is free, rather than
// the first free slot. Returns 0 for another drive, or one the override
// decides.
int ClaimDriveSlot(int drive, const char* mountPoint);

// 1 when drive number `drive` (0 = A) follows the host's mounts, 0 when the
// override decides it.
int DriveFollowsMounts(int drive);

// Drive number 0 (A) to 25 (Z). Returns 1 and fills *slot when the letter is
// a drive (its root may still be empty: no medium), 0 for no drive.
int ResolveDrive(int drive, DriveSlot* slot);

// The folder of this machine that a drive entry of a list ("C:", either
// case) stands for now; empty when it names no drive or the drive holds no
// medium.
std::string DriveEntryFolder(const std::string& entry);

// Entries LETTER=TYPE:FOLDER[@CAPACITY] as QUORVANE_DRIVES has them, parsed:
// each well-formed entry sets its letter, with a new medium number where it
// names a folder. Returns 1 when every entry was well formed, 0 when some
// were reported on standard error and skipped.
struct DriveOverride {
  bool set[kDriveCount] = {};
  DriveSlot slot[kDriveCount];
};
int ParseDriveOverride(const char* entries, DriveOverride* out);

// Reads QUORVANE_DRIVES once and reports its malformed entries; later calls do
// nothing. It runs by itself at program start-up.
void LoadDriveOverrideFromEnvironment();
