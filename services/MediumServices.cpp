#include "services/MediumServices.h"

#include "platform/disk/Media.h"
#include "services/CopyServices.h"

namespace {

char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

int DriveNumber(char letter) { return UpperLetter(letter) - 'A'; }

}  // namespace

void ReleaseFinishedDisk(char drive, const JobRecord& sources) {
  for (WORD i = 0; i < sources.count && i < kMaxDroppedFiles; ++i)
    if (UpperLetter(sources.paths[i][0]) == UpperLetter(drive)) return;
  ReleaseMedium(DriveNumber(drive));
}

void ReleaseFinishedDisk(char drive, const char* destinationPattern) {
  if (destinationPattern && UpperLetter(destinationPattern[0]) == UpperLetter(drive)) return;
  ReleaseMedium(DriveNumber(drive));
}

int AskForDisk(CWnd* mainWindow, char drive, const char* text) {
  const int answer = ShowBox(mainWindow, kQuestionBox, "Disk Info", text);
  if (answer == IDOK) MountWaitingMedium(DriveNumber(drive));
  return answer;
}
