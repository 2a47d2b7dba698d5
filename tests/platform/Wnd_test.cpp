// The window framework: message maps, list boxes, dialogs from templates
// and the user's actions on them.
#include "platform/window/Wnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/Drop.h"
#include "resources/resource.h"
#include "support/ScriptedHost.h"

namespace {

// Handlers defined by the test classes append a line to g_calls, and the message map tests compare
// that log with the calls they expect, in order. Messages go straight to window objects through
// SendMessage, while the dialog tests first build their controls with InitFromTemplate and then
// act as the user through ClickControl, SelectListEntry, PressEnter and the like. The log is
// shared by the whole file, so the fixture empties it before each test and the table of messages
// empties it again before each case. List boxes are also tested on their own, without a dialog or
// a host.
std::vector<std::string> g_calls;

class CBaseDialog : public CDialog {
 public:
  CBaseDialog() : CDialog(kDestinationDialogTemplate) {}
  void OnBase10() { g_calls.push_back("base 10"); }
  void OnBase11() { g_calls.push_back("base 11"); }
  void OnSel11() { g_calls.push_back("base sel 11"); }
  void OnTimer(UINT id) { g_calls.push_back("base timer " + std::to_string(id)); }
  // Logs without calling CDialog::OnCancel, so a cancel shows up in the log and the same dialog
  // object can go on to the next case.
  void OnCancel() override { g_calls.push_back("cancel"); }

 protected:
  DECLARE_MESSAGE_MAP()
};

// Id 11 stands here twice under different notification codes, so a click and a selection change
// from the same id reach different functions.
BEGIN_MESSAGE_MAP(CBaseDialog, CDialog)
ON_BN_CLICKED(10, OnBase10)
ON_BN_CLICKED(11, OnBase11)
ON_LBN_SELCHANGE(11, OnSel11)
ON_WM_TIMER()
END_MESSAGE_MAP()

class CDerivedDialog : public CBaseDialog {
 public:
  void OnDerived10() { g_calls.push_back("derived 10"); }
  void OnDropFiles(HDROP drop) {
    // Index 0xFFFF asks for the number of files instead of a name, so a drop of two paths logs
    // "drop 2".
    g_calls.push_back("drop " + std::to_string(DragQueryFile(drop, 0xFFFF, nullptr, 0)));
    // The handler owns the drop once it receives it; without this call LiveDrops would still count
    // it.
    DragFinish(drop);
  }
  // Logging comes before Default, whose cancel command ends in CBaseDialog::OnCancel, so the log
  // reads "close", then "cancel".
  void OnClose() {
    g_calls.push_back("close");
    Default();  // a dialog's default: the cancel command
  }

 protected:
  DECLARE_MESSAGE_MAP()
};

// ON_COMMAND matches notification code 0, which is also BN_CLICKED, so this entry for 10 hides
// OnBase10. Id 11 and the timer have no entry here and fall through to the base map.
BEGIN_MESSAGE_MAP(CDerivedDialog, CBaseDialog)
ON_COMMAND(10, OnDerived10)
ON_WM_DROPFILES()
ON_WM_CLOSE()
END_MESSAGE_MAP()

class CTestApp : public CWinApp {
 public:
  CTestApp() : CWinApp("Test") {}
  void OnAbout() { g_calls.push_back("app about"); }
  void OnSel() { g_calls.push_back("app sel"); }

 protected:
  DECLARE_MESSAGE_MAP()
};

// The list box entry exists to be passed over: if notifications were offered to the application
// too, "app sel" would appear in the log.
BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
ON_COMMAND(ID_APP_ABOUT, OnAbout)
ON_LBN_SELCHANGE(ID_APP_ABOUT, OnSel)
END_MESSAGE_MAP()

WPARAM Command(int id, UINT code = BN_CLICKED) {
  // The id goes in the low word and the notification code in the high word. Command(10) is plain
  // 10, as BN_CLICKED is 0; Command(11, LBN_SELCHANGE) is 0x1000B, as LBN_SELCHANGE is 1.
  return MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code));
}

