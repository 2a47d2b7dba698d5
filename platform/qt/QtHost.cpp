// The Qt host: its construction, which window objects may still receive
// messages, the pump and the loops, the timers, and the start-up. The
// dialogs are built in QtWidgetFactory.cpp, their state mirrored in
// QtMirror.cpp, the boxes shown in QtBoxes.cpp.
#include "platform/qt/QtHost.h"

#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <string>

#include "platform/disk/Arguments.h"
#include "platform/disk/InstanceLock.h"
#include "platform/qt/QtDialogWidget.h"
#include "platform/window/Drop.h"

using namespace qtdialog;

namespace {

// One message on its way to a window. The window may be gone on delivery, so `wnd` is compared by
// address and serial before it is dereferenced. Qt owns the event once it is posted.
struct PostedMessage : QEvent {
  PostedMessage(CWnd* w, quint64 s, UINT m, WPARAM wp, LPARAM lp)
      : QEvent(kPostedMessageEvent), wnd(w), serial(s), message(m), wParam(wp), lParam(lp) {}
  CWnd* wnd;
  // Taken at posting time. The address alone would not do, because a later window object can be
  // created at the same one.
  quint64 serial;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Uses the same queue as the posted messages, so messages posted before it are handled first.
struct QuitRequest : QEvent {
  explicit QuitRequest(int code) : QEvent(kQuitRequestEvent), exitCode(code) {}
  int exitCode;
};

}  // namespace

// ---- construction ----------------------------------------------------------

QtHost::QtHost() {
  SetHost(this);
  static bool s_frames = [] {
    QAccessible::installFactory(FrameAccessible);
    return true;
  }();
  (void)s_frames;
  if (qApp) qApp->installEventFilter(this);
}

QtHost::~QtHost() {
  if (qApp) qApp->removeEventFilter(this);
  // The timers have no parent object, so the map owns them.
  for (auto& timer : m_timers) delete timer.second;
  m_timers.clear();
  std::set<QWidget*> dialogs = m_dialogs;
  for (QWidget* w : dialogs) {
    if (DialogWidget* d = AsDialogWidget(w); d && d->dialog) {
      // Window objects can outlive the host; their peers are cleared so that they keep no pointer
      // to a deleted widget.
      for (CWnd* child : d->dialog->Children()) child->m_pPeer = nullptr;
      d->dialog->m_pPeer = nullptr;
      d->dialog = nullptr;
    }
    delete w;
  }
}

// Null before BuildDialog has made the widget and after DestroyWindow. Callers have to allow for
// that.
QWidget* QtHost::Widget(const CWnd& wnd) { return static_cast<QWidget*>(wnd.m_pPeer); }

// The base units are measured from this font, so another size here scales the dialogs and their
// controls as well.
QFont QtHost::DialogFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  return font;
}

// The advance covers 52 letters: 312 pixels would mean letters 6 wide on average.
DialogBaseUnits QtHost::BaseUnits(const QFont& font) {
  QFontMetrics metrics(font);
  int advance = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return BaseUnitsFromMetrics(advance, metrics.height());
}

// ---- serials: which window objects may still receive messages -------------

quint64 QtHost::Serial(CWnd& wnd) {
  auto it = m_serials.find(&wnd);
  if (it != m_serials.end()) return it->second;
  quint64 serial = m_nextSerial++;
  m_serials.emplace(&wnd, serial);
  return serial;
}

// Looks up the address without dereferencing it, so the pointer may belong to a deleted window.
bool QtHost::IsLive(const CWnd* wnd, quint64 serial) const {
  auto it = m_serials.find(wnd);
  return it != m_serials.end() && it->second == serial;
}

