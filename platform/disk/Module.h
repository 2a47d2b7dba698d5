// The running program's own file, as a DOS path.
#pragma once

#include "platform/types/Types.h"

// Copies the DOS path of the running program (/proc/self/exe) into buffer,
// NUL-terminated, and returns its length; 0 when it has no DOS path (on no
// drive) or does not fit in `size` bytes with its NUL. A disk hook
// (platform/disk/DiskHook.h) may give another.
DWORD GetModuleFileName(char* buffer, DWORD size);
