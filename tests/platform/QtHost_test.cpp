// The Qt host under the offscreen platform: pump and posted messages,
// dialogs from templates with real widgets, boxes, keys and timers.
#include "platform/qt/QtHost.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/window/Drop.h"
#include "platform/window/Wnd.h"
#include "resources/resource.h"
#include "support/PickDialog.h"

namespace {

// Keeps each message that reaches WindowProc, in order of arrival, before passing it on to CWnd,
// so a test can compare what was delivered with what was posted.
class CRecorder : public CWnd {
 public:
  struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Lets whole vectors be compared, so a missing, extra or reordered message fails a test as
    // surely as a wrong parameter.
    bool operator==(const Message&) const = default;
  };
  std::vector<Message> seen;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    seen.push_back(Message{message, wParam, lParam});
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

class CTestMain : public CDialog {
 public:
  // Create stands in the constructor's body, when status and topMost are already built and
  // DoDataExchange can bind them to their controls.
  CTestMain() : CDialog(kMainDialogTemplate) { Create(kMainDialogTemplate); }
  CStatic status;
  CButton topMost;
  int cancels = 0;
  int topMostClicks = 0;
  std::vector<UINT> ticks;
  // Only counts and leaves out the base handler, so the dialog stays open and one test can cancel
  // it repeatedly.
  void OnCancel() override { ++cancels; }
  void OnTopMost() { ++topMostClicks; }
  void OnTimer(UINT id) { ticks.push_back(id); }

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, kStatusLineId, status);
    DDX_Control(dx, kTopMostCheckId, topMost);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestMain, CDialog)
ON_BN_CLICKED(kTopMostCheckId, OnTopMost)
ON_WM_TIMER()
END_MESSAGE_MAP()

// Runs `steps` one after the other from inside whatever loop runs next,
// each once the events of the one before have been handled.
void Later(std::vector<std::function<void()>> steps) {
  // Ends the chain: the last step calls Later with an empty list.
  if (steps.empty()) return;
  auto first = steps.front();
  steps.erase(steps.begin());
  // The lambda holds copies, because these locals are gone by the time the timer fires. The next
  // step is queued only once this one returns.
  QTimer::singleShot(0, qApp, [first, steps] {
    first();
    Later(steps);
  });
}

void PostKey(QWidget* target, int key) {
  // The event must come from new, as the queue takes ownership and deletes it after delivery.
  // Nothing happens until a loop handles it.
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
}

class QtHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A test that goes wrong must not hang: modal loops end after a while.
    guard.setSingleShot(true);
    // Hiding the modal widget ends its loop, and the test then fails on its own checks. With no
    // modal widget up, this does nothing.
    QObject::connect(&guard, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->hide();
    });
    guard.start(10000);
  }
  QtHost host;
  QTimer guard;
};

TEST_F(QtHostTest, ThePumpReturnsWhenNothingWaitsAndDropsAQuitRequest) {
  host.PumpWaitingMessages();
  host.PumpWaitingMessages();
  PostQuitMessage(0);
  host.PumpWaitingMessages();
  // The request with code 0 was taken by the pump and not kept, so it cannot end the main loop
  // below, which has to return 7.
  EXPECT_FALSE(host.QuitPending());

  // The main loop still runs, and ends on a quit request it takes itself.
  CRecorder wnd;
  wnd.PostMessage(WM_USER + 1, 5, 6);
  PostQuitMessage(7);
  EXPECT_EQ(host.RunMessageLoop(), 7);
  EXPECT_EQ(wnd.seen, (std::vector<CRecorder::Message>{{WM_USER + 1, 5, 6}}));
}

TEST_F(QtHostTest, PostedMessagesReachWindowProcOrAreDroppedWithTheirWindow) {
  CRecorder wnd;
  // The count is taken before the drop is made, so finding it equal at the end shows that the
  // undelivered drop was freed with its message.
  int live = LiveDrops();
  {
    // The inner scope destroys this window while its message still waits, before the pump runs.
    CRecorder gone;
    gone.PostMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({"C:\\A"})), 0);
  }
  wnd.PostMessage(WM_COMMAND, IDCANCEL, 9);
  host.PumpWaitingMessages();
  EXPECT_EQ(wnd.seen, (std::vector<CRecorder::Message>{{WM_COMMAND, IDCANCEL, 9}}));
  EXPECT_EQ(LiveDrops(), live);
}

