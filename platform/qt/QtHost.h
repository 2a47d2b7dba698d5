// The Qt host: the UI host of the running program. Its parts: the dialog
// widgets (platform/qt/QtDialogWidget.h), the widget factory
// (QtWidgetFactory.cpp), the state mirror (QtMirror.cpp), the boxes
// (QtBoxes.cpp), and the pump and timers (QtHost.cpp). Dialogs are QDialogs
// built from their templates with standard widgets laid out in dialog units
// (platform/window/DialogUnits.h) of the dialog font; boxes are QMessageBoxes;
// posted messages are posted QEvents; timers are QTimers.
//
// The window objects keep the state; this host mirrors it onto the widgets
// (WindowChanged) and hands the user's clicks, selections and dialog keys to
// CDialog::ClickControl, SelectListIndex, PressEnter, PressEscape and
// PressClose, so the handlers run as they do under the scripted host.
// Inside PumpWaitingMessages the dialog keys (Tab, Enter, Escape) do nothing
// in a modeless dialog; modal dialogs and boxes opened from the pump run
// their own loops, where they work.
//
// A box that opens while the main window is not the active one asks for
// attention (QApplication::alert: the urgency hint on X11, activation on
// Wayland) and shows a desktop notification of its caption and text; during a job the docks show
// its progress and, while a box waits, that it is urgent (platform/qt/QtLauncher.h).
//
// Icons: ControlKind::Icon controls show the Qt resource
// ":/icons/<number>.png" (resources/*.qrc, platform/qt/QtIcons.h), when there
// is one. Files dropped from file managers reach the main window through
// the desktop's event filter (platform/qt/QtStart.cpp, platform/qt/QtDrop.h).
#pragma once

#include <QElapsedTimer>
#include <QFont>
#include <QObject>
#include <map>
#include <set>
#include <utility>

#include "platform/qt/QtDialogWidget.h"
#include "platform/qt/QtLauncher.h"
#include "platform/window/DialogUnits.h"
#include "platform/window/Host.h"
#include "platform/window/Wnd.h"

class QEventLoop;
class QTimer;
class QWidget;

class QtHost : public QObject, public UiHost, public qtdialog::DialogWidgetHost {
 public:
  QtHost();  // installs itself as the host
  ~QtHost() override;

  // The native widget of a window object (its QDialog or control widget),
  // or null when it has none.
  static QWidget* Widget(const CWnd& wnd);
  // The dialogs' font, a sans serif at 8 points, and its base units.
  static QFont DialogFont();
  static DialogBaseUnits BaseUnits(const QFont& font);

  bool InsidePump() const override { return m_pumping; }
  // On (the default), the pump skips the queue poll while less than a
  // millisecond has passed since the last one, unless a message of ours
  // waits; off, every call polls. The benchmark compares the two.
  void SetPollSkip(bool on) { m_pollSkip = on; }
  bool QuitPending() const { return m_quitPending; }

  // ---- UiHost ----
  int MessageBox(CWnd* owner, const char* text, const char* caption, UINT flags) override;
  void MessageBeep(UINT type) override;
  void WindowChanged(CWnd& wnd, UINT what) override;
  void SetFocus(CWnd& wnd) override;
  void PumpWaitingMessages() override;
  BOOL PostMessage(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostQuitMessage(int exitCode) override;
  int RunMessageLoop() override;
  UINT SetTimer(CWnd& wnd, UINT id, UINT periodMs) override;
  BOOL KillTimer(CWnd& wnd, UINT id) override;
  BOOL CreateModeless(CDialog& dialog) override;
  int RunModal(CDialog& dialog) override;
  void EndModal(CDialog& dialog, int result) override;
  void DestroyWindow(CWnd& wnd) override;
  RECT ScreenRect() override;
  void SetDialogColors(COLORREF background, COLORREF text) override;
  void SetTaskProgress(CWnd& wnd, int permille) override;

  // ---- DialogWidgetHost ----
  void Mirror(CWnd& wnd, UINT what) override;
  void Dispatch(CWnd& wnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  quint64 Serial(CWnd& wnd);
  bool IsLive(const CWnd* wnd, quint64 serial) const;
  void Forget(CWnd& wnd);
  QWidget* BuildDialog(CDialog& dialog, bool modal);
  void MirrorAll(CDialog& dialog);
  void ApplyFocus(CWnd* focus);

  bool m_pumping = false;
  bool m_pollSkip = true;
  QElapsedTimer m_lastPoll;
  int m_pendingPosts = 0;
  bool m_quitPending = false;
  int m_exitCode = 0;
  QEventLoop* m_mainLoop = nullptr;
  std::map<const CWnd*, quint64> m_serials;  // windows that may receive messages
  quint64 m_nextSerial = 1;
  std::map<std::pair<const CWnd*, UINT>, QTimer*> m_timers;
  std::set<QWidget*> m_dialogs;  // dialog widgets alive
  LauncherEntry m_launcher;
  DesktopNotification m_notification;
  bool m_busy = false;  // a job's progress is shown
  bool m_colorsSet = false;
  COLORREF m_background = 0;
  COLORREF m_text = 0;
};
