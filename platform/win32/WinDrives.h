// The Windows program's drive table: the system's letters and types, with a
// SUBST of the program's own laid over them (QUORVANE_DRIVES, as on Linux:
// LETTER=TYPE:FOLDER entries separated by ';', TYPE removable, fixed or
// remote, FOLDER a Windows path).
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>

// Replaces the override with `entries` (null or empty: none); 1 when every
// entry was well formed, 0 when some were skipped.
int SetWinDriveOverride(const char* entries);
// Puts the folder `folder` into drive `letter` as its medium, or empties the
// drive with null or "". A letter not overridden yet becomes removable.
int SetWinDriveMedium(char letter, const char* folder);
// Makes GetModuleFileName report `dosPath`; null: the real one again.
void SetWinModulePathOverride(const char* dosPath);

// The host path of a DOS path, below its drive's root, with the drive
// number (1 = A); false for a path that would leave its drive, a drive
// without a root, or a component no Windows name may hold.
bool DosToWinPath(const char* dos, std::wstring* host, unsigned* drive);
// The DOS path of a Windows path: the drive whose root is its longest
// prefix; false when it lies on none.
bool WinToDosPath(const std::wstring& host, std::string* dos);

// What the parts of the Win32 disk backend share (WinDrives.cpp, WinDos.cpp,
// WinDosStatus.cpp).
namespace windrives {

constexpr int kDrives = 26;

extern std::mutex g_lock;  // the tables below; the copy may pump while it runs

// A DOS path below its drive's root as a Windows path (its long form), the
// drive number (1 = A), and whether it names the root itself; false as for
// DosToWinPath.
bool Resolve(const char* dos, std::wstring* host, unsigned* drive, bool* isRoot = nullptr);

// The medium now in the drive: the volume and its root folder, as the
// system names them, turned into a number of this run.
std::uint64_t MediumOf(unsigned drive);

// A medium that refused a write reads no free space until the drive holds
// another, a file of someone else's is removed from it, or it reads more
// than at the first measurement after the refusal.
struct FullMark {
  std::uint64_t medium = 0;
  bool measured = false;
  std::uint64_t freeThen = 0;
};
extern FullMark g_full[kDrives + 1];                              // by drive number; under g_lock
extern std::set<std::pair<std::uint32_t, std::uint64_t>> g_made;  // files this run made

// Marks the medium in drive number `drive` full (a write was refused).
void MarkFull(unsigned drive, std::uint64_t medium);

}  // namespace windrives
