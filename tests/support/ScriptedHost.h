// The scripted UI host for tests: records what the user would see as a
// transcript, answers boxes and dialogs from a queue, and runs posted
// messages when the program's loops would.
//
// Usage:
//   ScriptedHost host(kStatusLineId);        // installs itself; uninstalls when destroyed
//   host.AnswerOk();                          // the next box: OK
//   host.AnswerCancel().Then([&] { ... });    // the box after: Cancel, running an action
//                                             // when the user answers (before it returns)
//   host.AnswerDialog({step::SelectEntry(kDestDriveListId, "A:"), step::Click(IDOK)});
//   host.OnPump(3, [&] { host.Click(mainWindow, IDCANCEL); });  // Exit on the 3rd pump
//   ... run the code under test ...
//   host.RunPostedMessages();                 // the main loop after the handler returned
//   EXPECT_EQ(host.Transcript(), (std::vector<std::string>{"status: Complete..", ...}));
//   EXPECT_TRUE(host.Failures().empty());
//
// Every box and every modal dialog takes the next answer, in order; a box
// needs a box answer, a dialog a dialog answer. With none (or the wrong one)
// the box or dialog is recorded with the marker " !unanswered", ends with
// Cancel (OK for a box that has only OK) and a failure is noted.
//
// Transcript, one line per event, in order:
//   status: <text>                          text set on the main window's status line
//   beep                                    MessageBeep(0xFFFF); other types: beep 0x<hex>
//   box <kind> "<caption>": <text> -> OK    kind from the flags: notice 0x40, question 0x41,
//                                           error 0x10, warning 0x11, alert 0x30, else 0x<hex>;
//                                           the answer OK or Cancel
//   dialog "<caption>" -> OK                a modal dialog, written when it ends, with its
//                                           result: OK, Cancel or the number
//   refused: <step>                         a dialog step the dialog refused (a click on a
//                                           disabled control, an entry not listed, ...)
//   focus: main                             the program gave the main window the focus;
//                                           a control: focus: <id>, or focus: <id> in "<caption>"
//                                           outside the main window; a dialog: focus: "<caption>"
//   post: cancel                            WM_COMMAND IDCANCEL posted (to any window)
//   quit                                    PostQuitMessage(0); another code: quit <code>
// Texts and captions are written with EscapeTranscriptText: a line break as
// the two characters \n; a backslash is doubled where it comes before 'n',
// a backslash or a line break, and kept single elsewhere (so C:\DATA stays
// as it is). UnescapeTranscriptText reads it back.
//
// The main window is a modeless dialog without owner (created with
// CDialog::Create). Posted messages queue and are dispatched by the next
// pump (which drops a quit request it takes off the queue), by a box's or a
// dialog's loop (after the answer's actions and after each dialog step,
// stopping at a quit request) and by RunPostedMessages, the main loop (which
// takes the quit request and stops). Pumps are counted, not recorded.
// Timers are tracked, not recorded, and fire only through FireTimers.
// Windows are laid out with kScriptedBaseUnits (platform/window/DialogUnits.h);
// the screen is 1024 x 768 unless SetScreenSize says otherwise.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/window/Host.h"
#include "platform/window/PostQueue.h"
#include "platform/window/Wnd.h"

// One action of the user in a modal dialog.
struct DialogStep {
  enum class Kind { Click, SelectEntry, SelectIndex, Enter, Escape, Close, Do };
  Kind kind = Kind::Click;
  int id = 0;
  std::string text;
  int index = 0;
  std::function<void(CDialog&)> action;  // Kind::Do: inspect or change the dialog
  std::string Describe() const;
};

namespace step {
DialogStep Click(int id);
DialogStep SelectEntry(int id, const std::string& text);  // exact text
DialogStep SelectIndex(int id, int index);
DialogStep Enter();   // the default push button
DialogStep Escape();  // the cancel command
DialogStep Close();   // the close box
DialogStep Do(std::function<void(CDialog&)> action);
}  // namespace step

