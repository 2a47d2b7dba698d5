// The running program's own file, as a DOS path.
#pragma once

#include "platform/types/Types.h"

// Copies the DOS path of the running program (/proc/self/exe) into buffer,
// NUL-terminated, and returns its length; 0 when it has no DOS path (on no
// drive) or does not fit in `size` bytes with its NUL.
DWORD GetModuleFileName(char* buffer, DWORD size);

// Makes GetModuleFileName report `dosPath` instead (tests and scenarios give
// the program a path on their own drives); null goes back to the real one.
void SetModuleFileNameOverride(const char* dosPath);
