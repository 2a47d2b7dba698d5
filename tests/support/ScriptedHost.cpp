/*
 * Plays the user from a script: queued answers meet the boxes and dialogs the program opens, in
 * order, and events become transcript lines. A box or dialog takes the front answer only if it is
 * of its own kind; otherwise the answer stays queued, the mismatch goes to Fail and the
 * transcript, and the call returns a fallback instead of waiting. Posted messages and timers share
 * m_queue, which is dispatched under a Modal, Pump or Main kind according to the loop that runs.
 * m_pumping tells the key presses whether a pump is under way.
 */
#include "support/ScriptedHost.h"

#include <cstdio>

#include "platform/window/DialogUnits.h"
#include "platform/window/Drop.h"

namespace {

std::string Hex(UINT value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", value);
  return buffer;
}

std::string BoxKind(UINT flags) {
  // The whole value is compared, so one further flag changes the kind: MB_YESNO with
  // MB_ICONINFORMATION shows as "0x44".
  switch (flags) {
    case MB_ICONINFORMATION:
      return "notice";
    case MB_OKCANCEL | MB_ICONINFORMATION:
      return "question";
    case MB_ICONSTOP:
      return "error";
    case MB_OKCANCEL | MB_ICONSTOP:
      return "warning";
    case MB_ICONEXCLAMATION:
      return "alert";
    default:
      return Hex(flags);
  }
}

std::string ResultName(int result) {
  if (result == IDOK) return "OK";
  if (result == IDCANCEL) return "Cancel";
  return std::to_string(result);
}

std::string Quoted(const std::string& text) { return "\"" + EscapeTranscriptText(text) + "\""; }

}  // namespace

// ---- transcript text -------------------------------------------------------

std::string EscapeTranscriptText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      // A backslash is doubled only where reading it back would be ambiguous: C:\DATA stays,
      // C:\new becomes C:\\new. A real newline counts too, because it is written as \n and its
      // backslash would pair with this one.
      char next = i + 1 < text.size() ? text[i + 1] : '\0';
      out += (next == 'n' || next == '\\' || next == '\n') ? "\\\\" : "\\";
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeTranscriptText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Pairs are taken from left to right and both characters skipped, so \\n gives a backslash and
    // an n, not a newline. A single backslash before another character, or at the end, is kept.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// ---- dialog steps ------------------------------------------------------------

std::string DialogStep::Describe() const {
  // This text ends up in the "refused:" lines. The quotes and the # keep an entry named 2 apart
  // from index 2.
  switch (kind) {
    case Kind::Click:
      return "click " + std::to_string(id);
    case Kind::SelectEntry:
      return "select " + std::to_string(id) + " " + Quoted(text);
    case Kind::SelectIndex:
      return "select " + std::to_string(id) + " #" + std::to_string(index);
    case Kind::Enter:
      return "enter";
    case Kind::Escape:
      return "escape";
    case Kind::Close:
      return "close";
    case Kind::Do:
      return "do";
  }
  return "?";
}

namespace step {
DialogStep Click(int id) {
  DialogStep s;
  s.kind = DialogStep::Kind::Click;
  s.id = id;
  return s;
}
DialogStep SelectEntry(int id, const std::string& text) {
  DialogStep s;
  s.kind = DialogStep::Kind::SelectEntry;
  s.id = id;
  s.text = text;
  return s;
}
DialogStep SelectIndex(int id, int index) {
  DialogStep s;
  s.kind = DialogStep::Kind::SelectIndex;
  s.id = id;
  s.index = index;
  return s;
}
DialogStep Enter() {
  DialogStep s;
  s.kind = DialogStep::Kind::Enter;
  return s;
}
DialogStep Escape() {
  DialogStep s;
  s.kind = DialogStep::Kind::Escape;
  return s;
}
DialogStep Close() {
  DialogStep s;
  s.kind = DialogStep::Kind::Close;
  return s;
}
DialogStep Do(std::function<void(CDialog&)> action) {
  DialogStep s;
  s.kind = DialogStep::Kind::Do;
  s.action = std::move(action);
  return s;
}
}  // namespace step

// ---- the host ------------------------------------------------------------

ScriptedHost::ScriptedHost(int statusLineId) : m_statusLineId(statusLineId) { SetHost(this); }

