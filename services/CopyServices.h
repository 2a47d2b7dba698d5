// What the copy engines share: the run state, the status line, boxes and the
// beep, the message pump, the block size, the progress line, the end-of-chunk
// step and the busy timer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/window/Win.h"
#include "resources/resource.h"

class CWnd;

enum RunState : WORD { Idle = 0, Busy = 1, StopRequested = 2 };
// Written by the main window's cancel command inside the pump, read by the
// engines at their checkpoints; all on the one thread, so nothing is locked.
extern RunState g_runState;

// How the job of the last drop the program took ended, for its exit status:
// a script that starts it learns whether the copy went through.
enum JobEnd : WORD { NoJob = 0, JobCompleted = 1, JobNotCompleted = 2 };
// Set to JobNotCompleted when a drop is taken, to JobCompleted when a copy
// reaches its completion.
extern JobEnd g_lastJobEnd;

constexpr std::size_t kCopyBlockSize = 4096;
constexpr UINT kBusyTimerId = 1;
constexpr UINT kBusyTimerPeriod = 1000;

// Box kinds (flags for MessageBox).
constexpr UINT kNoticeBox = MB_ICONINFORMATION;                  // 0x40
constexpr UINT kQuestionBox = MB_OKCANCEL | MB_ICONINFORMATION;  // 0x41
constexpr UINT kErrorBox = MB_ICONSTOP;                          // 0x10
constexpr UINT kWarningBox = MB_OKCANCEL | MB_ICONSTOP;          // 0x11

// Sets the main window's status line (control 106).
void ShowStatus(CWnd* mainWindow, const char* text);

// A box owned by the main window; returns its answer.
int ShowBox(CWnd* mainWindow, UINT kind, const char* caption, const char* text);

// The plain beep, MessageBeep(0xFFFF).
void Beep();

// Lets every waiting message through and returns; never waits; drops a quit.
void PumpWaitingMessages();

// The progress line of one run: remembers the last text shown, and the
// numbers it was made from, so that a block whose line cannot differ costs
// no formatting.
constexpr std::size_t kProgressTextBytes = 256;
struct ProgressLine {
  char last[kProgressTextBytes] = {};
  bool made = false;  // the numbers below made `last`
  WORD disk = 0, fileNumber = 0, fileCount = 0;
  double shownPercent = 0;  // the whole percent in `last`
};
// Formats "Disk: %05u File: %03u of %03u (%3.0f)" into `text` (done is held
// so the percent never passes 100).
void FormatProgress(char text[kProgressTextBytes], WORD disk, WORD fileNumber, WORD fileCount,
                    std::uint64_t done, std::uint64_t size);
// Formats the line and shows it when it differs from the last one shown.
void ShowProgress(CWnd* mainWindow, ProgressLine& progress, WORD disk, WORD fileNumber,
                  WORD fileCount, std::uint64_t done, std::uint64_t size);

// The end-of-chunk step before the files are closed: "Updating Disk.. Please
// Wait.", the keyboard focus to the main window, one pump.
void EndOfChunkStep(CWnd* mainWindow);

// The ways out of a copy that the engines share, each with its texts. Each
// shows what the user sees on that way out; the caller sets the run state
// and closes its files as its way out needs.
extern const char kFatalCaption[];  // "Fatal Error"
// A stop seen before a block: "Closing Down.. Please Wait.".
void ShowClosingDown(CWnd* mainWindow);
// A source the medium fails to give: "Source Disk Problem." and the error
// box. A restore's box adds that the files finished so far are restored.
enum class ReadErrorBox { Copy, Restore };
void ShowSourceDiskProblem(CWnd* mainWindow, ReadErrorBox box);
// A destination that did not take the bytes or did not commit them:
// "Destination Disk Problem." and the error box.
void ShowDestinationDiskProblem(CWnd* mainWindow);
// The error box of a destination file that cannot be created (no beep).
void ShowCannotCreateDestination(CWnd* mainWindow);
// The run state after a failed open or create: Idle, unless a stop was
// requested, which stands.
void IdleUnlessStopped();

// The busy timer of the main window, around an engine; the task bar shows
// the job's progress from its start to its end.
void StartBusyTimer(CWnd* mainWindow);
void StopBusyTimer(CWnd* mainWindow);
