// The main window under the scripted host: start-up, placement, "Always On
// Top", the close protocol, the animated icon and About.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/App.h"
#include "app/MainDialog.h"
#include "dialogs/DestinationDialog.h"
#include "intake/CopyJob.h"
#include "platform/disk/Module.h"
#include "services/CopyServices.h"
#include "support/FreshState.h"
#include "support/ScriptedHost.h"
#include "support/TestDrives.h"

namespace {

using Lines = std::vector<std::string>;

// Each test starts with reset program state and a new main window in the global g_pMainDialog. The
// host is a member, so it exists before SetUp creates the window and outlives the deletion in
// TearDown. A test may close or replace the window, as long as g_pMainDialog is then null or
// points to a live one.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::ResetProgramState();
    g_bPromptEachFile = 1;  // the constructor clears it
    g_pMainDialog = new CMainDialog;
    // Whatever creating the window wrote is dropped, so a test compares only what it caused
    // itself.
    host.ClearTranscript();
  }
  void TearDown() override {
    // The pointer is null when the test has closed the window, and deleting null does nothing.
    delete g_pMainDialog;
    qvtest::ResetProgramState();
  }
  CMainDialog& Main() { return *g_pMainDialog; }

  ScriptedHost host{kStatusLineId};
};

TEST_F(MainWindowTest, StartsPlacedTopmostWithTheBoxChecked) {
  EXPECT_EQ(g_bPromptEachFile, 0);
  EXPECT_EQ(Main().frame, 0);
  // The four frames are the icon resources 3 to 6, in that order.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(IconResourceId(Main().frameIcons[i]), static_cast<UINT>(3 + i));

  // Bound to the template's controls, not to copies of them.
  EXPECT_EQ(Main().GetDlgItem(106), &Main().statusLine);
  // The addresses are compared, so a member that merely had the same text or state as the control
  // would not pass.
  EXPECT_EQ(Main().GetDlgItem(300), &Main().topMostCheck);
  EXPECT_EQ(Main().statusLine.WindowText(), "Drop your QUORVANES on me.");

  RECT r;
  Main().GetWindowRect(&r);
  int width = r.right - r.left;
  EXPECT_GT(width, 0);
  // The right edge belongs at seven eighths of the width, 1024 * 7 / 8 = 896. The window's own
  // width is measured because it is not fixed here.
  EXPECT_EQ(r.left, 896 - width);  // the scripted screen is 1024 x 768
  // The top is at two thirds of the height: 768 * 2 / 3 = 512.
  EXPECT_EQ(r.top, 512);

  EXPECT_EQ(Main().topMost, 1);
  EXPECT_TRUE(Main().IsTopMost());
  EXPECT_EQ(Main().topMostCheck.GetCheck(), BST_CHECKED);
  EXPECT_TRUE(Main().IsWindowVisible());
}

TEST_F(MainWindowTest, PlacedOnTheScreenItFinds) {
  delete g_pMainDialog;
  // The size must be set before the window is created, since the constructor does the placing. For
  // 640 x 480 the right edge is 640 * 7 / 8 = 560 and the top 480 * 2 / 3 = 320.
  host.SetScreenSize(640, 480);
  g_pMainDialog = new CMainDialog;
  RECT r;
  Main().GetWindowRect(&r);
  EXPECT_EQ(r.left, 560 - (r.right - r.left));
  EXPECT_EQ(r.top, 320);
}

// The setting is held in three places: the topMost member, the window itself and the check mark.
// The window starts topmost, so the first click clears all three and the second sets them again.
TEST_F(MainWindowTest, AlwaysOnTopTogglesTheWindowAndTheMarkTogether) {
  ASSERT_TRUE(host.Click(Main(), kTopMostCheckId));
  EXPECT_EQ(Main().topMost, 0);
  EXPECT_FALSE(Main().IsTopMost());
  EXPECT_EQ(Main().topMostCheck.GetCheck(), BST_UNCHECKED);

  ASSERT_TRUE(host.Click(Main(), kTopMostCheckId));
  EXPECT_EQ(Main().topMost, 1);
  EXPECT_TRUE(Main().IsTopMost());
  EXPECT_EQ(Main().topMostCheck.GetCheck(), BST_CHECKED);
}

// How the cancel command reaches the window.
enum class Source { Exit, Escape, CloseBox, PostedCancel };

