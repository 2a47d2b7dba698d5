// Shared between the parts of the DOS file services.
#pragma once

#include <sys/stat.h>

#include "platform/disk/Dos.h"
#include "platform/disk/Paths.h"

// Writes out the bytes that open streams hold gathered, so that the files on
// the medium are as long as the streams reported. Called before anything
// looks at files' sizes.
void SettleStreams();

// The stream over `fd`, a regular file opened by the caller with the access
// given, whose status is `st` and whose place is `resolved`. The stream owns
// the descriptor from here on.
dos::FILE* AdoptStream(int fd, const struct ::stat& st, const ResolvedPath& resolved, bool readable,
                       bool writable, bool append, const char* modeText);

// What a removal through these services changes: a virtual disk's count of
// its bytes, and the full mark of the medium.
void NoteRemoved(const DriveSlot& slot);
