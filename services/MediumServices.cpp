#include "services/MediumServices.h"

#include <cstdio>
#include <cstring>

#include "platform/disk/Media.h"
#include "services/CopyServices.h"

namespace {

char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

// The media seam counts drives from 0 for A:.
int DriveIndex(char letter) { return static_cast<int>(DriveNumber(letter)) - 1; }

// While a medium is mounted the window is served; once the user asked to
// stop, the mount is waited for no longer.
bool ServeWindowUnlessStopped() {
  PumpWaitingMessages();
  return g_runState != StopRequested;
}

}  // namespace

void BeginDiskRun() { MediaBeginRun(); }

void ReleaseFinishedDisk(char drive, const JobRecord& sources) {
  MediaNextDisk(DriveIndex(drive));
  const char* keep[kMaxDroppedFiles];
  std::size_t count = 0;
  for (WORD i = 0; i < sources.count && i < kMaxDroppedFiles; ++i) {
    if (UpperLetter(sources.paths[i][0]) == UpperLetter(drive)) return;
    keep[count++] = sources.paths[i];
  }
  // The medium is compared too, since another letter may reach it.
  ReleaseMedium(DriveIndex(drive), keep, count);
}

void ReleaseFinishedDisk(char drive, const char* destinationPattern) {
  MediaNextDisk(DriveIndex(drive));
  if (destinationPattern && UpperLetter(destinationPattern[0]) == UpperLetter(drive)) return;
  if (!destinationPattern || !destinationPattern[0]) {
    ReleaseMedium(DriveIndex(drive));
    return;
  }
  // The folder itself, without the pattern's last part.
  char folder[kMaxPathBytes + 16];
  std::snprintf(folder, sizeof folder, "%s", destinationPattern);
  // A folder at the drive's root keeps its backslash: C:\ itself.
  char* last = std::strrchr(folder, '\\');
  if (last && last > folder + 2)
    *last = '\0';
  else if (last)
    last[1] = '\0';
  const char* keep[1] = {folder};
  ReleaseMedium(DriveIndex(drive), keep, 1);
}

int AskForDisk(CWnd* mainWindow, char drive, const char* text) {
  return AskForDisk(mainWindow, drive, "Disk Info", text);
}

int AskForDisk(CWnd* mainWindow, char drive, const char* caption, const char* text) {
  const int answer = ShowBox(mainWindow, kQuestionBox, caption, text);
  if (answer == IDOK) MountWaitingMedium(DriveIndex(drive), &ServeWindowUnlessStopped);
  return answer;
}