// One row of the close table: the state before, the way the cancel arrives, and what must be left
// once the posted messages have run.
struct CloseCase {
  const char* name;
  RunState state;
  // When true, g_pActiveJob points to a job while the cancel arrives.
  bool dropBeingHandled;
  Source source;
  bool ends;  // the window is destroyed and the quit message taken
  RunState stateAfter;
  Lines transcript;
};

// A cancel ends the program only when no job is active, even if the state is still StopRequested.
// With an active job the window stays: Busy turns into StopRequested, while Idle and StopRequested
// remain as they are. The close box does not act at once but posts a cancel, which is why its
// transcripts begin with "post: cancel".
TEST(MainWindowClose, CloseProtocol) {
  const CloseCase cases[] = {
      {"idle Exit", Idle, false, Source::Exit, true, Idle, {"quit"}},
      {"idle Escape", Idle, false, Source::Escape, true, Idle, {"quit"}},
      {"idle close box", Idle, false, Source::CloseBox, true, Idle, {"post: cancel", "quit"}},
      {"Exit while an engine runs", Busy, true, Source::Exit, false, StopRequested, {}},
      {"close box while an engine runs",
       Busy,
       true,
       Source::CloseBox,
       false,
       StopRequested,
       {"post: cancel"}},
      {"second Exit after a stop request",
       StopRequested,
       true,
       Source::Exit,
       false,
       StopRequested,
       {}},
      {"close while the drop handler is at work",
       Idle,
       true,
       Source::CloseBox,
       false,
       Idle,
       {"post: cancel"}},
      {"posted cancel after a stopped engine",
       StopRequested,
       false,
       Source::PostedCancel,
       true,
       StopRequested,
       {"post: cancel", "quit"}},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHost fresh{kStatusLineId};  // a clean queue and transcript for each case
    qvtest::ResetProgramState();
    g_pMainDialog = new CMainDialog;
    fresh.ClearTranscript();
    CCopyJob job;
    // The state is set after the reset and the window's creation, so the case begins with exactly
    // these values.
    g_runState = c.state;
    if (c.dropBeingHandled) g_pActiveJob = &job;

    // g_pMainDialog becomes null when the window ends, so the old address is kept to tell whether
    // the same window is still there.
    CMainDialog* main = g_pMainDialog;
    switch (c.source) {
      case Source::Exit:
        EXPECT_TRUE(fresh.Click(*main, IDCANCEL));
        break;
      case Source::Escape:
        EXPECT_TRUE(fresh.PressEscape(*main));
        break;
      case Source::CloseBox:
        EXPECT_TRUE(main->PressClose());
        break;
      case Source::PostedCancel:
        // This leaves the command in the queue without a click or a close, and only the message
        // loop below delivers it.
        main->PostMessage(WM_COMMAND, IDCANCEL, 0);
        break;
    }
    // The main loop takes what was posted meanwhile.
    fresh.RunPostedMessages();

    EXPECT_EQ(fresh.Transcript(), c.transcript);
    EXPECT_EQ(g_runState, c.stateAfter);
    if (c.ends) {
      EXPECT_EQ(g_pMainDialog, nullptr);
      EXPECT_TRUE(fresh.QuitTaken());
      EXPECT_EQ(fresh.ExitCode(), 0);
    } else {
      ASSERT_EQ(g_pMainDialog, main);
      EXPECT_TRUE(main->IsWindowVisible());
      EXPECT_FALSE(fresh.QuitTaken());
    }
    // The job is a local of this loop pass, so the global must let go of it before it is
    // destroyed.
    g_pActiveJob = nullptr;
    delete g_pMainDialog;
    qvtest::ResetProgramState();
  }
}

// Inside an engine's pump: the mouse still works, the dialog keys do not.
TEST_F(MainWindowTest, WhileAnEngineRunsEscapeDoesNothingButTheMouseWorks) {
  CCopyJob job;
  g_pActiveJob = &job;
  g_runState = Busy;
  CQuorvaneApp app;
  app.m_pMainWnd = &Main();

  // The callbacks are numbered in step with this test's PumpWaitingMessages calls, so each input
  // arrives inside a pump, as it would while an engine is working.
  host.OnPump(1, [&] { EXPECT_FALSE(host.PressEscape(Main())); });
  PumpWaitingMessages();
  // An Escape that got through as a cancel would have changed Busy to StopRequested.
  EXPECT_EQ(g_runState, Busy);

  host.OnPump(2, [&] { EXPECT_TRUE(host.Click(Main(), kTopMostCheckId)); });
  PumpWaitingMessages();
  EXPECT_FALSE(Main().IsTopMost());

  // The answer is queued before the click, because the About box is modal and runs inside the
  // click.
  host.AnswerDialog({step::Click(IDOK)});
  host.OnPump(3, [&] { EXPECT_TRUE(host.Click(Main(), ID_APP_ABOUT)); });
  PumpWaitingMessages();

  host.OnPump(4, [&] { EXPECT_TRUE(host.Click(Main(), IDCANCEL)); });
  PumpWaitingMessages();
  EXPECT_EQ(g_runState, StopRequested);
  EXPECT_EQ(g_pMainDialog, &Main());

  // The cancel click leaves no "quit" here: with a job active it only asks for a stop.
  EXPECT_EQ(host.Transcript(), (Lines{"dialog \"About Quorvane\" -> OK"}));
  EXPECT_TRUE(host.Failures().empty());
}

