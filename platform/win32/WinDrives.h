// The Windows program's drive table: the system's letters and types, with a
// SUBST of the program's own laid over them (QUORVANE_DRIVES, as on Linux:
// LETTER=TYPE:FOLDER entries separated by ';', TYPE removable, fixed or
// remote, FOLDER a Windows path).
#pragma once

#include <cstdint>
#include <string>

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
