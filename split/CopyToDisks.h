// The split engine, over the record of a drop.
#pragma once

#include "platform/window/Win.h"
#include "services/JobRecord.h"

class CWnd;

// The highest chunk sequence and disk number a set may use. Disk 65535 would
// read as the end mark, and sequence 65536 would name QV_START.ZKV again.
constexpr DWORD kLastChunkSequence = 0xFFFF;
constexpr DWORD kLastDiskNumber = 0xFFFE;

// Writes the job's files onto a series of disks in the drive the user picks,
// from disk 1 and chunk sequence 0, with the program copy on disk 1.
void CopyToDisks(JobRecord& job, CWnd* mainWindow);
// CopyToDisks from another disk and chunk sequence. A run that starts at
// another chunk sequence makes no program copy; tests start near the set's
// limits with it.
void CopyToDisksFrom(JobRecord& job, CWnd* mainWindow, DWORD firstDisk, DWORD firstSequence);