ScriptedAnswer& ScriptedHost::AnswerBox(int result) {
  ScriptedAnswer a;
  a.result = result;
  m_answers.push_back(std::move(a));
  // Refers to the queued entry itself, so actions added through it are stored with this answer. It
  // must not be used once the answer has been taken off the queue.
  return m_answers.back();
}

ScriptedAnswer& ScriptedHost::AnswerOk() { return AnswerBox(IDOK); }
ScriptedAnswer& ScriptedHost::AnswerCancel() { return AnswerBox(IDCANCEL); }

ScriptedAnswer& ScriptedHost::AnswerDialog(std::vector<DialogStep> steps) {
  ScriptedAnswer a;
  a.isDialog = true;
  a.steps = std::move(steps);
  m_answers.push_back(std::move(a));
  return m_answers.back();
}

void ScriptedHost::OnPump(unsigned n, std::function<void()> action) {
  m_pumpActions.emplace(n, std::move(action));
}

std::string ScriptedHost::TranscriptText() const {
  std::string text;
  for (const std::string& line : m_transcript) text += line + "\n";
  return text;
}

bool ScriptedHost::IsMainWindow(const CWnd* wnd) {
  // The main window is known by its form: a dialog that is neither modal nor owned. The cast gives
  // null for a null pointer or a plain control, so callers may pass a missing parent.
  auto* dialog = dynamic_cast<const CDialog*>(wnd);
  return dialog && !dialog->IsModal() && !dialog->Owner();
}

std::string ScriptedHost::Name(const CWnd& wnd) const {
  if (IsMainWindow(&wnd)) return "main";
  if (dynamic_cast<const CDialog*>(&wnd)) return Quoted(wnd.WindowText());
  // A control goes by its id alone in the main window, and elsewhere with its parent's title, as
  // in 5 in "Title".
  std::string id = std::to_string(wnd.GetDlgCtrlID());
  const CWnd* parent = wnd.GetParent();
  if (!parent || IsMainWindow(parent)) return id;
  return id + " in " + Quoted(parent->WindowText());
}

void ScriptedHost::Layout(CDialog& dialog) {
  const DialogTemplate* t = dialog.Template();
  if (!t) return;
  // Fixed units keep the rectangles independent of the machine's fonts.
  DialogBaseUnits base = kScriptedBaseUnits;
  int x = DialogXToPixels(t->x, base);
  int y = DialogYToPixels(t->y, base);
  int w = DialogXToPixels(t->cx, base);
  int h = DialogYToPixels(t->cy, base);
  dialog.SetRects(RECT{x, y, x + w, y + h}, RECT{0, 0, w, h});
  for (CWnd* child : dialog.Children()) {
    const ControlTemplate* ct = child->TemplateControl();
    if (!ct) continue;
    // The far edges are converted from the sums, not from the width and height, so controls that
    // meet in dialog units also meet in pixels after rounding.
    RECT r{DialogXToPixels(ct->x, base), DialogYToPixels(ct->y, base),
           DialogXToPixels(ct->x + ct->cx, base), DialogYToPixels(ct->y + ct->cy, base)};
    child->SetRects(r, RECT{0, 0, r.right - r.left, r.bottom - r.top});
  }
}

// ---- boxes and dialogs ---------------------------------------------------

int ScriptedHost::MessageBox(CWnd* owner, const char* text, const char* caption, UINT flags) {
  bool hasCancel = (flags & MB_TYPEMASK) == MB_OKCANCEL;
  std::string line =
      "box " + BoxKind(flags) + " " + Quoted(caption) + ": " + EscapeTranscriptText(text) + " -> ";
  if (m_answers.empty() || m_answers.front().isDialog) {
    // An unscripted question is declined where it has a Cancel button; a box without one can only
    // return OK.
    int result = hasCancel ? IDCANCEL : IDOK;
    Record(line + ResultName(result) + " !unanswered");
    Fail(std::string("unanswered box ") + Quoted(caption) +
         (m_answers.empty() ? "" : " (a dialog answer is next)"));
    return result;
  }
  // Taken off before its actions run, so a box opened by an action meets the next answer and not
  // this one again.
  ScriptedAnswer answer = std::move(m_answers.front());
  m_answers.pop_front();
  int result = answer.result;
  // OK fits any box, Cancel only one that has the button. Any other result is noted as a failure
  // and replaced, so the program does not receive it.
  if (result != IDOK && !(result == IDCANCEL && hasCancel)) {
    Fail("box " + Quoted(caption) + " cannot be answered " + ResultName(result));
    result = hasCancel ? IDCANCEL : IDOK;
  }
  // Recorded before the actions, so the lines they cause follow the line of the box.
  Record(line + ResultName(result));
  // The scope lasts through the actions and the dispatch, which therefore run as if the box were
  // still open.
  CModalScope modal(owner, &m_pumping);
  for (auto& action : answer.actions) action();
  m_queue.Dispatch(PostQueue::Loop::Modal);
  return result;
}