// The host is a member, so each test gets a new one that outlives the windows local to the test
// body.
class WndTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  ScriptedHost host{kStatusLineId};
};

TEST_F(WndTest, MessagesReachTheMostDerivedHandlerThenTheBases) {
  // Nothing below names this object, but it must exist for its map to receive the commands the
  // dialog leaves unhandled.
  CTestApp app;
  CDerivedDialog dialog;
  struct Case {
    UINT message;
    WPARAM wParam;
    const char* expected;  // null: nobody handles it
  } cases[] = {
      {WM_COMMAND, Command(10), "derived 10"},
      {WM_COMMAND, Command(11), "base 11"},
      {WM_COMMAND, Command(11, LBN_SELCHANGE), "base sel 11"},
      {WM_COMMAND, Command(IDCANCEL), "cancel"},         // CDialog's map, the virtual override
      {WM_COMMAND, Command(ID_APP_ABOUT), "app about"},  // the application gets the last chance
      {WM_COMMAND, Command(ID_APP_ABOUT, LBN_SELCHANGE), nullptr},  // but no notifications
      {WM_COMMAND, Command(12), nullptr},
      {WM_TIMER, 7, "base timer 7"},
      {WM_CLOSE, 0, "close"},
      {WM_PAINT, 0, nullptr},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    dialog.SendMessage(c.message, c.wParam, 0);
    std::vector<std::string> expected;
    if (c.expected) expected.push_back(c.expected);
    // Closing is the one case with two log lines, since the handler's Default call cancels the
    // dialog.
    if (c.message == WM_CLOSE) expected.push_back("cancel");
    EXPECT_EQ(g_calls, expected) << "message " << c.message << " wParam " << c.wParam;
  }
}

TEST_F(WndTest, HandlersGetTheirArguments) {
  CDerivedDialog dialog;
  dialog.SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({"C:\\A", "C:\\B"})));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"drop 2"}));
  EXPECT_EQ(LiveDrops(), 0);
}

TEST_F(WndTest, AWindowWithoutHandlersReleasesDropsAndClosesByDefault) {
  CWnd wnd;
  // No map entry takes this drop, so the default handling has to release it, or the count would
  // stay at 1.
  wnd.SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({"C:\\A"})));
  EXPECT_EQ(LiveDrops(), 0);
  wnd.SendMessage(WM_CLOSE);
  EXPECT_FALSE(wnd.IsWindowVisible());
}

TEST(ListBoxTest, SortsCaseInsensitivelyAndKeepsTheSelectionOnItsEntry) {
  CListBox list;
  std::vector<std::pair<const char*, int>> adds = {{"b", 0},  {"A", 0}, {"c", 2},
                                                   {"..", 0}, {"a", 2}, {"B", 4}};
  // AddString returns the position the entry got. Texts equal but for case keep their order of
  // arrival: "a" goes in at 2, behind "A", and "B" at 4, behind "b".
  for (const auto& [text, index] : adds) EXPECT_EQ(list.AddString(text), index) << text;
  EXPECT_EQ(list.Entries(), (std::vector<std::string>{"..", "A", "a", "b", "B", "c"}));

  EXPECT_EQ(list.SetCurSel(3), 3);
  list.AddString("AA");  // sorts before "b"
  // "AA" lands at index 3, behind "A" and "a", which pushes the selected "b" from 3 to 4.
  EXPECT_EQ(list.GetCurSel(), 4);
  char text[256];
  EXPECT_EQ(list.GetText(list.GetCurSel(), text), 1);
  EXPECT_STREQ(text, "b");

  EXPECT_EQ(list.SetCurSel(99), LB_ERR);
  EXPECT_EQ(list.GetCurSel(), 4);  // out of range changes nothing
  // Clearing the selection with -1 also returns LB_ERR, so the result alone does not tell it from
  // a refused index; GetCurSel does.
  EXPECT_EQ(list.SetCurSel(-1), LB_ERR);
  EXPECT_EQ(list.GetCurSel(), LB_ERR);
  EXPECT_EQ(list.GetText(99, text), LB_ERR);

  list.ResetContent();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCurSel(), LB_ERR);
}