// Cuts a window off from its timers and from queued messages. The messages stay in Qt's queue and
// fail IsLive when they are delivered.
void QtHost::Forget(CWnd& wnd) {
  m_serials.erase(&wnd);
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    if (it->first.first == &wnd) {
      delete it->second;
      it = m_timers.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- messages and loops ------------------------------------------------------

void QtHost::Dispatch(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  wnd.SendMessage(message, wParam, lParam);
}

// Each increment is matched by a decrement in event(). If the count stayed above 0,
// PumpWaitingMessages would no longer skip a poll.
BOOL QtHost::PostMessage(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ++m_pendingPosts;
  QCoreApplication::postEvent(this, new PostedMessage(&wnd, Serial(wnd), message, wParam, lParam));
  return TRUE;
}

void QtHost::PostQuitMessage(int exitCode) {
  ++m_pendingPosts;
  QCoreApplication::postEvent(this, new QuitRequest(exitCode));
}

bool QtHost::event(QEvent* e) {
  if (e->type() == kPostedMessageEvent) {
    // Counted down before the handler runs, because the handler may pump itself and the count
    // should cover only messages still waiting.
    --m_pendingPosts;
    auto* p = static_cast<PostedMessage*>(e);
    if (IsLive(p->wnd, p->serial))
      p->wnd->SendMessage(p->message, p->wParam, p->lParam);
    else if (p->message == WM_DROPFILES)
      DragFinish(reinterpret_cast<HDROP>(p->wParam));  // nobody will read it now
    return true;
  }
  if (e->type() == kQuitRequestEvent) {
    --m_pendingPosts;
    if (m_pumping) return true;  // the pump drops it
    // Remembered as well, since the request may arrive before RunMessageLoop has a loop to leave.
    m_quitPending = true;
    m_exitCode = static_cast<QuitRequest*>(e)->exitCode;
    if (m_mainLoop) m_mainLoop->exit(m_exitCode);
    return true;
  }
  return QObject::event(e);
}

// With skipping on, a poll 0.4 ms after the last one returns at once and one after 1.2 ms runs;
// input that arrives in between waits for a later poll.
void QtHost::PumpWaitingMessages() {
  // An empty poll costs about as much as a quarter of a block's copy, so
  // polls closer than a millisecond are skipped unless a message of ours
  // is waiting.
  if (m_pollSkip && m_pendingPosts == 0 && m_lastPoll.isValid() &&
      m_lastPoll.nsecsElapsed() < 1000000)
    return;
  m_lastPoll.start();
  // Restored rather than set to false: a handler run from here may pump again, and the outer poll
  // must still count as pumping afterwards. While the flag is set, quit requests are dropped and
  // modeless dialogs get no dialog keys.
  bool wasPumping = m_pumping;
  m_pumping = true;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  m_pumping = wasPumping;
}

int QtHost::RunMessageLoop() {
  // A quit that came first ends the run without starting a loop. The flag is reset below, so
  // another run starts afresh.
  if (!m_quitPending) {
    QEventLoop loop;
    m_mainLoop = &loop;
    loop.exec();
    m_mainLoop = nullptr;
  }
  m_quitPending = false;
  return m_exitCode;
}

// Gives Escape and Enter to the program's dialogs instead of Qt. Returning true swallows the key,
// false passes it on.
bool QtHost::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
  auto* key = static_cast<QKeyEvent*>(e);
  int k = key->key();
  bool dialogKey = k == Qt::Key_Tab || k == Qt::Key_Backtab || k == Qt::Key_Escape ||
                   k == Qt::Key_Return || k == Qt::Key_Enter;
  // Qt delivers a key to the native window object first and then to the widget; only the widget's
  // turn counts.
  if (!dialogKey || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  DialogWidget* d = OwningDialog(widget);
  // Message boxes are no DialogWidget, so they keep Qt's own handling of these keys.
  if (!d) return false;
  if (e->type() == QEvent::ShortcutOverride) return false;
  // The pump applies no dialog keys: a modeless dialog ignores them there.
  if (m_pumping && !d->dialog->IsModal()) return true;
  if (k == Qt::Key_Escape) {
    d->dialog->PressEscape();
    return true;
  }
  if (k == Qt::Key_Return || k == Qt::Key_Enter) {
    // Passes the id of the push button that has the focus in this dialog, otherwise 0: with the
    // focus in a list, PressEnter gets 0.
    QWidget* focus = QApplication::focusWidget();
    int focusId =
        focus && qobject_cast<QPushButton*>(focus) && focus->window() == d ? ControlId(focus) : 0;
    d->dialog->PressEnter(focusId);
    return true;
  }
  return false;  // Tab: Qt moves the focus along the template order
}

// ---- timers ------------------------------------------------------------------

UINT QtHost::SetTimer(CWnd& wnd, UINT id, UINT periodMs) {
  auto key = std::make_pair(static_cast<const CWnd*>(&wnd), id);
  QTimer*& timer = m_timers[key];
  if (!timer) {
    timer = new QTimer;
    quint64 serial = Serial(wnd);
    CWnd* target = &wnd;
    QObject::connect(timer, &QTimer::timeout, this, [this, target, serial, id] {
      if (IsLive(target, serial)) target->SendMessage(WM_TIMER, id, 0);
    });
  }
  timer->start(static_cast<int>(periodMs));
  return id ? id : 1;
}

// Returns FALSE if there is no such timer. The map entry goes with the timer, because SetTimer
// reuses any pointer it finds there.
BOOL QtHost::KillTimer(CWnd& wnd, UINT id) {
  auto it = m_timers.find(std::make_pair(static_cast<const CWnd*>(&wnd), id));
  if (it == m_timers.end()) return FALSE;
  delete it->second;
  m_timers.erase(it);
  return TRUE;
}

// ---- start-up ----------------------------------------------------------------

int AfxWinMain(int argc, char** argv, CWinApp& app) {
  // Wayland offers neither always-on-top nor a minimised state: prefer
  // XWayland unless the user chose a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
      !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "xcb");
  std::unique_ptr<QApplication> ownApp;
  static int s_argc = 0;
  if (!QApplication::instance()) {
    s_argc = argc;
    ownApp = std::make_unique<QApplication>(s_argc, argv);
  }
  QApplication::setQuitOnLastWindowClosed(false);
  QtHost host;

  // One instance: a flock held on a file in the runtime folder, the same
  // lock the terminal's start takes, so a crashed instance's lock is free at
  // once. Without a folder safe for it, the program runs without the lock.
  InstanceLock lock;
  AfxPrepareApp(app, argc > 0 ? argv[0] : nullptr,
                lock.Take(InstanceLockPath()) ? nullptr : static_cast<void*>(&lock));

  if (!app.InitInstance()) return app.ExitInstance();
  // The files named on the command line (what Qt left of it): one drop, taken
  // once the window is shown.
  std::vector<std::string> paths;
  for (int i = 1; i < s_argc && argv[i]; ++i) paths.push_back(argv[i]);
  if (!ownApp) paths.clear();  // the caller's application: its arguments are not ours
  if (CWnd* main = AfxGetMainWnd(); main && !paths.empty())
    PostArgumentsDrop(*main, DosPathsOfArguments(paths));
  return app.Run();
}
