/*
 * Releases a finished medium unless its drive still holds the job's files or destination, and
 * mounts a waiting one once the user confirms the disk prompt.
 */
#include "services/MediumServices.h"

#include "platform/disk/Media.h"
#include "services/CopyServices.h"

namespace {

char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

// The media seam counts drives from 0 for A:.
int DriveIndex(char letter) { return static_cast<int>(DriveNumber(letter)) - 1; }

}  // namespace

void ReleaseFinishedDisk(char drive, const JobRecord& sources) {
  // The second bound keeps a count above 20 from reading past the paths array.
  for (WORD i = 0; i < sources.count && i < kMaxDroppedFiles; ++i)
    if (UpperLetter(sources.paths[i][0]) == UpperLetter(drive)) return;
  ReleaseMedium(DriveIndex(drive));
}

void ReleaseFinishedDisk(char drive, const char* destinationPattern) {
  // A null or empty pattern protects no drive.
  if (destinationPattern && UpperLetter(destinationPattern[0]) == UpperLetter(drive)) return;
  ReleaseMedium(DriveIndex(drive));
}

int AskForDisk(CWnd* mainWindow, char drive, const char* text) {
  const int answer = ShowBox(mainWindow, kQuestionBox, "Disk Info", text);
  // Any other answer mounts nothing, and the restore's DiskPrompt then ends the run.
  if (answer == IDOK) MountWaitingMedium(DriveIndex(drive));
  return answer;
}
