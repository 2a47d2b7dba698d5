// The disks the engines ask for, as the engines speak of them: a medium the
// run has finished with goes away, and a medium the user says is in the
// drive is taken in. Neither shows anything of its own.
#pragma once

#include "platform/window/Win.h"
#include "services/JobRecord.h"

class CWnd;

// A run that asks for disks begins: no disk is finished with yet, and its
// first prompt may take a medium that waited before the run began.
void BeginDiskRun();

// The split has finished with the disk in drive `drive` (a letter, either
// case): its files there are closed and committed. The medium goes away
// safely (platform/disk/Media.h), unless one of the job's files lies on
// that medium, by whatever drive letter, since the split still reads them.
// Either form also tells the media service that the run goes on to its
// next disk.
void ReleaseFinishedDisk(char drive, const JobRecord& sources);

// The restore has finished with the disk in drive `drive`: the medium goes
// away safely, unless the destination folder (`destinationPattern`, a DOS
// path) lies on that medium, by whatever drive letter, since the restore
// still writes there.
void ReleaseFinishedDisk(char drive, const char* destinationPattern);

// The "Disk Info" box that asks for a disk in drive `drive`, with OK and
// Cancel; returns the answer. On OK a medium that waits unmounted may be
// mounted into an empty drive (platform/disk/Media.h) before the caller
// looks at the drive.
int AskForDisk(CWnd* mainWindow, char drive, const char* text);
// The same with another caption.
int AskForDisk(CWnd* mainWindow, char drive, const char* caption, const char* text);
