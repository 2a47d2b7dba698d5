// Faults of the disk services, for tests and the scripted host.
//
// The disk seam is the real file services with these hooks, rather than a
// second implementation: tests run the real streams on temporary folders
// (drives set with SetDriveOverride/SetDriveMedium, platform/Drives.h) and
// inject here what a real medium cannot be made to do on demand.
#pragma once

#include <cstdint>

// Makes the medium fail at byte `offset` of a file, given by DOS path
// (X:\...) or absolute host path: a read that would reach that byte returns
// the bytes before it and sets the stream's error indicator, as a bad sector
// would. Holds for streams already open and opened later, until cleared.
// Returns 1, or 0 when the path cannot be resolved.
int InjectReadError(const char* path, std::uint64_t offset);

// Reserving room ahead of the data fails for files in `path` (a file, or a
// folder: every file directly in it; DOS path or absolute host path), as on a
// filesystem that cannot reserve: writes there go through one by one, except
// on a virtual disk, whose capacity holds the room. Holds until cleared.
// Returns 1, or 0 when the path cannot be resolved.
int RefuseSpaceReservation(const char* path);

// Removes every injected fault.
void ClearDiskFaults();

// Sets or clears the DOS read-only attribute of a file or folder (its owner
// write bit), by DOS or absolute host path, as a user would in the file
// manager. Returns 1, or 0 when the path cannot be resolved or changed.
int SetFileReadOnly(const char* path, int readOnly);

// Observes the disk services: called with the host path and the mode of
// every stream that opens, after it opened. Null (the default) observes
// nothing. The fuzz target checks with it which files a run reads.
using FileOpenObserver = void (*)(const char* hostPath, const char* mode);
void SetFileOpenObserver(FileOpenObserver observer);
