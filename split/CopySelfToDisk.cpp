// The copy of the running program onto disk 1, so that a set can be restored
// on a machine that does not have the program.
#include "split/CopySelfToDisk.h"

#include <cstdio>

#include "format/ChunkHeader.h"
#include "platform/disk/Dos.h"
#include "platform/disk/DosExec.h"
#include "services/CopyServices.h"
#include "services/MediumServices.h"
#include "services/ModulePath.h"
#include "split/DroppedFiles.h"

namespace {

char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

void CannotFindMyself(CWnd* mainWindow) {
  Beep();
  ShowBox(mainWindow, kErrorBox, "Cannot Find Myself",
          "Quorvane may have been started from a removable disk and that disk was removed.");
}

}  // namespace

int CopySelfToDisk(JobRecord& job, char driveLetter, CWnd* mainWindow) {
  char target[16];
  std::snprintf(target, sizeof target, "%c:\\Quorvane.EXE", driveLetter);

  // Running from the destination drive: the program is on the disk already.
  if (UpperLetter(g_szModulePath[0]) == UpperLetter(driveLetter)) return 1;

  dos::Stat status;
  if (dos::stat(g_szModulePath, &status) != 0) {
    CannotFindMyself(mainWindow);
    return 0;
  }
  const std::uint64_t needed = status.size + kMinFreeBytes;

  for (;;) {
    ProbeFreeSpace(job, driveLetter);  // a failed probe leaves free at 0: not enough
    if (job.free >= needed) break;
    Beep();
    char text[128];
    std::snprintf(text, sizeof text,
                  "Not enough space on this disk.\nNeed at least %lu bytes.\n\nTRY A NEW DISK ?",
                  static_cast<unsigned long>(needed));
    // The disk too small goes away, and OK may mount the new one.
    ReleaseFinishedDisk(driveLetter, job);
    if (AskForDisk(mainWindow, driveLetter, "Need More Space", text) != IDOK) return 0;
  }

  // Read access is all the copy needs; the host refuses write access to the
  // file of a running program, and an installed program is not the user's.
  dos::File program(g_szModulePath, "rb");
  if (!program) {
    CannotFindMyself(mainWindow);
    return 0;
  }
  // A target that is one of the dropped files would be emptied by the copy.
  dos::FileId sources[kMaxDroppedFiles];
  const std::size_t sourceCount = DroppedFileIds(job, sources);
  dos::FileId targetId;
  if (dos::file_identity(target, &targetId) == 0)
    for (std::size_t i = 0; i < sourceCount; ++i)
      if (sources[i] == targetId) {
        program.Close();
        Beep();
        ShowCannotCreateDestination(mainWindow);
        return 0;
      }
  dos::File copy;
  if (!copy.OpenApart(target, "w+b", sources, sourceCount)) {
    program.Close();
    ShowBox(mainWindow, kErrorBox, kFatalCaption, "Cant open Destination.");
    return 0;
  }

  ShowStatus(mainWindow, "Copying Quorvane.EXE");
  dos::fseek(program, 0, dos::kSeekSet);
  BYTE buffer[kCopyBlockSize];
  bool ended = false;
  while (!ended) {
    if (g_runState == StopRequested) {
      ShowClosingDown(mainWindow);
      return 0;
    }
    const std::size_t got = dos::fread(buffer, 1, kCopyBlockSize, program);
    if (dos::ferror(program)) {
      ShowSourceDiskProblem(mainWindow, ReadErrorBox::Copy);
      return 0;
    }
    ended = got < kCopyBlockSize;
    // A full disk shows as a short count; a program copy cut short is no copy.
    if (dos::fwrite(buffer, 1, got, copy) != got || dos::ferror(copy)) {
      ShowDestinationDiskProblem(mainWindow);
      return 0;
    }
    ::PumpWaitingMessages();
  }

  program.Close();
  // A copy that was not committed may not be on the disk at all; it is the
  // only file on the disk yet, so the disk is committed with it.
  if (copy.Close() != 0 || dos::commit(DriveNumber(driveLetter)) != 0) {
    ShowDestinationDiskProblem(mainWindow);
    return 0;
  }
  // So that it can be started from the disk. A medium that keeps no
  // permissions (FAT: the mount decides) leaves the copy as it is.
  dos::make_executable(target);
  return 1;
}