TEST(ListBoxTest, GetTextNeverWritesMoreThan256Bytes) {
  CListBox list;
  list.AddString(std::string(300, 'x').c_str());
  // One byte more than the limit, holding a marker. The 300 characters are cut to 255 plus the
  // terminator at index 255, and the marker at 256 must survive.
  char buffer[257];
  buffer[256] = '#';
  EXPECT_EQ(list.GetText(0, buffer), 255);
  EXPECT_EQ(buffer[255], '\0');
  EXPECT_EQ(buffer[256], '#');
}

// Template 109 with members for some of its controls.
class CBoundDialog : public CDialog {
 public:
  CBoundDialog() : CDialog(kDestinationDialogTemplate) {}
  CButton ok;
  CButton prompt;
  CListBox drives;
  CStatic location;
  std::vector<std::string> seen;
  // The state is read while the handler runs, so the recorded number shows whether the box was
  // toggled before or after the notification.
  void OnPrompt() { seen.push_back("prompt " + std::to_string(prompt.GetCheck())); }
  void OnDrive() { seen.push_back("drive " + std::to_string(drives.GetCurSel())); }

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 1, ok);
    DDX_Control(dx, kDestPromptCheckId, prompt);
    DDX_Control(dx, kDestDriveListId, drives);
    DDX_Control(dx, kDestLocationId, location);
  }
  // "C:" is added first but sorts behind "A:", so it ends up at index 1, which the tests below
  // rely on. Returning TRUE leaves the initial focus to the dialog.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    drives.AddString("C:");
    drives.AddString("A:");
    return TRUE;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBoundDialog, CDialog)
ON_BN_CLICKED(kDestPromptCheckId, OnPrompt)
ON_LBN_SELCHANGE(kDestDriveListId, OnDrive)
END_MESSAGE_MAP()

TEST_F(WndTest, TemplateControlsAreCreatedAndMembersBoundToThem) {
  CBoundDialog dialog;
  ASSERT_TRUE(dialog.InitFromTemplate());
  EXPECT_EQ(dialog.WindowText(), "Destination Drive Selection");
  ASSERT_EQ(dialog.Children().size(), 8u);
  // The addresses are compared, because the control in the dialog must be the member itself and
  // not a second object with the same id.
  EXPECT_EQ(dialog.GetDlgItem(1), &dialog.ok);
  EXPECT_EQ(dialog.GetDlgItem(kDestDriveListId), &dialog.drives);
  EXPECT_EQ(dialog.Children()[2], &dialog.drives);  // in template order
  EXPECT_EQ(dialog.ok.WindowText(), "OK");
  EXPECT_FALSE(dialog.ok.IsWindowEnabled());
  EXPECT_EQ(dialog.prompt.WindowText(), "Prompt again on NEXT file.");
  ASSERT_NE(dialog.GetDlgItem(2), nullptr);
  EXPECT_EQ(dialog.GetDlgItem(2)->WindowText(), "Cancel");
  EXPECT_EQ(dialog.GetDlgItem(-1)->Kind(), ControlKind::Icon);
  EXPECT_EQ(dialog.drives.Entries(), (std::vector<std::string>{"A:", "C:"}));
  EXPECT_EQ(CWnd::GetFocus(),
            dialog.GetDlgItem(2));  // OK is disabled: Cancel is the first to take it
}

TEST_F(WndTest, EachShowingStartsFromTheTemplateAgain) {
  CBoundDialog dialog;
  ASSERT_TRUE(dialog.InitFromTemplate());
  dialog.ok.EnableWindow(TRUE);
  dialog.location.SetWindowText("C:\\*.*");
  dialog.drives.SetCurSel(1);
  dialog.prompt.SetCheck(BST_CHECKED);
  // The same object is set up a second time. Leftovers would show as four drives instead of two,
  // or sixteen children instead of eight.
  ASSERT_TRUE(dialog.InitFromTemplate());
  EXPECT_FALSE(dialog.ok.IsWindowEnabled());
  EXPECT_EQ(dialog.location.WindowText(), "");
  EXPECT_EQ(dialog.drives.GetCurSel(), LB_ERR);
  EXPECT_EQ(dialog.drives.GetCount(), 2);
  EXPECT_EQ(dialog.prompt.GetCheck(), BST_UNCHECKED);
  EXPECT_EQ(dialog.Children().size(), 8u);
}

