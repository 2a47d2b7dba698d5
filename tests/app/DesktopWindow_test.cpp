// The program as it starts on the desktop (QuorvaneWinMain under the
// offscreen platform): the real main window, its topmost setting, placement,
// no sizing or maximise, the close protocol's exit code, drops from file managers,
// the animated icon and the About box.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/MainDialog.h"
#include "intake/CopyJob.h"
#include "platform/disk/Drives.h"
#include "platform/qt/QtIcons.h"
#include "platform/window/Drop.h"
#include "program/StartedProcess.h"
#include "services/CopyServices.h"
#include "support/DesktopStart.h"
#include "support/FreshState.h"
#include "support/TestDrives.h"

namespace {

class DesktopWindow : public FreshStateTest {};

QWidget* Widget(const CWnd* wnd) { return wnd ? static_cast<QWidget*>(wnd->m_pPeer) : nullptr; }

void ClickExit() {
  QPushButton* exit = ChildWithText<QPushButton>(Widget(g_pMainDialog), "Exit");
  ASSERT_NE(exit, nullptr);
  exit->click();
}

TEST_F(DesktopWindow, StartsTopmostAndTogglesOnTheLiveWindow) {
  int code = RunProgram([] {
    QWidget* window = Widget(g_pMainDialog);
    ASSERT_NE(window, nullptr);
    QWindow* handle = window->windowHandle();
    ASSERT_NE(handle, nullptr);
    WId native = window->winId();
    QCheckBox* box = ChildWithText<QCheckBox>(window, "Always On Top");
    ASSERT_NE(box, nullptr);

    EXPECT_TRUE(handle->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(box->isChecked());

    box->click();
    EXPECT_FALSE(handle->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(g_pMainDialog->topMost, 0);

    box->click();
    EXPECT_TRUE(handle->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(g_pMainDialog->topMost, 1);

    // The same native window all along, never hidden.
    EXPECT_EQ(window->windowHandle(), handle);
    EXPECT_EQ(window->winId(), native);
    EXPECT_TRUE(window->isVisible());
    ClickExit();
  });
  EXPECT_EQ(code, 0);
}

TEST_F(DesktopWindow, PlacedNearTheLowerRightWithoutSizingOrMaximise) {
  int code = RunProgram([] {
    QWidget* window = Widget(g_pMainDialog);
    ASSERT_NE(window, nullptr);
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Placed before it was first shown, when its frame was not known yet:
    // the width is the window's own, without the frame.
    MainWindowPlacement at =
        PlaceMainWindow(static_cast<short>(screen.width()), static_cast<short>(screen.height()),
                        static_cast<short>(window->width()));
    EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(at.x, at.y));

    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window->windowHandle()->flags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    // No sizing border: the window keeps its size.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->minimumSize(), window->size());

    // A window manager's maximise is undone.
    window->showMaximized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->windowState() & Qt::WindowMaximized);
    ClickExit();
  });
  EXPECT_EQ(code, 0);
}

// How the user asks the idle program to end.
TEST_F(DesktopWindow, IdleExitEscapeAndCloseEndTheProgramWithCodeZero) {
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"Exit", [] { ClickExit(); }},
      {"Escape",
       [] {
         QWidget* window = Widget(g_pMainDialog);
         QWidget* focus = window->focusWidget() ? window->focusWidget() : window;
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(focus, &escape);
       }},
      {"close box", [] { Widget(g_pMainDialog)->close(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.first);
    int code = RunProgram([&] { way.second(); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(g_pMainDialog, nullptr);
  }
}

TEST_F(DesktopWindow, WhileAnEngineRunsEscapeGivesNoCancelButExitStopsIt) {
  int code = RunProgram([] {
    CCopyJob job;
    g_pActiveJob = &job;
    g_runState = Busy;
    QWidget* window = Widget(g_pMainDialog);
    QWidget* focus = window->focusWidget() ? window->focusWidget() : window;

    // Events arriving while the engine pumps; a message of the program's
    // own makes sure the pump does not skip its poll.
    QCoreApplication::postEvent(focus,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    g_pMainDialog->PostMessage(WM_USER);
    PumpWaitingMessages();
    EXPECT_EQ(g_runState, Busy);
    EXPECT_TRUE(window->isVisible());

    QCheckBox* box = ChildWithText<QCheckBox>(window, "Always On Top");
    QMetaObject::invokeMethod(box, "click", Qt::QueuedConnection);
    g_pMainDialog->PostMessage(WM_USER);
    PumpWaitingMessages();
    EXPECT_FALSE(window->windowHandle()->flags() & Qt::WindowStaysOnTopHint);

    QPushButton* exit = ChildWithText<QPushButton>(window, "Exit");
    QMetaObject::invokeMethod(exit, "click", Qt::QueuedConnection);
    g_pMainDialog->PostMessage(WM_USER);
    PumpWaitingMessages();
    EXPECT_EQ(g_runState, StopRequested);
    EXPECT_NE(g_pMainDialog, nullptr);

    // The engine has returned on the stop; the drop handler lets go of the
    // job and posts the cancel command, which ends the program.
    g_pActiveJob = nullptr;
    g_pMainDialog->PostMessage(WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(g_pMainDialog, nullptr);
}

// ---- drops ------------------------------------------------------------------

// A drop whose source proposes a move, as a file manager does when the user
// holds Shift.
class MoveProposingDrop : public QDropEvent {
 public:
  MoveProposingDrop(QEvent::Type type, const QPointF& at, const QMimeData* data)
      : QDropEvent(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::ShiftModifier,
                   type) {
    m_defaultAction = Qt::MoveAction;
    m_dropAction = Qt::MoveAction;
  }
};

// Takes WM_DROPFILES before the drop handler does, to see what reaches it.
class DropRecorder {
 public:
  static std::vector<std::string> paths;
  static int received;
};
std::vector<std::string> DropRecorder::paths;
int DropRecorder::received = 0;

class RecordingMainDialog : public CMainDialog {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_DROPFILES) {
      auto drop = reinterpret_cast<HDROP>(wParam);
      UINT count = DragQueryFile(drop, 0xFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        char path[256];
        DragQueryFile(drop, i, path, sizeof path);
        DropRecorder::paths.push_back(path);
      }
      ++DropRecorder::received;
      DragFinish(drop);
      return 0;
    }
    return CMainDialog::WindowProc(message, wParam, lParam);
  }
};

// The start-up step of the program, with the recorder as the main window.
class RecordingApp : public CQuorvaneApp {
 public:
  BOOL InitInstance() override {
    g_pMainDialog = new RecordingMainDialog;
    m_pMainWnd = g_pMainDialog;
    g_pMainDialog->DragAcceptFiles(TRUE);
    return TRUE;
  }
};

TEST_F(DesktopWindow, DropOfLocalFilesIsACopyAndReachesTheWindowAfterTheEvent) {
  QTemporaryDir folder;
  ASSERT_TRUE(SetDriveOverride(("C=fixed:/;E=fixed:" + folder.path().toStdString()).c_str()));
  DropRecorder::paths.clear();
  DropRecorder::received = 0;

  int code = RunProgram<RecordingApp>([&] {
    QWidget* window = Widget(g_pMainDialog);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->acceptDrops());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(folder.path() + "/SURVEY.DAT"),
                  QUrl(QStringLiteral("file://localhost") + folder.path() + "/REPORT.DOC"),
                  QUrl(QStringLiteral("https://example.org/remote.bin"))});
    QPointF at(5, 5);
    MoveProposingDrop enter(QEvent::DragEnter, at, &data);
    QApplication::sendEvent(window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);

    MoveProposingDrop drop(QEvent::Drop, at, &data);
    QApplication::sendEvent(window, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    EXPECT_EQ(DropRecorder::received, 0);  // queued, not handled inside the event

    QTimer::singleShot(0, [] {
      EXPECT_EQ(DropRecorder::received, 1);
      EXPECT_EQ(LiveDrops(), 0);
      ClickExit();
    });
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(DropRecorder::paths, (std::vector<std::string>{"E:\\SURVEY.DAT", "E:\\REPORT.DOC"}));
}

// Files copied in a file manager and pasted into the main window (Ctrl+V,
// Shift+Insert, wherever the focus is in it) are one drop, as a drag of
// them is; a clipboard without local files, or another key, is none. The
// test owns the clipboard.
TEST_F(DesktopWindow, PasteOfCopiedFilesIsOneDrop) {
  QTemporaryDir folder;
  ASSERT_TRUE(SetDriveOverride(("C=fixed:/;E=fixed:" + folder.path().toStdString()).c_str()));
  const QByteArray a = QUrl::fromLocalFile(folder.path() + "/SURVEY.DAT").toEncoded();
  const QByteArray b = QUrl::fromLocalFile(folder.path() + "/My Data.bin").toEncoded();
  const std::vector<std::string> both = {"E:\\SURVEY.DAT", "E:\\My Data.bin"};
  struct Case {
    const char* what;
    QString format;
    QByteArray bytes;
    int key;
    Qt::KeyboardModifiers modifiers;
    std::vector<std::string> dropped;  // empty: no drop
  };
  const Case cases[] = {
      {"uri-list, Ctrl+V", "text/uri-list", a + "\r\n" + b + "\r\n", Qt::Key_V, Qt::ControlModifier,
       both},
      {"copied files, Shift+Insert", "x-special/gnome-copied-files", "copy\n" + a + "\n" + b,
       Qt::Key_Insert, Qt::ShiftModifier, both},
      {"cut files, a copy all the same",
       "x-special/gnome-copied-files",
       "cut\n" + a,
       Qt::Key_V,
       Qt::ControlModifier,
       {"E:\\SURVEY.DAT"}},
      {"plain text",
       "text/plain",
       folder.path().toUtf8() + "/SURVEY.DAT",
       Qt::Key_V,
       Qt::ControlModifier,
       {}},
      {"remote files",
       "text/uri-list",
       "sftp://server/home/ann/a.bin\r\n",
       Qt::Key_V,
       Qt::ControlModifier,
       {}},
      {"Ctrl+C", "text/uri-list", a + "\r\n", Qt::Key_C, Qt::ControlModifier, {}},
  };
  std::vector<std::vector<std::string>> seen;
  std::vector<int> drops;
  int code = RunProgram<RecordingApp>([&] {
    QWidget* window = Widget(g_pMainDialog);
    ASSERT_NE(window, nullptr);
    QPushButton* exit = ChildWithText<QPushButton>(window, "Exit");
    ASSERT_NE(exit, nullptr);
    for (const Case& c : cases) {
      DropRecorder::paths.clear();
      DropRecorder::received = 0;
      auto* data = new QMimeData;
      data->setData(c.format, c.bytes);
      QApplication::clipboard()->setMimeData(data);
      // At a control of the window, where the focus is.
      QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
      QApplication::sendEvent(exit, &press);
      int before = DropRecorder::received;  // queued, not handled inside the event
      QCoreApplication::processEvents();
      drops.push_back(before * 100 + DropRecorder::received);
      seen.push_back(DropRecorder::paths);
    }
    ClickExit();
  });
  EXPECT_EQ(code, 0);
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(drops[i], cases[i].dropped.empty() ? 0 : 1);
    EXPECT_EQ(seen[i], cases[i].dropped);
  }
}

// Screen readers are told the main window is a frame, a window of the
// program's own, not a dialog that waits for an answer.
TEST_F(DesktopWindow, ScreenReadersAreToldTheMainWindowIsAFrame) {
  QAccessible::Role role = QAccessible::NoRole;
  QString name;
  int code = RunProgram([&] {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Widget(g_pMainDialog));
    ASSERT_NE(a, nullptr);
    role = a->role();
    name = a->text(QAccessible::Name);
    ClickExit();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(role, QAccessible::Window);
  EXPECT_EQ(name, "Quorvane for 3.1 and 95");
}

// The title on the window's frame. Where the window system draws the frame
// (X11, offscreen), the native window has the whole title. Where Qt draws it
// itself (Wayland without frames of the compositor's own), it has what fits
// between the frame's icon and its buttons in the frame's 14-pixel type, cut
// at a word with an ellipsis, so no letter is cut in half. The window object
// and screen readers keep the whole title either way.
TEST_F(DesktopWindow, TheFrameShowsItsTitleWithNothingCutOff) {
  const QString whole = QStringLiteral("Quorvane for 3.1 and 95");
  QString native, widgetTitle, accessible;
  int frameWidth = 0;
  bool qtFrame = false;
  int code = RunProgram([&] {
    QWidget* window = Widget(g_pMainDialog);
    ASSERT_NE(window, nullptr);
    // Once the native window is shown with its frame.
    auto* poll = new QTimer(window);
    auto* deadline = new QDeadlineTimer(20000);
    QObject::connect(poll, &QTimer::timeout, window, [&, window, poll, deadline] {
      QWindow* handle = window->windowHandle();
      bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
      bool framed = handle && handle->isExposed() && (!wayland || handle->frameMargins().top() > 0);
      if (!framed && !deadline->hasExpired()) return;
      poll->stop();
      delete deadline;
      if (handle) {
        QCoreApplication::processEvents();  // the title set once the frame came
        native = handle->title();
        frameWidth = handle->frameGeometry().width();
        qtFrame = wayland && handle->frameMargins().top() > 0;
      }
      widgetTitle = window->windowTitle();
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(window);
      accessible = a ? a->text(QAccessible::Name) : QString();
      ClickExit();
    });
    poll->start(20);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(widgetTitle, whole);
  EXPECT_EQ(accessible, whole);
  if (!qtFrame) {
    EXPECT_EQ(native, whole);
    return;
  }
  std::printf("the frame drawn by Qt, %d pixels wide, shows \"%s\"\n", frameWidth,
              qPrintable(native));
  QFont font = QGuiApplication::font();
  font.setPixelSize(14);
  // Centred above the window, clear of the three buttons on the right.
  EXPECT_LE(QFontMetrics(font).horizontalAdvance(native),
            frameWidth - 2 * (3 * 18 + 2 * 5 + 8 + 5));
  if (native != whole) {
    ASSERT_TRUE(native.endsWith(QChar(0x2026))) << native.toStdString();
    QString kept = native.chopped(1);
    EXPECT_TRUE(whole.startsWith(kept + QLatin1Char(' '))) << native.toStdString();
    EXPECT_FALSE(kept.isEmpty());
  }
}

// The same on a Wayland compositor that leaves the frame to the program: a
// headless weston of the test's own, the test above run there in a test
// program of its own; and there the destination dialog's folder list shows
// every name whole at 1x and 2x.
TEST(WaylandFrame, TheTitleFitsTheFrameQtDrawsOnWeston) {
  if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
    GTEST_SKIP() << "weston is not installed (scripts/deps --test)";
  QTemporaryDir run;
  ASSERT_TRUE(run.isValid());
  QFile::setPermissions(run.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QString socket = QStringLiteral("wayland-quorvane-test");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.path());
  env.remove(QStringLiteral("DISPLAY"));
  Started weston;
  weston.process.setProcessEnvironment(env);
  weston.process.setProcessChannelMode(QProcess::MergedChannels);
  weston.process.start(
      QStringLiteral("weston"),
      {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
       QStringLiteral("--no-config"), QStringLiteral("--socket=") + socket,
       QStringLiteral("--width=800"), QStringLiteral("--height=600")});
  ASSERT_TRUE(weston.process.waitForStarted(20000));
  QDeadlineTimer up(20000);
  while (!QFileInfo::exists(run.path() + QStringLiteral("/") + socket) && !up.hasExpired() &&
         weston.process.state() == QProcess::Running)
    QThread::msleep(20);
  if (!QFileInfo::exists(run.path() + QStringLiteral("/") + socket))
    GTEST_SKIP() << "weston cannot run here: " << weston.process.readAll().toStdString();

  env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
  // Under the sanitizers, libwayland-client and Qt's Wayland plugins, which
  // are unloaded at exit, leave allocations of their own behind; the
  // program's are checked by every other test.
  env.insert(QStringLiteral("ASAN_OPTIONS"),
             env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
  // Returns what the test printed; `passed` tells whether it passed.
  auto runThere = [&](const QString& test, const QString& scale, bool* passed) {
    QProcess child;
    QProcessEnvironment scaled = env;
    scaled.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    child.setProcessEnvironment(scaled);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + test});
    bool ended = child.waitForFinished(60000);
    if (!ended) {
      child.kill();
      child.waitForFinished(20000);
    }
    QString output = QString::fromUtf8(child.readAll());
    *passed = ended && child.exitCode() == 0 && output.contains("[  PASSED  ] 1 test.");
    return output;
  };
  bool passed = false;
  QString output = runThere(QStringLiteral("DesktopWindow.TheFrameShowsItsTitleWithNothingCutOff"),
                            "1", &passed);
  EXPECT_TRUE(passed) << output.toStdString();
  EXPECT_TRUE(output.contains("the frame drawn by Qt")) << output.toStdString();
  // And the destination dialog's folder list there, at 1x and 2x.
  for (const char* scale : {"1", "2"}) {
    output = runThere(QStringLiteral("DestinationDialogQtTest.EveryFolderNameShowsWhole"),
                      QString::fromLatin1(scale), &passed);
    EXPECT_TRUE(passed) << "QT_SCALE_FACTOR=" << scale << "\n" << output.toStdString();
  }
  weston.process.terminate();
  weston.process.waitForFinished(20000);
}

TEST_F(DesktopWindow, DragOfRemoteFilesOnlyIsRefused) {
  int code = RunProgram([] {
    QWidget* window = Widget(g_pMainDialog);
    QMimeData data;
    data.setUrls({QUrl(QStringLiteral("sftp://server/home/ann/a.bin"))});
    MoveProposingDrop enter(QEvent::DragEnter, QPointF(5, 5), &data);
    enter.ignore();
    QApplication::sendEvent(window, &enter);
    EXPECT_FALSE(enter.isAccepted());
    ClickExit();
  });
  EXPECT_EQ(code, 0);
}

// ---- the animated icon -----------------------------------------------------------

bool ShowsIcon(QWidget* window, UINT id) {
  QImage shown =
      window->windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  return shown == IconPixmap(id).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(DesktopWindow, MinimisedWindowShowsTheNextFrameAtEachTickAndMove) {
  int code = RunProgram([] {
    QWidget* window = Widget(g_pMainDialog);
    window->showMinimized();  // a change of position: frame 3
    EXPECT_TRUE(g_pMainDialog->IsIconic());
    EXPECT_TRUE(ShowsIcon(window, 3));
    g_pMainDialog->SendMessage(WM_TIMER, kBusyTimerId);
    EXPECT_TRUE(ShowsIcon(window, 4));
    g_pMainDialog->SendMessage(WM_TIMER, kBusyTimerId);
    EXPECT_TRUE(ShowsIcon(window, 5));

    // Restored, it shows the program's icon again.
    window->showNormal();
    EXPECT_FALSE(g_pMainDialog->IsIconic());
    EXPECT_TRUE(ShowsIcon(window, 2));
    ClickExit();
  });
  EXPECT_EQ(code, 0);
}

// The window's icon offers every size a desktop asks for, each drawn after
// the 32-pixel design; the busy frames have their HiDPI pixmaps, pixel for
// pixel the design doubled.
TEST(WindowIcons, EverySizeOfTheProgramAndTheFramesAtTwice) {
  QIcon program = IconImage(2);
  QList<QSize> sizes = program.availableSizes();
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
  QImage design = IconPixmap(2).toImage().convertToFormat(QImage::Format_ARGB32);
  QImage large = program.pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(large.size(), QSize(256, 256));
  EXPECT_EQ(large.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation), design);

  for (UINT frame = 3; frame <= 6; ++frame) {
    QIcon icon = IconImage(frame);
    QImage normal =
        icon.pixmap(QSize(32, 32), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    QImage twice = icon.pixmap(QSize(32, 32), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(normal.size(), QSize(32, 32)) << frame;
    ASSERT_EQ(twice.size(), QSize(64, 64)) << frame;
    EXPECT_EQ(normal.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation), twice) << frame;
  }
  EXPECT_TRUE(IconImage(7).isNull());
}

// ---- the About box ------------------------------------------------------------

TEST_F(DesktopWindow, AboutBoxIsModalOverTheMainWindowWithEveryText) {
  QStringList texts;
  bool modal = false;
  bool ownedByMain = false;
  bool mainTookInput = true;
  int code = RunProgram([&] {
    QWidget* window = Widget(g_pMainDialog);
    QTimer::singleShot(0, [&, window] {
      QWidget* about = QApplication::activeModalWidget();
      ASSERT_NE(about, nullptr);
      EXPECT_EQ(about->windowTitle(), "About Quorvane");
      modal = about->windowModality() != Qt::NonModal;
      ownedByMain = about->parentWidget() == window;
      mainTookInput = g_pMainDialog->IsInputEnabled();
      for (QLabel* label : about->findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts << label->text();
      QPushButton* ok = ChildWithText<QPushButton>(about, "OK");
      ASSERT_NE(ok, nullptr);
      ok->click();
    });
    ChildWithText<QPushButton>(window, "About")->click();  // returns when the box is closed
    EXPECT_TRUE(g_pMainDialog->IsInputEnabled());
    ClickExit();
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(modal);
  EXPECT_TRUE(ownedByMain);
  EXPECT_FALSE(mainTookInput);
  EXPECT_TRUE(texts.contains("Version 1.02"));
  EXPECT_TRUE(texts.contains(
      "Quorvane can copy a file BIGGER than a disk.. to disks.. and back.\nSimply Drag the "
      "file/s from the File Manager (Explorer) and Drop it/them on the Quorvane window."));
  EXPECT_TRUE(texts.contains(
      "Quorvane installs a copy of itself on the 1st disk.. so you do not have to have it "
      "on the destination machine.\nNext time you got to get that Huge Slide Show to the "
      "laptop.. use  Quorvane."));
}

}  // namespace
