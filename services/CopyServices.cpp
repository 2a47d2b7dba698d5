#include "services/CopyServices.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/disk/Dos.h"
#include "platform/window/Wnd.h"
#include "services/JobRecord.h"
#include "services/ModulePath.h"

RunState g_runState = Idle;
JobEnd g_lastJobEnd = NoJob;
char g_szModulePath[kModulePathBytes] = {};

void ShowStatus(CWnd* mainWindow, const char* text) {
  mainWindow->SetDlgItemText(kStatusLineId, text);
}

int ShowBox(CWnd* mainWindow, UINT kind, const char* caption, const char* text) {
  return MessageBox(mainWindow, text, caption, kind);
}

void Beep() { MessageBeep(0xFFFF); }

void PumpWaitingMessages() { Host().PumpWaitingMessages(); }

unsigned DriveNumber(char driveLetter) {
  if (driveLetter >= 'a' && driveLetter <= 'z') driveLetter = static_cast<char>(driveLetter - 0x20);
  return static_cast<unsigned char>(driveLetter) - 0x40u;
}

int ProbeFreeSpace(JobRecord& job, char driveLetter) {
  job.free = 0;
  DWORD bytes = 0;
  // The layer holds sizes above 4 GiB at 0xFFFFFFFF, so a large medium never
  // wraps round to look full.
  if (!dos::getdiskfree(DriveNumber(driveLetter), &bytes)) return 0;
  job.free = bytes;
  return 1;
}

namespace {

// The + 1 lets an empty file show 0; a file that grew after the drop could
// pass 100, which the line never shows.
double ProgressPercent(std::uint64_t done, std::uint64_t size) {
  double percent = static_cast<double>(done) / (static_cast<double>(size) + 1.0) * 100.0;
  return percent > 100.0 ? 100.0 : percent;
}

void FormatPercent(char text[kProgressTextBytes], WORD disk, WORD fileNumber, WORD fileCount,
                   double percent) {
  std::snprintf(text, kProgressTextBytes, "Disk: %05u File: %03u of %03u (%3.0f)",
                static_cast<unsigned>(disk), static_cast<unsigned>(fileNumber),
                static_cast<unsigned>(fileCount), percent);
}

}  // namespace

void FormatProgress(char text[kProgressTextBytes], WORD disk, WORD fileNumber, WORD fileCount,
                    std::uint64_t done, std::uint64_t size) {
  FormatPercent(text, disk, fileNumber, fileCount, ProgressPercent(done, size));
}

void ShowProgress(CWnd* mainWindow, ProgressLine& progress, WORD disk, WORD fileNumber,
                  WORD fileCount, std::uint64_t done, std::uint64_t size) {
  const double percent = ProgressPercent(done, size);
  // The same numbers and a percent that rounds to the same whole number give
  // the text shown last; formatting it after every block would cost as much
  // as a good part of the block's copy. A percent exactly halfway is left to
  // the formatter's own rounding.
  if (progress.made && disk == progress.disk && fileNumber == progress.fileNumber &&
      fileCount == progress.fileCount && percent - std::floor(percent) != 0.5 &&
      std::round(percent) == progress.shownPercent)
    return;
  char text[kProgressTextBytes];
  FormatPercent(text, disk, fileNumber, fileCount, percent);
  progress.made = true;
  progress.disk = disk;
  progress.fileNumber = fileNumber;
  progress.fileCount = fileCount;
  // The whole number the text shows, read back from it: "(%3.0f)" ends it.
  const char* open = std::strrchr(text, '(');
  progress.shownPercent = open ? std::strtod(open + 1, nullptr) : -1;
  // Only a changed text is shown, so a long copy does not redraw the same line
  // after every block.
  if (std::strcmp(text, progress.last) == 0) return;
  ShowStatus(mainWindow, text);
  std::memcpy(progress.last, text, kProgressTextBytes);
  // The whole job's progress, for the task bar: the files before this one
  // and the share of this one.
  if (fileCount > 0) {
    double share = (fileNumber > 0 ? fileNumber - 1 : 0) + percent / 100.0;
    SetTaskProgress(mainWindow, static_cast<int>(share * 1000.0 / fileCount));
  }
}

void EndOfChunkStep(CWnd* mainWindow) {
  ShowStatus(mainWindow, "Updating Disk.. Please Wait.");
  mainWindow->SetFocus();
  PumpWaitingMessages();
}

const char kFatalCaption[] = "Fatal Error";

void ShowClosingDown(CWnd* mainWindow) { ShowStatus(mainWindow, "Closing Down.. Please Wait."); }

void ShowSourceDiskProblem(CWnd* mainWindow, ReadErrorBox box) {
  ShowStatus(mainWindow, "Source Disk Problem.");
  ShowBox(mainWindow, kErrorBox, kFatalCaption,
          box == ReadErrorBox::Restore ? "Error Reading Source File... Disk may be faulty.\n\n"
                                         "Files already FULLY recovered have been restored."
                                       : "Error Reading Source File... Disk may be faulty.");
}

void ShowDestinationDiskProblem(CWnd* mainWindow) {
  ShowStatus(mainWindow, "Destination Disk Problem.");
  ShowBox(mainWindow, kErrorBox, kFatalCaption, "Error Writing File... Disk may be faulty.");
}

void ShowCannotCreateDestination(CWnd* mainWindow) {
  ShowBox(mainWindow, kErrorBox, kFatalCaption, "Cant Create Destination file.");
}

void IdleUnlessStopped() {
  if (g_runState != StopRequested) g_runState = Idle;
}

void StartBusyTimer(CWnd* mainWindow) {
  mainWindow->SetTimer(kBusyTimerId, kBusyTimerPeriod, nullptr);
  SetTaskProgress(mainWindow, 0);
}

void StopBusyTimer(CWnd* mainWindow) {
  mainWindow->KillTimer(kBusyTimerId);
  SetTaskProgress(mainWindow, -1);
}
