#include "services/CopyServices.h"

#include "intake/CopyJob.h"
#include "platform/Dos.h"
#include "platform/Wnd.h"

#include <cstdio>
#include <cstring>

RunState g_runState = Idle;

void ShowStatus(CWnd* mainWindow, const char* text) { mainWindow->SetDlgItemText(kStatusLineId, text); }

int ShowBox(CWnd* mainWindow, UINT kind, const char* caption, const char* text) {
  return MessageBox(mainWindow, text, caption, kind);
}

void Beep() { MessageBeep(0xFFFF); }

void PumpWaitingMessages() { Host().PumpWaitingMessages(); }

void CCopyJob::PumpWaitingMessages() { ::PumpWaitingMessages(); }

int CCopyJob::ProbeFreeSpace(char driveLetter) {
  free = 0;
  if (driveLetter >= 'a' && driveLetter <= 'z') driveLetter = static_cast<char>(driveLetter - 0x20);
  unsigned drive = static_cast<unsigned char>(driveLetter) - 0x40u;
  DWORD bytes = 0;
  // The layer holds sizes above 4 GiB at 0xFFFFFFFF, so a large medium never
  // wraps round to look full.
  if (!dos::getdiskfree(drive, &bytes)) return 0;
  free = bytes;
  return 1;
}

void FormatProgress(char text[kProgressTextBytes], WORD disk, WORD fileNumber, WORD fileCount,
                    std::uint64_t done, std::uint64_t size) {
  // The + 1 lets an empty file show 0; a file that grew after the drop could
  // pass 100, which the line never shows.
  double percent = static_cast<double>(done) / (static_cast<double>(size) + 1.0) * 100.0;
  if (percent > 100.0) percent = 100.0;
  std::snprintf(text, kProgressTextBytes, "Disk: %05u File: %03u of %03u (%3.0f)",
                static_cast<unsigned>(disk), static_cast<unsigned>(fileNumber),
                static_cast<unsigned>(fileCount), percent);
}

void ShowProgress(CWnd* mainWindow, ProgressLine& progress, WORD disk, WORD fileNumber,
                  WORD fileCount, std::uint64_t done, std::uint64_t size) {
  char text[kProgressTextBytes];
  FormatProgress(text, disk, fileNumber, fileCount, done, size);
  // Only a changed text is shown, so a long copy does not redraw the same line
  // after every block.
  if (std::strcmp(text, progress.last) == 0) return;
  ShowStatus(mainWindow, text);
  std::memcpy(progress.last, text, kProgressTextBytes);
}

void EndOfChunkStep(CWnd* mainWindow) {
  ShowStatus(mainWindow, "Updating Disk.. Please Wait.");
  mainWindow->SetFocus();
  PumpWaitingMessages();
}

void StartBusyTimer(CWnd* mainWindow) { mainWindow->SetTimer(kBusyTimerId, kBusyTimerPeriod, nullptr); }

void StopBusyTimer(CWnd* mainWindow) { mainWindow->KillTimer(kBusyTimerId); }
