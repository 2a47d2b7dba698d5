// The terminal host: the UI host for a machine without Qt 6 or without a
// display, but with a terminal. Boxes are printed with their caption and
// text and answered from the keyboard (OK the default); a dialog is a text
// form built from its template: its texts, its lists numbered (the first
// list's entries a1, a2, ..., the second's b1, b2, ...; a drive with the
// folder it stands for), its check boxes and
// push buttons numbered, and every choice goes through the dialog's own
// handlers (CDialog::SelectListIndex, ClickControl, PressEnter). The main
// window is a form of the same kind; the status line is one line rewritten
// in place. A line naming no choice of the main window is a file dropped on
// it.
//
// End of input, Ctrl-C or a hangup is the close box of the main window (posted
// WM_CLOSE, so a running copy is asked to stop); after it every box and
// dialog takes its way out: Cancel, or OK where a box has only OK.
//
// Texts from outside (file names, a chunk's recorded path) are shown with
// control characters (C0, C1, DEL) and the bidirectional overrides and
// isolates as '?', so that no byte of theirs steers the terminal.
//
// A box takes Enter, o, ok, y, yes for OK and c, cancel, n, no for Cancel;
// another answer is asked again with what is understood. The status line is
// a line of its own with the cursor below it, rewritten in place, so what
// the user types never runs on from it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/window/Host.h"
#include "platform/window/PostQueue.h"
#include "platform/window/Wnd.h"

class TerminalHost : public UiHost {
 public:
  // Reads the keyboard from `in` and writes to `out`, and keeps the main
  // window's control `statusLineId` as its status line; installs itself.
  TerminalHost(int in, std::FILE* out, int statusLineId);
  ~TerminalHost() override;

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
  RECT ScreenRect() override { return RECT{0, 0, 1024, 768}; }

 private:
  enum class Input { Line, Ended, None };

  // A whole line of input (without its line break), waiting at most
  // `timeoutMs` (-1: until one comes).
  Input ReadLine(std::string* line, int timeoutMs);
  void NoteEnd();
  void FireDueTimers();
  int MsToNextTimer() const;
  // Shows the status line's text: on a line of its own, below which the
  // user types, or over it when nothing was printed or typed since.
  void PrintStatus();
  // Shows the status line when a change of it is still to be shown.
  void FlushStatus();
  // Prints `text`, after the status line's change when `statusFirst`.
  void Write(const std::string& text, bool statusFirst = true);
  void ShowForm(CDialog& dialog);
  // A line typed at a form: FALSE when it names no choice or the dialog
  // refused it.
  BOOL Choose(CDialog& dialog, const std::string& line);
  void MainWindowInput(const std::string& line);

  int m_in;
  std::FILE* m_out;
  int m_statusLineId;
  std::string m_pending;  // read, not yet a whole line
  bool m_ended = false;
  bool m_statusOnScreen = false;  // the status line is the line above the cursor
  std::string m_statusShown;      // the text it shows
  std::string m_statusText;       // the text it has now
  bool m_statusDue = false;       // m_statusText is still to be shown
  bool m_bracketsExplained = false;
  bool m_mainFormDue = true;
  long long m_lastPoll = 0;
  PostQueue m_queue;  // timers due on the monotonic clock
};

// Starts the program under the terminal host: the single instance's lock,
// the start-up step, the files named on the command line as one drop on the
// main window, then the message loop. Returns the exit code.
int TerminalWinMain(int argc, char** argv, CWinApp& app);