TEST_F(MainWindowTest, MinimisedWindowStepsThroughTheFourFrames) {
  // Not minimised: a paint, a timer tick or a move draws nothing.
  Main().SendMessage(WM_PAINT);
  Main().SendMessage(WM_TIMER, kBusyTimerId);
  Main().SendMessage(WM_WINDOWPOSCHANGED);
  EXPECT_EQ(Main().frame, 0);
  // No icon has been drawn so far, which shows that the messages above neither painted nor
  // advanced the frame.
  EXPECT_EQ(GetDrawnIcon(&Main()), nullptr);

  Main().ShowWindow(SW_MINIMIZE);
  ASSERT_TRUE(Main().IsIconic());
  std::vector<UINT> shown;
  // Each draw shows the current frame and then steps on, so this first one shows frame 0, resource
  // 3.
  Main().SendMessage(WM_WINDOWPOSCHANGED);  // minimising moves the window
  shown.push_back(IconResourceId(GetDrawnIcon(&Main())));
  Main().SetTimer(kBusyTimerId, kBusyTimerPeriod, nullptr);
  for (int tick = 0; tick < 4; ++tick) {
    host.FireTimers();
    shown.push_back(IconResourceId(GetDrawnIcon(&Main())));
  }
  Main().SendMessage(WM_PAINT);
  shown.push_back(IconResourceId(GetDrawnIcon(&Main())));
  // The move draws 3, the four ticks draw 4, 5, 6 and 3, and the paint draws 4. Six draws from
  // frame 0 leave the frame at 6 mod 4 = 2.
  EXPECT_EQ(shown, (std::vector<UINT>{3, 4, 5, 6, 3, 4}));
  EXPECT_EQ(Main().frame, 2);

  // The frame is kept across restoring and minimising again.
  Main().ShowWindow(SW_RESTORE);
  Main().SendMessage(WM_PAINT);
  EXPECT_EQ(Main().frame, 2);
  Main().ShowWindow(SW_MINIMIZE);
  Main().SendMessage(WM_PAINT);
  // Frame 2 is resource 3 + 2 = 5, so the animation goes on where it stopped.
  EXPECT_EQ(IconResourceId(GetDrawnIcon(&Main())), 5u);
  Main().KillTimer(kBusyTimerId);
}

// ---- the About box ------------------------------------------------------------

std::vector<std::string> Texts(const CDialog& dialog) {
  // The texts keep the order of the dialog's children, and controls without a text are left out.
  // The About test compares the whole list, so that order matters.
  std::vector<std::string> texts;
  for (const CWnd* child : dialog.Children())
    if (!child->WindowText().empty()) texts.push_back(child->WindowText());
  return texts;
}

TEST_F(MainWindowTest, AboutBoxIsModalOverTheMainWindowAndShowsEveryText) {
  CQuorvaneApp app;
  app.m_pMainWnd = &Main();
  std::vector<std::string> texts;
  // Both flags start at the opposite of what is expected, so the test fails if the step inside the
  // box never runs.
  bool ownedByMain = false;
  bool mainTookInput = true;
  // The first step looks around while the box is open, and the click on OK then closes it. The
  // results are copied into locals because the box is gone by the time they are checked.
  host.AnswerDialog({step::Do([&](CDialog& about) {
                       texts = Texts(about);
                       ownedByMain = about.Owner() == &Main();
                       mainTookInput = Main().IsInputEnabled();
                       // The main window cannot be used meanwhile.
                       EXPECT_FALSE(Main().ClickControl(IDCANCEL));
                     }),
                     step::Click(IDOK)});
  ASSERT_TRUE(host.Click(Main(), ID_APP_ABOUT));
  EXPECT_TRUE(ownedByMain);
  EXPECT_FALSE(mainTookInput);
  // Closing the box must give the main window its input back.
  EXPECT_TRUE(Main().IsInputEnabled());
  EXPECT_EQ(
      texts,
      (std::vector<std::string>{
          "OK",
          "Quorvane can copy a file BIGGER than a disk.. to disks.. and back.\nSimply Drag the "
          "file/s from the File Manager (Explorer) and Drop it/them on the Quorvane window.",
          "Quorvane installs a copy of itself on the 1st disk.. so you do not have to have it on "
          "the destination machine.\nNext time you got to get that Huge Slide Show to the laptop.. "
          "use  Quorvane.",
          "Version 1.02"}));
  EXPECT_EQ(host.Transcript(), (Lines{"dialog \"About Quorvane\" -> OK"}));
  EXPECT_EQ(g_pMainDialog, &Main());
}