TEST_F(QtHostTest, AModalDialogIsBuiltInDialogUnitsAndRunsTheHandlersOnUserInput) {
  CPickDialog pick(nullptr, "C:", "A:");
  // The steps copy what they see into these locals, because the widgets no longer exist once
  // DoModal returns.
  QRect listRect, clientRect;
  bool okEnabledAtStart = true, okEnabledAfterPick = false;
  QFont font;
  Later({
      [&] {
        QWidget* w = QtHost::Widget(pick);
        // A failed ASSERT leaves this lambda alone, not the test, so the later steps still run.
        ASSERT_NE(w, nullptr);
        font = w->font();
        clientRect = w->rect();
        listRect = QtHost::Widget(pick.drives)->geometry();
        okEnabledAtStart = QtHost::Widget(pick.ok)->isEnabled();
        auto* list = qobject_cast<QListWidget*>(QtHost::Widget(pick.drives));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->item(0)->text(), "A:");
        list->setCurrentRow(1);  // as the user's click does
      },
      [&] {},  // the selection reaches the program
      [&] {
        okEnabledAfterPick = QtHost::Widget(pick.ok)->isEnabled();
        qobject_cast<QPushButton*>(QtHost::Widget(pick.ok))->click();
      },
  });
  EXPECT_EQ(pick.DoModal(), IDOK);
  EXPECT_FALSE(okEnabledAtStart);
  EXPECT_TRUE(okEnabledAfterPick);
  EXPECT_EQ(pick.drives.GetCurSel(), 1);

  // The dialog-unit formula, from the same font's metrics.
  QFontMetrics metrics(font);
  // The average width of the 52 letters, rounded to the nearest pixel: a total of 390 gives 390 /
  // 26 = 15, then (15 + 1) / 2 = 8 for an average of 7.5.
  int baseWidth =
      (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) /
      2;
  int baseHeight = metrics.height();
  // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height.
  // With a base width of 7, 234 units are 409.5, which lround takes to 410.
  auto x = [&](int units) { return static_cast<int>(std::lround(units * baseWidth / 4.0)); };
  auto y = [&](int units) { return static_cast<int>(std::lround(units * baseHeight / 8.0)); };
  EXPECT_EQ(clientRect.size(), QSize(x(234), y(122)));
  // The edges are rounded, not the width: at a base width of 5 the list runs from 4 up to 46, 42
  // pixels, where x(34) alone would give 43. The - 1 is there because a QRect built from two
  // points includes both.
  EXPECT_EQ(listRect, QRect(QPoint(x(3), y(57)), QPoint(x(3 + 34) - 1, y(57 + 62) - 1)));
  EXPECT_EQ(font.pointSize(), 8);
  EXPECT_EQ(QtHost::Widget(pick), nullptr);  // the widgets went with the dialog
}

TEST_F(QtHostTest, EnterPressesOnlyAnEnabledDefaultButtonAndEscapeCancels) {
  CPickDialog pick(nullptr, "C:", "A:");
  bool stillOpen = false;
  Later({
      [&] {
        // Not on Cancel, which takes the focus first and which Enter would press.
        QtHost::Widget(pick.drives)->setFocus();
        PostKey(QtHost::Widget(pick.drives), Qt::Key_Return);
      },
      [&] {
        // Read between the two keys, since IDCANCEL alone would not show that Enter left the
        // dialog open. Nothing is picked yet, so OK is still disabled.
        stillOpen = !pick.HasEnded();
        PostKey(QtHost::Widget(pick), Qt::Key_Escape);
      },
  });
  EXPECT_EQ(pick.DoModal(), IDCANCEL);
  EXPECT_TRUE(stillOpen);
}

TEST_F(QtHostTest, TheMainWindowMirrorsItsStateAndIgnoresDialogKeysInsideThePump) {
  CTestMain main;
  QWidget* w = QtHost::Widget(main);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "Quorvane for 3.1 and 95");

  main.status.SetWindowText("Disk: 00001 File: 001 of 001 ( 50)");
  auto* label = qobject_cast<QLabel*>(QtHost::Widget(main.status));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Disk: 00001 File: 001 of 001 ( 50)");
  EXPECT_EQ(label->accessibleName(), label->text());

  auto* check = qobject_cast<QCheckBox*>(QtHost::Widget(main.topMost));
  ASSERT_NE(check, nullptr);
  // A change made by the program runs no handler: the count of 1 below comes from the click alone.
  main.topMost.SetCheck(BST_CHECKED);
  EXPECT_TRUE(check->isChecked());
  check->click();  // the user: the check box toggles, then the handler runs
  EXPECT_EQ(main.topMost.GetCheck(), BST_UNCHECKED);
  EXPECT_FALSE(check->isChecked());
  EXPECT_EQ(main.topMostClicks, 1);

  // The zeros for place and size are ignored because of SWP_NOMOVE and SWP_NOSIZE; only the
  // stacking changes.
  main.SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ASSERT_NE(w->windowHandle(), nullptr);
  EXPECT_TRUE(w->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
  main.SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_FALSE(w->windowHandle()->flags() & Qt::WindowStaysOnTopHint);

  QWidget* exitButton = QtHost::Widget(*main.GetDlgItem(IDCANCEL));
  PostKey(exitButton, Qt::Key_Escape);
  host.PumpWaitingMessages();
  // The pump swallows Escape and does not put it off, or the next Escape would bring the count to
  // 2 instead of 1.
  EXPECT_EQ(main.cancels, 0);
  PostKey(exitButton, Qt::Key_Escape);
  QCoreApplication::processEvents();  // as the main loop
  EXPECT_EQ(main.cancels, 1);
  qobject_cast<QPushButton*>(exitButton)->click();  // the mouse works in the pump as well
  EXPECT_EQ(main.cancels, 2);
}