struct ScriptedAnswer {
  bool isDialog = false;
  int result = IDOK;  // a box's answer
  std::vector<DialogStep> steps;
  std::vector<std::function<void()>> actions;
  // Adds an action run when the user gives this answer, before the box or
  // dialog returns.
  ScriptedAnswer& Then(std::function<void()> action) {
    actions.push_back(std::move(action));
    return *this;
  }
};

std::string EscapeTranscriptText(const std::string& text);
std::string UnescapeTranscriptText(const std::string& text);

class ScriptedHost : public UiHost {
 public:
  // Installs itself as the host. `statusLineId`: the control of the main
  // window whose text is the status line.
  explicit ScriptedHost(int statusLineId);

  // ---- answers (references stay valid while queued) ----
  ScriptedAnswer& AnswerOk();
  ScriptedAnswer& AnswerCancel();
  ScriptedAnswer& AnswerBox(int result);
  ScriptedAnswer& AnswerDialog(std::vector<DialogStep> steps);
  std::size_t PendingAnswers() const { return m_answers.size(); }

  // Runs `action` inside the nth call of PumpWaitingMessages (1 = the first
  // since the host was made), before the pump dispatches waiting messages.
  void OnPump(unsigned n, std::function<void()> action);
  unsigned PumpCount() const { return m_pumpCount; }
  // Runs `action` once, when a timer `id` is next started (the busy timer is
  // started just before an engine runs).
  void OnTimerStart(UINT id, std::function<void()> action);

  // ---- the transcript ----
  const std::vector<std::string>& Transcript() const { return m_transcript; }
  std::string TranscriptText() const;  // the lines, each ended by '\n'
  void ClearTranscript() { m_transcript.clear(); }
  // What went wrong in the script: unanswered or mismatched boxes and
  // dialogs, dialogs left open by their steps, a main loop without quit.
  const std::vector<std::string>& Failures() const { return m_failures; }
  void ClearFailures() { m_failures.clear(); }

  // ---- the message queue ----
  // The main loop after a handler returned: dispatches posted messages
  // until none is left or the quit request is taken (QuitTaken).
  void RunPostedMessages();
  std::size_t PostedCount() const { return m_queue.Size(); }
  bool QuitTaken() const { return m_queue.QuitTaken(); }
  int ExitCode() const { return m_queue.ExitCode(); }

  // ---- timers ----
  bool TimerRunning(const CWnd& wnd, UINT id) const { return m_queue.TimerRunning(wnd, id); }
  std::size_t RunningTimers() const { return m_queue.Timers().size(); }
  void FireTimers() { m_queue.FireAll(); }  // sends WM_TIMER for every running timer, once

  // ---- the user, as the real host would pass them on ----
  BOOL Click(CDialog& dialog, int id) { return dialog.ClickControl(id); }
  // Dialog keys do nothing on a modeless dialog inside the pump.
  BOOL PressEscape(CDialog& dialog);
  BOOL PressEnter(CDialog& dialog, int focusId = 0);
  // Posts WM_DROPFILES with a new drop of these paths (platform/window/Drop.h).
  void DropFiles(CWnd& wnd, const std::vector<std::string>& paths);
  bool InsidePump() const { return m_pumping; }

  void SetScreenSize(int width, int height) { m_screen = RECT{0, 0, width, height}; }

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
  RECT ScreenRect() override { return m_screen; }

  // True for a modeless dialog without owner: the main window.
  static bool IsMainWindow(const CWnd* wnd);

 private:
  void Record(std::string line) { m_transcript.push_back(std::move(line)); }
  void Fail(std::string what) { m_failures.push_back(std::move(what)); }
  bool RunStep(CDialog& dialog, const DialogStep& s);
  std::string Name(const CWnd& wnd) const;
  void Layout(CDialog& dialog);

  std::vector<std::string> m_transcript;
  std::vector<std::string> m_failures;
  std::deque<ScriptedAnswer> m_answers;
  std::multimap<unsigned, std::function<void()>> m_pumpActions;
  std::multimap<UINT, std::function<void()>> m_timerActions;
  unsigned m_pumpCount = 0;
  bool m_pumping = false;
  PostQueue m_queue;
  RECT m_screen{0, 0, 1024, 768};
  int m_statusLineId;
};
