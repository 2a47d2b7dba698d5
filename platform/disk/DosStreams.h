// Shared between the parts of the DOS file services.
#pragma once

#include <sys/stat.h>

#include "platform/disk/Dos.h"

struct Place;  // platform/disk/Beneath.h

// The stream over `fd`, a regular file opened by the caller with the access
// given, whose status is `st` and whose place is `place`; `created`: the
// open made the file. The stream owns the descriptor from here on, and
// holds the place's root while it is open.
dos::FILE* AdoptStream(int fd, const struct ::stat& st, Place* place, bool readable, bool writable,
                       bool append, bool created, const char* modeText);

// What the removal of the entry at `place`, whose status was `st`, changes:
// a virtual disk's count of its bytes, and the full mark of the medium.
void NoteRemoved(const Place& place, const struct ::stat& st);

// Lets an append-only stream gather its writes into large ones while its
// medium has room well beyond them (a restored file: a refusal at the
// write-out fails its later writes and its close, which end the run).
void GatherWrites(dos::FILE* stream);

// Closes the descriptors of read files kept for their next open: at a
// run's end.
void LetGoOfParkedFiles();

// The stream's file was written through an earlier stream whose commit it
// takes over: it is committed once this one is closed, written or not.
void OwesCommit(dos::FILE* stream);

// Writes out whatever streams gathered, before a look at a file or a medium,
// so that the look sees it.
void WriteOutEverything();
