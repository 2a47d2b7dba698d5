// The scripted host: the transcript, answers and their actions, pumps and
// posted messages.
#include "support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/Drop.h"
#include "platform/window/Wnd.h"
#include "resources/resource.h"
#include "support/PickDialog.h"

namespace {

using Lines = std::vector<std::string>;

// A main window on template 102 whose Exit only counts.
class CTestMain : public CDialog {
 public:
  // Create builds the window at once, so the tests can send it input and messages without running
  // it modally.
  CTestMain() : CDialog(kMainDialogTemplate) { Create(kMainDialogTemplate); }
  CStatic status;
  int cancels = 0;
  int drops = 0;
  // The base OnCancel is not called, so a cancel leaves the window open and one test can cancel it
  // several times and read the count.
  void OnCancel() override { ++cancels; }
  // Reached through the message map, not as a virtual. DragFinish has to stay: it releases the
  // handle, and a test expects LiveDrops() to be back at 0 after the drop.
  void OnDropFiles(HDROP drop) {
    ++drops;
    DragFinish(drop);
  }

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kStatusLineId, status); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestMain, CDialog)
ON_WM_DROPFILES()
END_MESSAGE_MAP()

class ScriptedHostTest : public ::testing::Test {
 protected:
  // Keep host above main. Members are built in order and destroyed in reverse, so the host is
  // there before the window is created and until after it is gone. Only text set on the control
  // with this id is recorded as a status line.
  ScriptedHost host{kStatusLineId};
  CTestMain main;
};

TEST_F(ScriptedHostTest, RecordsEachKindOfEventAsOneLine) {
  // Answers are queued ahead and used in order: the four box answers go to the four message boxes,
  // the two dialog answers to the two DoModal calls.
  host.AnswerOk();
  host.AnswerCancel();
  host.AnswerOk();
  host.AnswerOk();
  host.AnswerDialog({step::SelectEntry(kDestDriveListId, "B:"), step::Click(IDOK)});
  host.AnswerDialog({step::Click(IDCANCEL)});

  main.status.SetWindowText("Updating Disk.. Please Wait.");
  main.GetDlgItem(kTopMostCheckId)->SetWindowText("not the status line");
  MessageBeep(0xFFFF);
  ::MessageBox(&main, "Please Insert Empty Disk 1 \nin Drive A \n", "Disk Info",
               MB_OKCANCEL | MB_ICONINFORMATION);
  ::MessageBox(&main, "Overwrite C:\\DATA\\new?", "Warning", MB_OKCANCEL | MB_ICONSTOP);
  ::MessageBox(&main, "Copy Complete", "Done", MB_ICONINFORMATION);
  ::MessageBox(&main, "Cant Create", "Fatal Error", MB_ICONSTOP);
  CPickDialog pick(&main, "A:", "B:");
  EXPECT_EQ(pick.DoModal(), IDOK);
  // "B:" is the second entry, so index 1. The selection can still be read after DoModal has
  // returned.
  EXPECT_EQ(pick.drives.GetCurSel(), 1);
  EXPECT_EQ(pick.DoModal(), IDCANCEL);
  main.SetFocus();
  // A child window is recorded by its control id, the main window as "main".
  main.GetDlgItem(2)->SetFocus();
  main.PostMessage(WM_COMMAND, IDCANCEL, 0);
  main.PostMessage(WM_TIMER, 1, 0);  // not the cancel: not recorded
  PostQuitMessage(0);
  PostQuitMessage(3);

  // The kind of box comes from its flags: OK/Cancel with the information icon is a question, with
  // the stop icon a warning; without a Cancel button the same icons make a notice and an error. An
  // exit code of 0 is left out of the quit line.
  EXPECT_EQ(host.Transcript(),
            (Lines{
                "status: Updating Disk.. Please Wait.",
                "beep",
                "box question \"Disk Info\": Please Insert Empty Disk 1 \\nin Drive A \\n -> OK",
                "box warning \"Warning\": Overwrite C:\\DATA\\\\new? -> Cancel",
                "box notice \"Done\": Copy Complete -> OK",
                "box error \"Fatal Error\": Cant Create -> OK",
                "dialog \"Destination Drive Selection\" -> OK",
                "dialog \"Destination Drive Selection\" -> Cancel",
                "focus: main",
                "focus: 2",
                "post: cancel",
                "quit",
                "quit 3",
            }));
  EXPECT_TRUE(host.Failures().empty());
  host.ClearTranscript();
  EXPECT_TRUE(host.Transcript().empty());
}

