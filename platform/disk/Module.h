// The running program's own file, as a DOS path.
#pragma once

#include <string>

#include "platform/types/Types.h"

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
