// Faults of the disk services, for tests, the scenario runner and the fuzz
// targets.
//
// The disk seam is the real file services rather than a second
// implementation: tests run the real streams on temporary folders (drives set
// with SetDriveOverride/SetDriveMedium, platform/disk/Drives.h) and inject here
// what a real medium cannot be made to do on demand. The faults act in the
// disk hook (platform/disk/DiskHook.h), where the services' bytes meet the
// file descriptor, so every buffering decision above it is under test. The
// first injection lays the hook over the host's side of the seam;
// ClearDiskFaults clears its faults, and from then on it passes every call
// on as it came.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Makes the medium fail at byte `offset` of a file, given by DOS path
// (X:\...) or absolute host path: a read that would reach that byte returns
// the bytes before it and sets the stream's error indicator, as a bad sector
// would. Holds for streams already open and opened later, until cleared.
// Returns 1, or 0 when the path cannot be resolved.
int InjectReadError(const char* path, std::uint64_t offset);

// What a refused write looks like to the caller.
constexpr int kWriteFaultNoRoom = 1;  // as EDQUOT: over a quota while free space still reads high
constexpr int kWriteFaultIo = 2;      // as EIO: the medium failed
constexpr int kWriteFaultTooBig = 3;  // as EFBIG: the largest file size reached

// Writes to files in `path` (a file, or a folder: every file directly in it;
// DOS path or absolute host path) are refused once the bytes they add there
// since the injection reach `afterBytes`: the write that crosses it places
// the bytes before that point and comes back short with the stream's error
// indicator set; later writes place nothing. Only bytes that grow a file
// count and are refused: a write over what a file already holds (a header
// written again in place) lands, as on a medium over its quota. Holds for
// streams open now and opened later, until cleared. Each kind is refused
// as the medium would refuse it (EDQUOT, EIO, EFBIG), so the
// services treat it as a real refusal: every kind but TooBig makes the medium
// count as full. While a write fault is held, the free space of the host
// filesystem under it reads as it did at the first measurement, so that tests
// do not depend on what the rest of the machine writes.
// Returns 1, or 0 when the path cannot be resolved or the kind is unknown.
int InjectWriteFault(const char* path, std::uint64_t afterBytes, int kind);

// The commit on close (fsync of the file and its folder) fails for files
// written in `path` (a file, or a folder: every file directly in it):
// dos::fclose returns nonzero. The bytes stay as written. Holds until
// cleared. Returns 1, or 0 when the path cannot be resolved.
int InjectCommitFailure(const char* path);

// Every filesystem reads as one that keeps no quotas, as FAT does (1), or as
// it is (0): files made anew then gather their writes, so that a refusal
// shows only once the gathered bytes are written out. Cleared by
// ClearDiskFaults.
void SetMediaKeepNoQuotas(int on);

// The host paths of the files committed since the last ClearDiskFaults, one
// entry each time a file was committed, in order.
const std::vector<std::string>& CommittedFiles();

// Removes every injected fault and the open observer, and forgets the
// commits made.
void ClearDiskFaults();

// Takes every hook a test laid over the seam off it again (one a test left
// there when it ended early among them), leaving the faults' own.
void ResetDiskSeam();

// Sets or clears the DOS read-only attribute of a file or folder (its owner
// write bit), by DOS or absolute host path, as a user would in the file
// manager. Returns 1, or 0 when the path cannot be resolved or changed.
int SetFileReadOnly(const char* path, int readOnly);

// Observes the disk services: called with the host path and the mode of
// every stream that opens, after it opened. Null (the default) observes
// nothing. The fuzz target checks with it which files a run reads.
using FileOpenObserver = void (*)(const char* hostPath, const char* mode);
void SetFileOpenObserver(FileOpenObserver observer);