// A newline is written as backslash and n. A backslash is doubled only before an n, another
// backslash or a newline, so ordinary paths stay readable. Two backslashes before b become three:
// the first is doubled because a backslash follows it, the second stays single.
TEST(TranscriptTextTest, EscapingIsUnambiguous) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {"plain", "plain"},
      {"two\nlines", "two\\nlines"},
      {"C:\\DATA\\*.*", "C:\\DATA\\*.*"},
      {"C:\\new", "C:\\\\new"},
      {"a\\\\b", "a\\\\\\b"},
      {"end\\", "end\\"},
      {"slash\\\nbreak", "slash\\\\\\nbreak"},
      {"\\n literally", "\\\\n literally"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeTranscriptText(c.text), c.written) << c.text;
    EXPECT_EQ(UnescapeTranscriptText(c.written), c.text) << c.written;
  }
}

TEST_F(ScriptedHostTest, AnActionRunsWhenTheUserAnswersBeforeTheBoxReturns) {
  int medium = 0;
  // Chained actions run in the order given. The box's own line is recorded before they run, so
  // "status: inside" comes after it in the transcript.
  host.AnswerOk().Then([&] { medium = 2; }).Then([&] { main.status.SetWindowText("inside"); });
  int seen = -1;
  int answer = ::MessageBox(&main, "Insert disk 2", "Disk Info", MB_OKCANCEL | MB_ICONINFORMATION);
  seen = medium;
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(host.Transcript(),
            (Lines{"box question \"Disk Info\": Insert disk 2 -> OK", "status: inside"}));
}

TEST_F(ScriptedHostTest, TheOwnerTakesNoInputWhileItsBoxIsOpen) {
  // Starts as TRUE, so the later FALSE proves both that the action ran and that the click was
  // refused.
  BOOL clicked = TRUE;
  host.AnswerOk().Then([&] { clicked = host.Click(main, IDCANCEL); });
  ::MessageBox(&main, "text", "caption", MB_ICONINFORMATION);
  EXPECT_FALSE(clicked);
  EXPECT_EQ(main.cancels, 0);
  EXPECT_TRUE(host.Click(main, IDCANCEL));
  EXPECT_EQ(main.cancels, 1);
}

TEST_F(ScriptedHostTest, MissingOrMismatchedAnswersAreMarkedAndReported) {
  EXPECT_EQ(::MessageBox(&main, "Go on?", "Q", MB_OKCANCEL | MB_ICONINFORMATION), IDCANCEL);
  EXPECT_EQ(::MessageBox(&main, "Done", "N", MB_ICONINFORMATION), IDOK);  // no Cancel to give
  host.AnswerDialog({step::Click(IDCANCEL)});
  // The next answer in the queue is for a dialog, so the box does not consume it and falls back to
  // Cancel. That makes the third failure, after the two boxes that had no answer.
  EXPECT_EQ(::MessageBox(&main, "Go on?", "Q", MB_OKCANCEL | MB_ICONINFORMATION), IDCANCEL);
  EXPECT_EQ(host.PendingAnswers(), 1u);  // the dialog answer waits for its dialog
  EXPECT_EQ(host.Failures().size(), 3u);
  CPickDialog pick(&main, "A:", "B:");
  EXPECT_EQ(pick.DoModal(), IDCANCEL);
  EXPECT_EQ(host.PendingAnswers(), 0u);
  host.ClearTranscript();
  host.ClearFailures();
  host.AnswerCancel();  // where a dialog comes
  EXPECT_EQ(pick.DoModal(), IDCANCEL);
  EXPECT_EQ(host.PendingAnswers(), 1u);
  EXPECT_EQ(host.Transcript(),
            (Lines{"dialog \"Destination Drive Selection\" -> Cancel !unanswered"}));
  EXPECT_EQ(host.Failures().size(), 1u);
}

TEST_F(ScriptedHostTest, UnansweredBoxesAreRecordedAsSuch) {
  ::MessageBox(&main, "Go on?", "Q", MB_OKCANCEL | MB_ICONINFORMATION);
  EXPECT_EQ(host.Transcript(), (Lines{"box question \"Q\": Go on? -> Cancel !unanswered"}));
  EXPECT_EQ(host.Failures().size(), 1u);
}

