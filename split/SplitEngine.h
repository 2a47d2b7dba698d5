// The split engine's pieces beyond the operations of CCopyJob.
#pragma once

#include <cstdint>

#include "platform/Win.h"

class CCopyJob;
class CMainDialog;

// The highest chunk sequence and disk number a set may use. Disk 65535 would
// read as the end mark, and sequence 65536 would name QV_START.ZKV again.
constexpr DWORD kLastChunkSequence = 0xFFFF;
constexpr DWORD kLastDiskNumber = 0xFFFE;

// The set identifier of a run started at `calendarSeconds`: the classic C
// library generator (state = state * 214013 + 2531011, result bits 16 to 30)
// seeded with the low 16 bits of the time, drawn once. 0 to 32767, never
// 0xFFFF.
WORD DrawSetId(std::int64_t calendarSeconds);

// The engine of CCopyJob::CopyToDisks, which is this with disk 1 and chunk
// sequence 0. A run that starts at another chunk sequence makes no program
// copy; tests start near the set's limits with it.
void CopyToDisksFrom(CCopyJob& job, CMainDialog* mainWindow, DWORD firstDisk, DWORD firstSequence);