TEST_F(QtHostTest, BoxesShowTheirKindAndLockTheirOwner) {
  CTestMain main;
  bool ownerLocked = false;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  auto answer = [&](QMessageBox::StandardButton which) {
    // `which` is captured by value, as the parameter is gone when the step runs; the other names
    // are the test's locals, which outlive the box.
    return [&, which] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      // Has to be read before the click below, which closes the box and gives the owner its input
      // back.
      ownerLocked = !main.IsInputEnabled();
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = static_cast<int>(box->buttons().size());
      box->button(which)->click();
    };
  };
  // Queued before the call, because MessageBox does not return until a step run by its own loop
  // has answered it.
  Later({answer(QMessageBox::Cancel)});
  EXPECT_EQ(::MessageBox(&main, "Please Insert Empty Disk 1 \nin Drive A \n", "Disk Info",
                         MB_OKCANCEL | MB_ICONINFORMATION),
            IDCANCEL);
  EXPECT_TRUE(ownerLocked);
  EXPECT_EQ(title, "Disk Info");
  EXPECT_EQ(text, "Please Insert Empty Disk 1 \nin Drive A \n");
  EXPECT_EQ(icon, QMessageBox::Information);
  EXPECT_EQ(buttons, 2);
  EXPECT_TRUE(main.IsInputEnabled());

  Later({answer(QMessageBox::Ok)});
  EXPECT_EQ(::MessageBox(&main, "Cant Create Destination file.", "Fatal Error", MB_ICONSTOP), IDOK);
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons, 1);
}

TEST_F(QtHostTest, TimersDeliverWmTimerUntilKilled) {
  CTestMain main;
  QEventLoop wait;
  // If the timer never ticks, the guard ends this wait as well, and the check on the number of
  // ticks fails instead of the test hanging.
  QObject::connect(&guard, &QTimer::timeout, &wait, &QEventLoop::quit);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (main.ticks.size() >= 2) wait.quit();
  });
  poll.start(1);
  EXPECT_EQ(main.SetTimer(1, 1, nullptr), 1u);
  wait.exec();
  EXPECT_TRUE(main.KillTimer(1));
  // The second call finds no timer left to stop and says so.
  EXPECT_FALSE(main.KillTimer(1));
  ASSERT_GE(main.ticks.size(), 2u);
  EXPECT_EQ(main.ticks[0], 1u);
}

}  // namespace

namespace {

class CQuitApp : public CWinApp {
 public:
  BOOL start = TRUE;
  std::string nameSeen;
  bool hostInstalled = false;
  BOOL InitInstance() override {
    nameSeen = m_pszAppName ? m_pszAppName : "";
    hostInstalled = dynamic_cast<QtHost*>(&Host()) != nullptr;
    // Posted before the loop starts, so the request has to wait for it; its code becomes the
    // result of AfxWinMain.
    if (start) PostQuitMessage(3);
    return start;
  }
};

TEST(AfxWinMainTest, RunsTheStartUpStepAndTheLoopUntilQuit) {
  // An array and not a literal, since argv needs writable strings. The application's name comes
  // from this path without its folder and extension.
  char program[] = "/media/a/Quorvane.EXE";
  char* argv[] = {program, nullptr};
  CQuitApp app;
  EXPECT_EQ(AfxWinMain(1, argv, app), 3);
  EXPECT_EQ(app.nameSeen, "Quorvane");
  EXPECT_TRUE(app.hostInstalled);
  EXPECT_FALSE(HasHost());  // the host went with AfxWinMain

  CQuitApp refusing;
  // A start-up step that returns FALSE gives 0 without the loop, which no quit request would have
  // ended here.
  refusing.start = FALSE;
  EXPECT_EQ(AfxWinMain(1, argv, refusing), 0);
}

}  // namespace