TEST_F(MainWindowTest, AboutBoxClosesWithEscapeAndTheCloseBox) {
  CQuorvaneApp app;
  app.m_pMainWnd = &Main();
  // Each answer serves one opening of the box, in the order queued: Escape for the first, the
  // close box for the second. Both end as Cancel.
  host.AnswerDialog({step::Escape()});
  host.AnswerDialog({step::Close()});
  ASSERT_TRUE(host.Click(Main(), ID_APP_ABOUT));
  ASSERT_TRUE(host.Click(Main(), ID_APP_ABOUT));
  EXPECT_EQ(host.Transcript(),
            (Lines{"dialog \"About Quorvane\" -> Cancel", "dialog \"About Quorvane\" -> Cancel"}));
  EXPECT_TRUE(host.Failures().empty());
  EXPECT_EQ(g_pMainDialog, &Main());  // the About box's cancel is not the main window's
}

// ---- start-up -------------------------------------------------------------------

class StartUp : public FreshStateTest {};

// Keeps the colours of each SetDialogColors call as two entries, background first and then text.
// An empty list means that no call was made.
class ColourRecordingHost : public ScriptedHost {
 public:
  ColourRecordingHost() : ScriptedHost(kStatusLineId) {}
  void SetDialogColors(COLORREF background, COLORREF text) override {
    colours.push_back(background);
    colours.push_back(text);
  }
  std::vector<COLORREF> colours;
};

TEST_F(StartUp, SecondInstanceShowsTheBoxAndEndsWithoutAWindow) {
  ColourRecordingHost host;
  CQuorvaneApp app;
  app.m_pszAppName = "quorvane";
  int other = 0;
  // The address of a local serves as the handle, since here it only has to be non-null to stand
  // for an earlier instance.
  app.m_hPrevInstance = &other;
  host.AnswerOk();
  EXPECT_EQ(app.InitInstance(), 0);
  EXPECT_EQ(host.Transcript(),
            (Lines{"box alert \"quorvane\": A Quorvane is already running -> OK"}));
  EXPECT_EQ(g_pMainDialog, nullptr);
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  // Start-up ends before the dialog colours are set.
  EXPECT_TRUE(host.colours.empty());
}

TEST_F(StartUp, CreatesTheMainWindowThatTakesDrops) {
  ColourRecordingHost host;
  SetModuleFileNameOverride("C:\\USR\\BIN\\QUORVANE");
  CQuorvaneApp app;
  ASSERT_NE(app.InitInstance(), 0);
  SetModuleFileNameOverride(nullptr);

  // The override is already gone here, so the path was stored during InitInstance and is not
  // looked up again.
  EXPECT_STREQ(g_szModulePath, "C:\\USR\\BIN\\QUORVANE");
  // Two entries mean exactly one call: light grey behind black text.
  EXPECT_EQ(host.colours, (std::vector<COLORREF>{RGB(192, 192, 192), RGB(0, 0, 0)}));
  ASSERT_NE(g_pMainDialog, nullptr);
  EXPECT_EQ(app.m_pMainWnd, g_pMainDialog);
  EXPECT_TRUE(g_pMainDialog->AcceptsFiles());
  EXPECT_TRUE(g_pMainDialog->IsTopMost());
  EXPECT_TRUE(host.Transcript().empty());

  // Exit ends the message loop with exit code 0, and the framework forgets
  // the window.
  host.Click(*g_pMainDialog, IDCANCEL);
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(g_pMainDialog, nullptr);
  EXPECT_EQ(app.m_pMainWnd, nullptr);
}

}  // namespace
