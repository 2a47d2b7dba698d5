// The main window's handler of dropped files: the busy guard, taking the
// paths into a job record, and the dispatch on the kind of drop.
#include "intake/DropHandler.h"

#include <cstdio>
#include <cstring>

#include "intake/CopyJob.h"
#include "platform/window/Drop.h"
#include "platform/window/Wnd.h"
#include "restore/RestoreFromDisks.h"
#include "services/CopyServices.h"
#include "split/CopyToDisks.h"

namespace {

constexpr UINT kQueryFileCount = 0xFFFF;
// Room given for one path when it is fetched.
constexpr UINT kPathRoom = kMaxPathBytes - 1;  // 254

// Every way out after the job was taken ends here, so that the busy guard is
// never left set and the drop is released exactly once.
void EndDrop(CCopyJob* job, HDROP drop) {
  delete job;
  g_pActiveJob = nullptr;
  DragFinish(drop);
}

void ShowNotice(CWnd* mainWindow, const char* caption, const char* text) {
  ShowBox(mainWindow, kNoticeBox, caption, text);
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

// Whether `name` is among the first `taken` paths of the job, ignoring ASCII
// case.
bool IsRepeat(const CCopyJob& job, WORD taken, const char* name) {
  for (WORD i = 0; i < taken; ++i) {
    const char* a = job.paths[i];
    const char* b = name;
    while (*a != '\0' && UpperAscii(*a) == UpperAscii(*b)) ++a, ++b;
    if (*a == '\0' && *b == '\0') return true;
  }
  return false;
}

}  // namespace

void HandleDrop(CWnd* mainWindow, HDROP drop) {
  // Drops arrive from inside an engine's pump too; the job at work is not
  // touched.
  if (g_pActiveJob != nullptr) {
    ShowNotice(mainWindow, "Busy Copying", "Busy working... please wait until complete.");
    DragFinish(drop);
    return;
  }

  CCopyJob* job = new CCopyJob;
  g_pActiveJob = job;

  // Compared before it is narrowed to the 16-bit count, so that a huge drop
  // cannot wrap round to an empty one.
  UINT dropped = DragQueryFile(drop, kQueryFileCount, nullptr, 0);
  if (dropped == 0) {
    EndDrop(job, drop);
    return;
  }
  // A name the drop repeats is taken once, compared as the drop names it and
  // ignoring case as DOS names do: a file split twice into one set would be
  // restored twice into one file. Repeats are left out before the count is
  // checked, so one distinct name more than fits is all that needs fetching.
  WORD taken = 0;
  bool tooMany = false;
  bool tooLong = false;
  char name[kMaxPathBytes];
  for (UINT i = 0; i < dropped; ++i) {
    name[0] = '\0';
    UINT length = DragQueryFile(drop, i, name, kPathRoom);
    // 255 or more does not fit the slot. A path of 254 would fit the slot
    // but not the room it is fetched with: it arrives cut short and could
    // name another file, so it is refused as well, and never taken for a
    // repeat.
    bool fits = length < kPathRoom;
    if (fits && IsRepeat(*job, taken, name)) continue;
    if (taken == kMaxDroppedFiles) {
      tooMany = true;
      break;
    }
    if (!fits) tooLong = true;
    std::snprintf(job->paths[taken], kMaxPathBytes, "%s", name);
    ++taken;
  }
  job->count = taken;
  // Whatever follows, a notice or a copy, the job is done only when a copy
  // says so.
  g_lastJobEnd = JobNotCompleted;
  if (tooMany) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Only the first %d files will be copied.\nPreferably do 1 large file at a "
                  "time..remember one bad disk can invalidate a whole batch.",
                  static_cast<int>(kMaxDroppedFiles));
    ShowNotice(mainWindow, "Exceeded Max File Capacity", text);
  }
  if (tooLong) {
    ShowNotice(mainWindow, "Path Too Long",
               "File Path exceeds MAX size...\nThe Files are too deep down in a directory "
               "structure.");
    EndDrop(job, drop);
    return;
  }

  DropKind kind = job->ClassifyDrop();
  switch (kind) {
    case RestoreSet:
      if (job->count == 1) {
        StartBusyTimer(mainWindow);
        RestoreFromDisks(*job, mainWindow);
        StopBusyTimer(mainWindow);
      } else {
        ShowNotice(mainWindow, "You're doing too much work",
                   "You selected many Quorvanes.\nPlease ONLY drag the 'QV_Start.ZKV' file onto "
                   "me.\nI'll do the rest... automatically.\n\nThank You.");
      }
      break;
    case PlainFiles:
      StartBusyTimer(mainWindow);
      CopyToDisks(*job, mainWindow);
      StopBusyTimer(mainWindow);
      break;
    case Mixed:
      ShowNotice(mainWindow, "Mixed Emotions",
                 "You cannot generate Quorvanes and Recover them at the SAME time.\nPlease select "
                 "files of one type or another.. NOT BOTH.\n\nThank You. ");
      break;
    case AccessDenied:
      ShowNotice(mainWindow, "Somethings Stopping Quorvane",
                 "File access denied... Possible Reasons:\n\nDisk not in drive... \nFile "
                 "Manager(Explorer) reflecting files incorrectly.. \n     Press F5 to update it.. "
                 "and try again.\nSelected a directory(folder).\nFile is in use by another "
                 "process. ");
      break;
    case NeedStartFile:
      ShowNotice(mainWindow, "To Recover.. just drag QV_Start.ZKV",
                 "To RECOVER Quorvanes....\nYou must drag 'QV_Start.ZKV' onto me.\n\nThank You.");
      break;
    default:
      ShowBox(mainWindow, kErrorBox, "Stumbled and fell on my Face",
              "Program Error.. Undefined Type Case.. Call Vo");
      break;
  }

  EndDrop(job, drop);
  // The user pressed Exit while the engine ran; now that no job is at work
  // the cancel command closes the application.
  if (g_runState == StopRequested) mainWindow->PostMessage(WM_COMMAND, IDCANCEL, 0);
}
