// The UI host: what the system's code asks of the window system, behind one
// interface. Production uses the Qt host (platform/QtHost), tests the
// scripted host (platform/ScriptedHost), which records a transcript and
// answers boxes and dialogs from a queue.
#pragma once

#include "platform/Win.h"

class CWnd;
class CDialog;

class UiHost {
 public:
  virtual ~UiHost() = default;

  // A modal box owned by `owner` (null: no owner); the owner is disabled while
  // it is open. Returns IDOK or IDCANCEL.
  virtual int MessageBox(CWnd* owner, const char* text, const char* caption, UINT flags) = 0;
  virtual void MessageBeep(UINT type) = 0;

  // A window's text, enabled state, visibility, check state or list content
  // changed; the host brings its native widget up to date (and the scripted
  // host records status line texts).
  virtual void WindowChanged(CWnd& wnd) = 0;
  virtual void SetFocus(CWnd& wnd) = 0;

  // Handles every waiting message and returns as soon as none is left; never
  // waits. A quit request taken off the queue here is dropped.
  virtual void PumpWaitingMessages() = 0;

  // Queues a message for `wnd`; it is dispatched by the next pump, a box's or
  // dialog's loop, or the main loop.
  virtual BOOL PostMessage(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual void PostQuitMessage(int exitCode) = 0;

  virtual UINT SetTimer(CWnd& wnd, UINT id, UINT periodMs) = 0;
  virtual BOOL KillTimer(CWnd& wnd, UINT id) = 0;

  // Windows built from templates: a modeless dialog is created and shown, a
  // modal one runs until EndDialog and returns its result.
  virtual BOOL CreateModeless(CDialog& dialog) = 0;
  virtual int RunModal(CDialog& dialog) = 0;
  virtual void EndModal(CDialog& dialog, int result) = 0;
  virtual void DestroyWindow(CWnd& wnd) = 0;
};

// The host in use. Production installs the Qt host at start-up; tests install
// the scripted host.
UiHost& Host();
void SetHost(UiHost* host);