bool ScriptedHost::RunStep(CDialog& dialog, const DialogStep& s) {
  switch (s.kind) {
    case DialogStep::Kind::Click:
      return dialog.ClickControl(s.id);
    case DialogStep::Kind::SelectEntry:
      return dialog.SelectListEntry(s.id, s.text.c_str());
    case DialogStep::Kind::SelectIndex:
      return dialog.SelectListIndex(s.id, s.index);
    case DialogStep::Kind::Enter:
      return dialog.PressEnter(0);
    case DialogStep::Kind::Escape:
      return dialog.PressEscape();
    case DialogStep::Kind::Close:
      return dialog.PressClose();
    case DialogStep::Kind::Do:
      // A Do step with no action still counts as done and is not recorded as refused.
      if (s.action) s.action(dialog);
      return true;
  }
  return false;
}

int ScriptedHost::RunModal(CDialog& dialog) {
  ScriptedAnswer answer;
  bool answered = !m_answers.empty() && m_answers.front().isDialog;
  if (answered) {
    answer = std::move(m_answers.front());
    m_answers.pop_front();
  }
  // The answer is already off the queue here, so a dialog with no template still uses it up.
  if (!dialog.CreateControlsFromTemplate()) {
    Fail("dialog template " + std::to_string(dialog.TemplateId()) + " missing");
    return IDCANCEL;
  }
  Layout(dialog);
  std::string marker;
  {
    CModalScope modal(dialog.Owner(), &m_pumping);
    // Runs for an unanswered dialog too, so the failure text below has the title as initialisation
    // left it.
    dialog.InitDialog();
    if (!answered) {
      marker = " !unanswered";
      Fail("unanswered dialog " + Quoted(dialog.WindowText()) +
           (m_answers.empty() ? "" : " (a box answer is next)"));
    } else {
      for (const DialogStep& s : answer.steps) {
        // InitDialog or an earlier step may have ended the dialog; the steps left over are dropped
        // without a note.
        if (dialog.HasEnded()) break;
        // A refusal is recorded but does not stop the script; the next step is still tried.
        if (!RunStep(dialog, s)) Record("refused: " + s.Describe());
        // What a step posted is handled before the next step, which may depend on it.
        m_queue.Dispatch(PostQueue::Loop::Modal);
      }
      if (!dialog.HasEnded()) {
        marker = " !unfinished";
        Fail("dialog " + Quoted(dialog.WindowText()) + " still open after its steps");
      }
    }
    // Covers unanswered and unfinished dialogs, so the dialog has ended before its result is read.
    if (!dialog.HasEnded()) dialog.EndDialog(IDCANCEL);
    // Unlike those of a box, these run before the dialog's own line is recorded, so the lines they
    // cause stand above it.
    for (auto& action : answer.actions) action();
    m_queue.Dispatch(PostQueue::Loop::Modal);
  }
  int result = dialog.Result();
  Record("dialog " + Quoted(dialog.WindowText()) + " -> " + ResultName(result) + marker);
  // Only the queue lets go of the dialog here; the object stays with the caller.
  DestroyWindow(dialog);
  return result;
}

void ScriptedHost::EndModal(CDialog&, int) {}  // RunModal sees HasEnded

BOOL ScriptedHost::CreateModeless(CDialog& dialog) {
  if (!dialog.CreateControlsFromTemplate()) return FALSE;
  Layout(dialog);
  dialog.InitDialog();
  return TRUE;
}

void ScriptedHost::DestroyWindow(CWnd& wnd) { m_queue.DropWindow(wnd); }

// ---- simple events ---------------------------------------------------------