TEST_F(ScriptedHostTest, RefusedStepsAreRecordedAndAnUnfinishedDialogIsCancelled) {
  // OK is disabled while no drive is selected, and "Z:" is not in the list, so both steps are
  // refused. A refusal does not stop the script: the last step still runs. The one failure counted
  // is for the dialog left open when the steps ran out.
  host.AnswerDialog(
      {step::Click(IDOK), step::SelectEntry(kDestDriveListId, "Z:"),
       step::Do([](CDialog& d) { EXPECT_FALSE(d.GetDlgItem(IDOK)->IsWindowEnabled()); })});
  CPickDialog pick(&main, "A:", "B:");
  EXPECT_EQ(pick.DoModal(), IDCANCEL);
  EXPECT_EQ(host.Transcript(),
            (Lines{"refused: click 1", "refused: select 1005 \"Z:\"",
                   "dialog \"Destination Drive Selection\" -> Cancel !unfinished"}));
  EXPECT_EQ(host.Failures().size(), 1u);
}

TEST_F(ScriptedHostTest, EscapeAndEnterEndAModalDialog) {
  host.AnswerDialog({step::Escape()});
  // The first Enter is refused because nothing is selected yet; selecting index 0 enables OK, and
  // the second Enter ends the dialog.
  host.AnswerDialog({step::Enter(), step::SelectIndex(kDestDriveListId, 0), step::Enter()});
  CPickDialog pick(&main, "A:", "B:");
  EXPECT_EQ(pick.DoModal(), IDCANCEL);
  EXPECT_EQ(pick.DoModal(), IDOK);
  EXPECT_EQ(host.Transcript(),
            (Lines{"dialog \"Destination Drive Selection\" -> Cancel", "refused: enter",
                   "dialog \"Destination Drive Selection\" -> OK"}));
}

TEST_F(ScriptedHostTest, PumpActionsRunOnTheirPumpAndPumpsDispatchPostedMessages) {
  // Pumps are counted from 1, so the first pump below runs no action.
  host.OnPump(2, [&] { host.Click(main, IDCANCEL); });
  // The drop is posted during the third pump and dispatched by that same pump, so drops is 1 as
  // soon as it returns.
  host.OnPump(3, [&] { host.DropFiles(main, {"C:\\A"}); });
  host.PumpWaitingMessages();
  EXPECT_EQ(main.cancels, 0);
  host.PumpWaitingMessages();
  EXPECT_EQ(main.cancels, 1);
  host.PumpWaitingMessages();
  EXPECT_EQ(main.drops, 1);
  EXPECT_EQ(host.PumpCount(), 3u);
  EXPECT_TRUE(host.Transcript().empty());  // pumps are not recorded
  EXPECT_EQ(LiveDrops(), 0);
}

TEST_F(ScriptedHostTest, ThePumpAppliesNoDialogKeysToTheMainWindow) {
  BOOL inPump = TRUE;
  host.OnPump(1, [&] { inPump = host.PressEscape(main); });
  host.PumpWaitingMessages();
  EXPECT_FALSE(inPump);
  EXPECT_EQ(main.cancels, 0);
  EXPECT_TRUE(host.PressEscape(main));  // the main loop does
  EXPECT_EQ(main.cancels, 1);
}

TEST_F(ScriptedHostTest, ThePumpDropsAQuitRequestAndTheMainLoopTakesIt) {
  // The queue holds cancel, quit, cancel. The pump dispatches the first, removes the quit and
  // stops, leaving one message for the next pump.
  main.PostMessage(WM_COMMAND, IDCANCEL, 0);
  PostQuitMessage(0);
  main.PostMessage(WM_COMMAND, IDCANCEL, 0);
  host.PumpWaitingMessages();
  EXPECT_EQ(main.cancels, 1);  // stopped at the quit request, which is gone
  EXPECT_FALSE(host.QuitTaken());
  EXPECT_EQ(host.PostedCount(), 1u);
  host.PumpWaitingMessages();
  EXPECT_EQ(main.cancels, 2);

  // The same order through the main loop: it takes the quit with its code 5 and stops there, so
  // cancels rises by one, not two.
  main.PostMessage(WM_COMMAND, IDCANCEL, 0);
  PostQuitMessage(5);
  main.PostMessage(WM_COMMAND, IDCANCEL, 0);
  host.RunPostedMessages();
  EXPECT_EQ(main.cancels, 3);
  EXPECT_TRUE(host.QuitTaken());
  EXPECT_EQ(host.ExitCode(), 5);
}

