// The running program's own file, as a DOS path.
#pragma once

#include <string>

#include "platform/types/Types.h"

namespace dos {
struct Stat;
}
struct stat;

// Copies the DOS path of the running program (ProgramHostPath) into buffer,
// NUL-terminated, and returns its length; 0 when it has no DOS path (on no
// drive) or does not fit in `size` bytes with its NUL. A disk hook
// (platform/disk/DiskHook.h) may give another.
DWORD GetModuleFileName(char* buffer, DWORD size);

// The program runs from a copy of its file in memory; `hostPath` is the file
// it was started as, which the module path names from then on.
void SetStartedProgramFile(const std::string& hostPath);
// The host path of the program's file: the one it was started as, else
// where /proc/self/exe leads; empty when neither is known.
std::string ProgramHostPath();

// The program copy on a disk is the program that runs, not whatever lies at
// its start path by the time of the copy: for `dosPath` equal to the module
// path (one a disk hook gives names a file of the hook's, and is not taken
// here), a read-only descriptor of the running image (/proc/self/exe, the
// copy in memory where the program runs from one) and its status; -1 for any
// other path, or where the image cannot be opened.
int OpenRunningImage(const char* dosPath, struct ::stat* status);
// The same for the file status of dos::stat: 1 and the image's, or 0 for
// any other path.
int StatRunningImage(const char* dosPath, dos::Stat* status);
