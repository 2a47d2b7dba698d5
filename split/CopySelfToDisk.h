// The copy of the running program onto disk 1 of a set.
#pragma once

#include "services/JobRecord.h"

class CWnd;

// Copies the running program to "X:\Quorvane.EXE" on the drive; 1 when it is
// there (or the program runs from that drive), 0 when the split must not go
// on. Leaves job.free at the drive's last probed free space. A target that
// is one of the dropped files is a copy that cannot be created.
int CopySelfToDisk(JobRecord& job, char driveLetter, CWnd* mainWindow);