TEST_F(ScriptedHostTest, BoxesDispatchPostedMessagesButLeaveTheQuitRequest) {
  // Both messages are posted while the box is open. The box dispatches the cancel before it
  // returns but keeps the quit queued, and RunMessageLoop then returns its code, 0.
  host.AnswerOk().Then([&] {
    main.PostMessage(WM_COMMAND, IDCANCEL, 0);
    PostQuitMessage(0);
  });
  ::MessageBox(nullptr, "text", "caption", MB_ICONINFORMATION);
  EXPECT_EQ(main.cancels, 1);
  EXPECT_EQ(host.PostedCount(), 1u);
  EXPECT_EQ(host.RunMessageLoop(), 0);
}

TEST_F(ScriptedHostTest, AMainLoopWithoutQuitIsAFailure) {
  // With nothing queued the loop returns -1 instead of waiting, which differs from a normal exit
  // with 0.
  EXPECT_EQ(host.RunMessageLoop(), -1);
  EXPECT_EQ(host.Failures().size(), 1u);
}

TEST_F(ScriptedHostTest, MessagesForADestroyedWindowAreDroppedAndTheirDropsReleased) {
  {
    // Destroyed with a drop and a cancel still queued. OnDropFiles never runs for it, so the
    // handle has to be released when the messages are discarded. Two files in one drop are one
    // live handle.
    CTestMain other;
    host.DropFiles(other, {"C:\\A", "C:\\B"});
    other.PostMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(LiveDrops(), 1);
  }
  EXPECT_EQ(LiveDrops(), 0);
  EXPECT_EQ(host.PostedCount(), 0u);
}

TEST_F(ScriptedHostTest, TimersAreTrackedAndFireOnlyWhenAsked) {
  EXPECT_EQ(main.SetTimer(1, 1000, nullptr), 1u);
  EXPECT_TRUE(host.TimerRunning(main, 1));
  EXPECT_EQ(main.SetTimer(1, 500, nullptr), 1u);  // restarts the same timer
  EXPECT_EQ(host.RunningTimers(), 1u);
  EXPECT_TRUE(main.KillTimer(1));
  EXPECT_FALSE(main.KillTimer(1));
  EXPECT_FALSE(host.TimerRunning(main, 1));
  EXPECT_TRUE(host.Transcript().empty());
}

class CTicker : public CWnd {
 public:
  std::vector<UINT> ticks;
  void OnTimer(UINT id) { ticks.push_back(id); }

 protected:
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTicker, CWnd)
ON_WM_TIMER()
END_MESSAGE_MAP()

TEST_F(ScriptedHostTest, FiringTimersSendsWmTimerWithTheId) {
  CTicker ticker;
  ticker.SetTimer(1, 1000, nullptr);
  ticker.SetTimer(9, 1000, nullptr);
  // Fires each running timer once without waiting for its interval.
  host.FireTimers();
  EXPECT_EQ(ticker.ticks, (std::vector<UINT>{1, 9}));
}

TEST_F(ScriptedHostTest, WindowsAreLaidOutInDialogUnits) {
  RECT r;
  main.GetClientRect(&r);
  // The base units are 6 by 13 pixels; a dialog unit is a quarter of the width and an eighth of
  // the height. Results are rounded to the nearest pixel: 66.6 gives 67, where cutting off would
  // give 66, and 37.4 gives 37.
  EXPECT_EQ(r.right, 237);  // 158 units * 6 / 4
  EXPECT_EQ(r.bottom, 67);  // 41 units * 13 / 8 = 66.6
  main.status.GetWindowRect(&r);
  EXPECT_EQ(r.left, 9);  // 6 units
  EXPECT_EQ(r.top, 37);  // 23 units = 37.4
  // No test code has set this text; it comes with the dialog template.
  EXPECT_EQ(main.status.WindowText(), "Drop your QUORVANES on me.");
  EXPECT_TRUE(main.IsWindowVisible());
}

}  // namespace
