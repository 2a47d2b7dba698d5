// The UI host: what the program asks of the window system, behind one
// interface. Production uses the Qt host (platform/qt/QtHost), tests the
// scripted host (tests/support/ScriptedHost), which records a transcript and
// answers boxes and dialogs from a queue.
//
// The window objects (platform/window/Wnd.h) hold all state; a host only mirrors it
// onto native widgets and turns user input into the same calls the scripted
// host makes (CDialog::ClickControl, SelectListIndex, PressEscape, ...).
#pragma once

#include "platform/window/Win.h"

class CWnd;
class CDialog;

// What changed in a window, for UiHost::WindowChanged (bits may combine).
enum WndChange : UINT {
  kChangeText = 0x001,
  kChangeEnabled = 0x002,
  kChangeVisible = 0x004,
  kChangeCheck = 0x008,
  kChangeEntries = 0x010,  // list box content (and with it the selection)
  kChangeSelection = 0x020,
  kChangeGeometry = 0x040,  // window rectangle (MoveWindow, SetWindowPos)
  kChangeTopMost = 0x080,
  kChangeIconic = 0x100,  // minimised or restored by the program
  kChangeAcceptFiles = 0x200,
  kChangeIcon = 0x400,   // the picture of the minimised window (DrawIcon)
  kChangeStyle = 0x800,  // the window's style, and with it its frame
};

class UiHost {
 public:
  virtual ~UiHost();  // uninstalls itself when it is the host in use

  // A modal box owned by `owner` (null: no owner); the owner takes no input
  // while it is open (CModalScope). Returns IDOK or IDCANCEL.
  virtual int MessageBox(CWnd* owner, const char* text, const char* caption, UINT flags) = 0;
  virtual void MessageBeep(UINT type) = 0;

  // The program changed a window's state (`what`: WndChange bits); the host
  // brings its native widget up to date (the scripted host records status
  // line texts). Not called for state the host itself reports back (the
  // user moving or minimising a window).
  virtual void WindowChanged(CWnd& wnd, UINT what) = 0;
  // The program gave `wnd` the keyboard focus (CWnd::SetFocus).
  virtual void SetFocus(CWnd& wnd) = 0;

  // Handles every waiting message and returns as soon as none is left; never
  // waits. A quit request taken off the queue here is dropped. Dialog keys
  // (Tab, Enter, Escape) have no effect on a modeless dialog meanwhile.
  virtual void PumpWaitingMessages() = 0;

  // Queues a message for `wnd`; it is dispatched to wnd.WindowProc by the
  // next pump, a box's or dialog's loop, or the main loop. FALSE when the
  // window cannot take messages.
  virtual BOOL PostMessage(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // Queues the quit request that ends RunMessageLoop.
  virtual void PostQuitMessage(int exitCode) = 0;
  // The main message loop: dispatches messages until the quit request is
  // taken off the queue; returns its exit code.
  virtual int RunMessageLoop() = 0;

  // WM_TIMER with `id` to `wnd` every `periodMs`; a second SetTimer with the
  // same window and id restarts it. Returns id (nonzero) on success.
  virtual UINT SetTimer(CWnd& wnd, UINT id, UINT periodMs) = 0;
  virtual BOOL KillTimer(CWnd& wnd, UINT id) = 0;

  // Windows built from templates: a modeless dialog is created (and shown if
  // its template says WS_VISIBLE), a modal one runs until EndDialog and
  // returns its result. Both build the controls with
  // CDialog::CreateControlsFromTemplate and then call CDialog::InitDialog.
  virtual BOOL CreateModeless(CDialog& dialog) = 0;
  virtual int RunModal(CDialog& dialog) = 0;
  virtual void EndModal(CDialog& dialog, int result) = 0;
  // Destroys the native window of `wnd` and of its children, stops its
  // timers and drops its queued messages. Called for every window object
  // when it is destroyed, so it must accept any window, created or not.
  virtual void DestroyWindow(CWnd& wnd) = 0;

  // The screen (the desktop window's client rectangle), in pixels.
  virtual RECT ScreenRect() = 0;
  // Background and text colour of dialogs and boxes.
  virtual void SetDialogColors(COLORREF /*background*/, COLORREF /*text*/) {}
  // How far the work of `wnd` has come, for the desktop's task bar and docks:
  // 0 to 1000, or -1 when it does no work. Hosts without them ignore it.
  virtual void SetTaskProgress(CWnd& /*wnd*/, int /*permille*/) {}
};

// The host in use. Production installs the Qt host at start-up; tests install
// the scripted host. Without one, Host() is a host that does nothing,
// answers every box and dialog with IDCANCEL and complains on stderr.
UiHost& Host();
void SetHost(UiHost* host);
bool HasHost();