void ScriptedHost::MessageBeep(UINT type) { Record(type == 0xFFFF ? "beep" : "beep " + Hex(type)); }

void ScriptedHost::WindowChanged(CWnd& wnd, UINT what) {
  // The parent is checked as well as the id, so a control with the same id in another dialog
  // writes no status line.
  if ((what & kChangeText) && wnd.GetDlgCtrlID() == m_statusLineId && IsMainWindow(wnd.GetParent()))
    Record("status: " + EscapeTranscriptText(wnd.WindowText()));
}

void ScriptedHost::SetFocus(CWnd& wnd) { Record("focus: " + Name(wnd)); }

BOOL ScriptedHost::PostMessage(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only a posted cancel gets a line. LOWORD is needed because the high word of a WM_COMMAND
  // wParam carries the notification code.
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) Record("post: cancel");
  m_queue.Post(wnd, message, wParam, lParam);
  return TRUE;
}

void ScriptedHost::PostQuitMessage(int exitCode) {
  // Recorded at the request; whether a loop then took it is what RunMessageLoop asks through
  // QuitTaken.
  Record(exitCode == 0 ? "quit" : "quit " + std::to_string(exitCode));
  m_queue.PostQuit(exitCode);
}

// ---- loops -------------------------------------------------------------------

void ScriptedHost::PumpWaitingMessages() {
  // Raised before the lookup, so an action set for pump n runs in the call that brings the count
  // to n.
  ++m_pumpCount;
  unsigned n = m_pumpCount;
  // Put back at the end instead of cleared, so a pump started inside another leaves the outer one
  // still marked as pumping.
  bool wasPumping = m_pumping;
  m_pumping = true;
  auto range = m_pumpActions.equal_range(n);
  // Copied out first, since an action may call OnPump and change the map while it is being walked.
  std::vector<std::function<void()>> actions;
  for (auto it = range.first; it != range.second; ++it) actions.push_back(it->second);
  for (auto& action : actions) action();
  m_queue.Dispatch(PostQueue::Loop::Pump);
  m_pumping = wasPumping;
}

void ScriptedHost::RunPostedMessages() { m_queue.Dispatch(PostQueue::Loop::Main); }

int ScriptedHost::RunMessageLoop() {
  m_queue.Dispatch(PostQueue::Loop::Main);
  // A real loop would wait here for ever, so an empty queue without a quit is a failure and gives
  // -1. RunPostedMessages accepts the same state.
  if (!m_queue.QuitTaken()) {
    Fail("main loop ran out of messages without a quit request");
    return -1;
  }
  return m_queue.ExitCode();
}

// ---- timers ------------------------------------------------------------------

// Never due: they fire only through FireTimers.
void ScriptedHost::OnTimerStart(UINT id, std::function<void()> action) {
  m_timerActions.emplace(id, std::move(action));
}

UINT ScriptedHost::SetTimer(CWnd& wnd, UINT id, UINT periodMs) {
  // Set before the scripted action runs, so the action finds the timer already started.
  UINT result = m_queue.SetTimer(wnd, id, periodMs, 0);
  auto it = m_timerActions.find(id);
  if (it != m_timerActions.end()) {
    // Moved out and erased before the call, so it runs once: an action that starts the same timer
    // again does not call itself.
    std::function<void()> action = std::move(it->second);
    m_timerActions.erase(it);
    action();
  }
  return result;
}

BOOL ScriptedHost::KillTimer(CWnd& wnd, UINT id) { return m_queue.KillTimer(wnd, id); }

// ---- the user ----------------------------------------------------------------

BOOL ScriptedHost::PressEscape(CDialog& dialog) {
  // During a pump a dialog that is not modal gets no key: the press returns FALSE and nothing
  // reaches it. A modal dialog still takes it.
  if (m_pumping && !dialog.IsModal()) return FALSE;
  return dialog.PressEscape();
}

BOOL ScriptedHost::PressEnter(CDialog& dialog, int focusId) {
  if (m_pumping && !dialog.IsModal()) return FALSE;
  return dialog.PressEnter(focusId);
}

void ScriptedHost::DropFiles(CWnd& wnd, const std::vector<std::string>& paths) {
  // The handle travels in wParam and is not released here; that is left to whoever handles
  // WM_DROPFILES.
  PostMessage(wnd, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(paths)), 0);
}