TEST_F(WndTest, UserActionsRunTheHandlersAndRespectTheControlsState) {
  CBoundDialog dialog;
  ASSERT_TRUE(dialog.InitFromTemplate());
  EXPECT_TRUE(dialog.ClickControl(kDestPromptCheckId));  // toggles before it notifies
  EXPECT_TRUE(dialog.ClickControl(kDestPromptCheckId));
  EXPECT_TRUE(dialog.SelectListEntry(kDestDriveListId, "C:"));
  EXPECT_TRUE(dialog.SelectListIndex(kDestDriveListId, 1));  // selected already: notifies again
  EXPECT_EQ(dialog.seen, (std::vector<std::string>{"prompt 1", "prompt 0", "drive 1", "drive 1"}));

  EXPECT_FALSE(dialog.ClickControl(1));  // OK is disabled
  EXPECT_FALSE(dialog.PressEnter());     // so is the default button
  // Picking by text is case-sensitive, unlike the sorting, so "c:" does not find "C:".
  EXPECT_FALSE(dialog.SelectListEntry(kDestDriveListId, "c:"));
  EXPECT_FALSE(dialog.SelectListIndex(kDestDriveListId, 2));
  EXPECT_FALSE(dialog.ClickControl(4711));
  EXPECT_FALSE(dialog.ClickControl(kDestLocationId));  // static text takes no clicks
  dialog.prompt.ShowWindow(SW_HIDE);
  EXPECT_FALSE(dialog.ClickControl(kDestPromptCheckId));
  {
    // The dialog refuses input only while this object lives, hence the block around it.
    CModalScope box(&dialog);  // a box owned by the dialog is open
    EXPECT_FALSE(dialog.SelectListIndex(kDestDriveListId, 0));
    EXPECT_FALSE(dialog.PressEscape());
  }
  // Still the four entries from above: none of the refused actions reached a handler.
  EXPECT_EQ(dialog.seen.size(), 4u);
  EXPECT_FALSE(dialog.HasEnded());

  dialog.ok.EnableWindow(TRUE);
  EXPECT_TRUE(dialog.PressEnter());
  EXPECT_TRUE(dialog.HasEnded());
  EXPECT_EQ(dialog.Result(), IDOK);
}

TEST_F(WndTest, WindowPlacementAndTopmostState) {
  CWnd wnd;
  // The window is 240 by 90 with a client area of 232 by 70, so the frame takes 8 across and 20
  // down. After the move, bottom is 320 + 90 = 410 and the client width is again 240 - 8 = 232.
  wnd.SetRects(RECT{0, 0, 240, 90}, RECT{0, 0, 232, 70});
  wnd.MoveWindow(320, 320, 240, 90);
  RECT r;
  wnd.GetWindowRect(&r);
  EXPECT_EQ(r.left, 320);
  EXPECT_EQ(r.bottom, 410);
  wnd.GetClientRect(&r);
  EXPECT_EQ(r.right, 232);  // the frame keeps its width
  // The two flags make the zero position and size be ignored, so only the topmost state changes
  // and left stays 320.
  wnd.SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(wnd.IsTopMost());
  wnd.GetWindowRect(&r);
  EXPECT_EQ(r.left, 320);
  wnd.SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_FALSE(wnd.IsTopMost());
  host.SetScreenSize(800, 600);
  CWnd::GetDesktopWindow()->GetClientRect(&r);
  EXPECT_EQ(r.right, 800);
  EXPECT_EQ(r.bottom, 600);
}

}  // namespace
