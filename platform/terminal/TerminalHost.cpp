#include "platform/terminal/TerminalHost.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/disk/Arguments.h"
#include "platform/disk/Drives.h"
#include "platform/disk/InstanceLock.h"
#include "platform/disk/Paths.h"
#include "platform/window/AppPlatform.h"
#include "platform/window/Drop.h"

namespace {

// Set in the signal handler and cleared in ReadLine. A handler may do very little, so the real
// work waits until the main flow sees the flag.
volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// Monotonic, so setting the wall clock neither delays timers nor fires them early.
long long NowMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The length of the UTF-8 sequence at `at` and its code point, or 0 when
// the bytes there are no whole, shortest sequence.
std::size_t DecodeUtf8(const std::string& text, std::size_t at, char32_t* code) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  // 0x80 to 0xC1 give 0: they are continuation bytes or could only begin an overlong form. 0xF5
  // and up come out as 3 here, which is why the next line refuses them by value.
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (lead >= 0xF5 || length == 0 || at + length > text.size()) return 0;
  // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For C3
  // A9 the value starts as 3, and the loop makes it (3 << 6) | 0x29 = 0xE9.
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  // Smallest code point that needs each length, indexed by length. E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong.
  static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF) return 0;
  *code = value;
  return length;
}

// Characters that steer a terminal rather than show: C0 and C1 controls,
// DEL, and the bidirectional overrides and isolates, which reorder what
// follows them on the line.
bool Steers(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Each character that steers the terminal becomes one '?' (line breaks too,
// unless kept), as does a stray byte of the C1 range, which a terminal of
// 8-bit controls would obey.
std::string Clean(const std::string& text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // Starts as the raw byte. DecodeUtf8 writes the code only on success, so after a failure this
    // still holds the byte that the test below looks at.
    char32_t code = static_cast<unsigned char>(text[at]);
    std::size_t length = code < 0x80 ? 1 : DecodeUtf8(text, at, &code);
    if (length == 0) {
      // Only bytes from 0x80 up get here. A stray 0x9B becomes '?', while a stray 0xE9 is passed
      // on as it is; stepping on by one byte lets decoding pick up again at the next one.
      out += code <= 0x9F ? '?' : text[at];
      ++at;
      continue;
    }
    if (Steers(code) && !(keepLineBreaks && code == '\n'))
      out += '?';
    else
      out.append(text, at, length);
    at += length;
  }
  return out;
}

std::string Lower(std::string text) {
  // The cast matters: tolower is undefined for negative values, which bytes above 0x7F are where
  // char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Takes '\r' off as well, since ReadLine cuts lines at '\n' only. Text of nothing but blanks comes
// back empty.
std::string Trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return std::string();
  std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The null test comes first so that a missing window does not count as the main one while there is
// no main window either.
bool IsMainWindow(const CWnd* wnd) { return wnd && wnd == AfxGetMainWnd(); }

// Disabled controls count too, so enabling a button does not renumber the others; ChoiceText puts
// them in brackets. Hidden ones get no number.
bool IsChoice(const CWnd* control) {
  ControlKind kind = control->Kind();
  return control->IsWindowVisible() &&
         (kind == ControlKind::PushButton || kind == ControlKind::DefPushButton ||
          kind == ControlKind::AutoCheckBox);
}

// The form's parts: the lists in template order (a, b, ...) and the check
// boxes and push buttons in template order (1, 2, ...).
struct FormParts {
  std::vector<CListBox*> lists;
  std::vector<CWnd*> choices;
};

// ShowForm and Choose both number the controls through this function, which is what makes a typed
// "b2" or "3" mean what was printed. It is worked out afresh each time, so a control shown or
// hidden in between shifts the numbers after it.
FormParts PartsOf(CDialog& dialog) {
  FormParts parts;
  for (CWnd* child : dialog.Children()) {
    if (child->Kind() == ControlKind::ListBox && child->IsWindowVisible())
      parts.lists.push_back(static_cast<CListBox*>(child));
    else if (IsChoice(child))
      parts.choices.push_back(child);
  }
  return parts;
}

// A control without a template entry counts as 0 and so sorts to the top of the form.
int TopOf(const CWnd* control) {
  return control->TemplateControl() ? control->TemplateControl()->y : 0;
}
int LeftOf(const CWnd* control) {
  return control->TemplateControl() ? control->TemplateControl()->x : 0;
}

// A ticked but disabled box reads "([x] Label)".
std::string ChoiceText(const CWnd* control) {
  std::string label = Clean(control->WindowText(), false);
  if (control->Kind() == ControlKind::AutoCheckBox)
    label = std::string(control->CheckState() == BST_CHECKED ? "[x] " : "[ ] ") + label;
  return control->IsWindowEnabled() ? label : "(" + label + ")";
}

enum class Chosen { Done, Refused, NoChoice };

}  // namespace

// SetHost comes in here, so the host must be constructed before any window is created that relies
// on it. The output stream is borrowed and is not closed here.
TerminalHost::TerminalHost(int in, std::FILE* out, int statusLineId)
    : m_in(in), m_out(out), m_statusLineId(statusLineId) {
  SetHost(this);
}

// A status change recorded after the last pump would otherwise not be printed.
TerminalHost::~TerminalHost() { FlushStatus(); }

// ---- input -------------------------------------------------------------------

void TerminalHost::NoteEnd() {
  // Once only: end of input and an interrupt can both come, and the main window should get one
  // WM_CLOSE for them.
  if (m_ended) return;
  m_ended = true;
  // As the close box: the main window asks a running copy to stop, or ends.
  if (CWnd* main = AfxGetMainWnd()) PostMessage(*main, WM_CLOSE, 0, 0);
}

// The order of the checks is the rule here: an interrupt first, then lines already read, then the
// end of input, and only then a wait. A timeout of -1 waits without limit and 0 only looks. None
// means the time ran out.
TerminalHost::Input TerminalHost::ReadLine(std::string* line, int timeoutMs) {
  for (;;) {
    if (g_interrupted) {
      g_interrupted = 0;
      // Lines typed ahead are dropped, so the interrupt takes effect before them.
      m_pending.clear();
      NoteEnd();
    }
    std::size_t end = m_pending.find('\n');
    if (end != std::string::npos) {
      *line = m_pending.substr(0, end);
      m_pending.erase(0, end + 1);
      // The line's echo moved the cursor on: the status line is no longer
      // the one above it.
      m_statusOnScreen = false;
      return Input::Line;
    }
    // Checked after the buffered lines, so input that arrived before the end, as from a pipe, is
    // still handed out line by line.
    if (m_ended) return Input::Ended;
    pollfd p{m_in, POLLIN, 0};
    int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0) {
      // A signal broke the wait; going round again lets the check at the top see g_interrupted.
      if (errno == EINTR) continue;
      NoteEnd();
      continue;
    }
    if (ready == 0) return Input::None;
    char buffer[512];
    ssize_t n = ::read(m_in, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      NoteEnd();
      // A last line without its line break still counts.
      if (!m_pending.empty()) m_pending += '\n';
      continue;
    }
    // A read may bring part of a line or several lines; the rest stays in m_pending for later
    // calls.
    m_pending.append(buffer, static_cast<std::size_t>(n));
  }
}

// ---- output ------------------------------------------------------------------

void TerminalHost::PrintStatus() {
  // Cleared even when nothing is drawn, because the text on screen is then already the current
  // one.
  m_statusDue = false;
  if (m_statusOnScreen && m_statusText == m_statusShown) return;
  // ESC 7 and ESC 8 save and restore the cursor, ESC [A goes up a line and ESC [K wipes the rest
  // of a longer old text. The literal is split because "\x1b7" would be read as one hex escape.
  if (m_statusOnScreen)
    // Rewritten in place on the line above, and the cursor goes back to
    // where the user types.
    std::fprintf(m_out,
                 "\x1b"
                 "7\x1b[A\r%s\x1b[K\x1b"
                 "8",
                 m_statusText.c_str());
  else
    // A line of its own, so what the user types starts below it.
    std::fprintf(m_out, "\r%s\x1b[K\n", m_statusText.c_str());
  std::fflush(m_out);
  m_statusShown = m_statusText;
  m_statusOnScreen = true;
}

void TerminalHost::FlushStatus() {
  if (m_statusDue) PrintStatus();
}

// A waiting status is printed before the text, which keeps the output in order. Afterwards the
// line above the cursor is no longer the status, so the next one must take a line of its own
// instead of overwriting this text.
void TerminalHost::Write(const std::string& text, bool statusFirst) {
  if (statusFirst) FlushStatus();
  m_statusOnScreen = false;
  std::fputs(text.c_str(), m_out);
  std::fflush(m_out);
}

void TerminalHost::ShowForm(CDialog& dialog) {
  // The main window shows only its title, choices and status line; other dialogs also print their
  // static texts and lists.
  bool main = IsMainWindow(&dialog);
  FormParts parts = PartsOf(dialog);
  std::string form = "\n" + Clean(dialog.WindowText(), false) + "\n";
  if (!main) {
    std::vector<CWnd*> shown;
    for (CWnd* child : dialog.Children())
      if (child->IsWindowVisible() &&
          ((child->Kind() == ControlKind::Static && !Trim(child->WindowText()).empty()) ||
           child->Kind() == ControlKind::ListBox))
        shown.push_back(child);
    // Reading order: top to bottom, then left to right. Being stable, the sort leaves controls at
    // the same place in their original order.
    std::stable_sort(shown.begin(), shown.end(), [](const CWnd* a, const CWnd* b) {
      return TopOf(a) != TopOf(b) ? TopOf(a) < TopOf(b) : LeftOf(a) < LeftOf(b);
    });
    for (CWnd* control : shown) {
      if (control->Kind() == ControlKind::Static) {
        std::string text = Clean(control->WindowText(), true);
        // Indents continuation lines. The position moves past each line break, so the one just put
        // back is not found again.
        std::size_t at = 0;
        while ((at = text.find('\n', at)) != std::string::npos) text.replace(at++, 1, "\n  ");
        form += "  " + text + "\n";
        continue;
      }
      auto* list = static_cast<CListBox*>(control);
      // The letter comes from the order in parts.lists, not from the sorted place on screen,
      // because Choose looks lists up by the former.
      char letter = static_cast<char>(
          'a' + (std::find(parts.lists.begin(), parts.lists.end(), list) - parts.lists.begin()));
      std::string row = "  ";
      if (list->Entries().empty()) row += std::string(1, letter) + ": (none)";
      for (std::size_t i = 0; i < list->Entries().size(); ++i) {
        // Entries count from 1 and '*' marks the selected one: the first entry of the first list
        // reads "a1*" when selected.
        std::string item = std::string(1, letter) + std::to_string(i + 1) +
                           (static_cast<int>(i) == list->GetCurSel() ? "*" : " ") +
                           Clean(list->Entries()[i], false);
        // A drive with the folder it stands for, as the window's tooltip.
        if (list->TemplateControl() && list->TemplateControl()->role == ControlRole::DriveList) {
          std::string folder = DriveEntryFolder(list->Entries()[i]);
          if (!folder.empty()) item += " (" + Clean(folder, false) + ")";
        }
        // A size above 2 means the row holds more than its indent, so an entry too long for any
        // row still gets printed, alone. With 60 in the row and an item of 17, 60 + 17 + 2 = 79 is
        // over 78 and a new row begins.
        if (row.size() > 2 && row.size() + item.size() + 2 > 78) {
          form += row + "\n";
          row = "  ";
        }
        row += (row.size() > 2 ? "  " : "") + item;
      }
      form += row + "\n";
    }
  }
  std::string choices = " ";
  for (std::size_t i = 0; i < parts.choices.size(); ++i)
    choices += (i ? "   " : " ") + std::to_string(i + 1) + " " + ChoiceText(parts.choices[i]);
  form += choices + "\n";
  if (main) {
    form += "  (the path of a file and Enter drops it; Ctrl-D or Ctrl-C is Exit)\n";
    // The status line closes the form, once: a change still to be shown is
    // shown there.
    Write(form, false);
    if (CWnd* status = dialog.GetDlgItem(m_statusLineId)) {
      m_statusText = Clean(status->WindowText(), false);
      PrintStatus();
    }
    m_mainFormDue = false;
    return;
  }
  std::string help =
      parts.lists.empty() ? "a number" : "a list entry (a1, b2, ...) or its name, a number";
  bool bracketed = false;
  // Enter is offered only where the default button can be pressed.
  for (CWnd* control : parts.choices) {
    if (control->Kind() == ControlKind::DefPushButton && control->IsWindowEnabled())
      help += ", Enter for " + Clean(control->WindowText(), false);
    bracketed = bracketed || !control->IsWindowEnabled();
  }
  // The hint about brackets is given once per host, not with every form.
  if (bracketed && !m_bracketsExplained) {
    form += "  (a button in brackets cannot be pressed yet)\n";
    m_bracketsExplained = true;
  }
  Write(form + "Choose " + help + ": ");
}

// ---- boxes and dialogs ---------------------------------------------------------

int TerminalHost::MessageBox(CWnd* owner, const char* text, const char* caption, UINT flags) {
  // Any box type other than OK/Cancel is asked as a plain OK box, so the result is IDOK or
  // IDCANCEL.
  bool hasCancel = (flags & MB_TYPEMASK) == MB_OKCANCEL;
  Write("\n" + Clean(caption ? caption : "", false) + "\n" + Clean(text ? text : "", true) + "\n");
  CModalScope modal(owner);
  int result = IDOK;
  bool ask = true;
  for (;;) {
    if (ask) Write(hasCancel ? "OK or Cancel? [OK] " : "OK? [OK] ");
    ask = true;
    std::string line;
    // Wakes when the next timer is due. Timers and posted messages keep running behind the box,
    // and `ask` then keeps the prompt from being printed again.
    Input in = ReadLine(&line, MsToNextTimer());
    if (in == Input::None) {
      FireDueTimers();
      m_queue.Dispatch(PostQueue::Loop::Modal);
      ask = false;
      continue;
    }
    if (in == Input::Ended) {
      // Nobody is left to answer, so the refusing answer is taken where there is one. It is
      // written out because no typed reply stands on the screen.
      result = hasCancel ? IDCANCEL : IDOK;
      Write(result == IDOK ? "OK\n" : "Cancel\n");
      break;
    }
    std::string answer = Lower(Trim(line));
    if (answer.empty() || answer == "o" || answer == "ok" || answer == "y" || answer == "yes") {
      result = IDOK;
      break;
    }
    if (hasCancel && (answer == "c" || answer == "cancel" || answer == "n" || answer == "no")) {
      result = IDCANCEL;
      break;
    }
    // Asked again, with what is understood.
    Write(hasCancel ? "  (Enter, o or y is OK; c or n is Cancel)\n"
                    : "  (only OK here: Enter, o or y)\n");
  }
  m_queue.Dispatch(PostQueue::Loop::Modal);
  // The box has pushed the main form up the screen, so the main loop prints it again.
  m_mainFormDue = true;
  return result;
}

// Returns FALSE when the line names nothing that can be chosen now; the callers then say so.
BOOL TerminalHost::Choose(CDialog& dialog, const std::string& typed) {
  std::string line = Trim(typed);
  FormParts parts = PartsOf(dialog);
  if (line.empty()) return dialog.PressEnter(0);
  std::string lower = Lower(line);
  // "b3" is list 1, index 2. An index out of range is refused outright, but a letter with no list
  // goes on to the comparison by name.
  if (lower.size() >= 2 && lower[0] >= 'a' && lower[0] <= 'z' && AllDigits(lower.substr(1))) {
    std::size_t list = static_cast<std::size_t>(lower[0] - 'a');
    if (list < parts.lists.size()) {
      int index = std::atoi(lower.c_str() + 1) - 1;
      if (index < 0 || index >= parts.lists[list]->GetCount()) return FALSE;
      return dialog.SelectListIndex(parts.lists[list]->GetDlgCtrlID(), index);
    }
  }
  // Bare digits mean a button or check box, so an entry whose name is all digits has to be picked
  // by letter and number.
  if (AllDigits(lower)) {
    std::size_t n = static_cast<std::size_t>(std::atoi(lower.c_str()));
    if (n < 1 || n > parts.choices.size()) return FALSE;
    return dialog.ClickControl(parts.choices[n - 1]->GetDlgCtrlID());
  }
  // By name, ignoring case; with duplicates the first list and its first match win.
  for (CListBox* list : parts.lists)
    for (int i = 0; i < list->GetCount(); ++i)
      if (Lower(list->Entries()[static_cast<std::size_t>(i)]) == lower)
        return dialog.SelectListIndex(list->GetDlgCtrlID(), i);
  return FALSE;
}

int TerminalHost::RunModal(CDialog& dialog) {
  if (!dialog.CreateControlsFromTemplate()) return IDCANCEL;
  {
    CModalScope modal(dialog.Owner());
    // InitDialog may already end the dialog, in which case the loop below does not run and no form
    // is printed.
    dialog.InitDialog();
    bool formDue = true;
    while (!dialog.HasEnded()) {
      if (formDue) ShowForm(dialog);
      formDue = true;
      std::string line;
      Input in = ReadLine(&line, MsToNextTimer());
      if (in == Input::None) {
        FireDueTimers();
        m_queue.Dispatch(PostQueue::Loop::Modal);
        formDue = false;
        continue;
      }
      if (in == Input::Ended) {
        Write("\n");
        // Tries the dialog's own ways out first. EndDialog is the last resort: with the input
        // gone, a dialog that refused to close would keep this loop going forever.
        if (!dialog.PressEscape() && !dialog.HasEnded()) dialog.PressClose();
        if (!dialog.HasEnded()) dialog.EndDialog(IDCANCEL);
      } else if (!Choose(dialog, line)) {
        Write("  (no such choice now)\n");
      }
      m_queue.Dispatch(PostQueue::Loop::Modal);
    }
  }
  int result = dialog.Result();
  DestroyWindow(dialog);
  m_mainFormDue = true;
  return result;
}

void TerminalHost::EndModal(CDialog&, int) {}  // RunModal sees HasEnded

// Runs no loop of its own: it only marks the main form as due, and RunMessageLoop prints it.
BOOL TerminalHost::CreateModeless(CDialog& dialog) {
  if (!dialog.CreateControlsFromTemplate()) return FALSE;
  dialog.InitDialog();
  m_mainFormDue = true;
  return TRUE;
}

void TerminalHost::DestroyWindow(CWnd& wnd) { m_queue.DropWindow(wnd); }

// ---- simple events -------------------------------------------------------------

void TerminalHost::MessageBeep(UINT) {
  std::fputc('\a', m_out);
  std::fflush(m_out);
}

void TerminalHost::WindowChanged(CWnd& wnd, UINT what) {
  if (!(what & kChangeText) || wnd.GetDlgCtrlID() != m_statusLineId ||
      !IsMainWindow(wnd.GetParent()))
    return;
  // Shown at the next pump, box, form or wait for the keyboard, and only
  // when it reads differently: a copy sets its progress line after every
  // block, and the main form that follows the start shows it itself.
  m_statusText = Clean(wnd.WindowText(), false);
  m_statusDue = true;
}

void TerminalHost::SetFocus(CWnd&) {}

BOOL TerminalHost::PostMessage(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  m_queue.Post(wnd, message, wParam, lParam);
  return TRUE;
}

void TerminalHost::PostQuitMessage(int exitCode) { m_queue.PostQuit(exitCode); }

// ---- loops ---------------------------------------------------------------------

void TerminalHost::MainWindowInput(const std::string& typed) {
  auto* main = static_cast<CDialog*>(AfxGetMainWnd());
  if (!main) return;
  std::string line = Trim(typed);
  if (line.empty()) return;
  if (AllDigits(line)) {
    if (!Choose(*main, line)) Write("  (no such choice now)\n");
    m_mainFormDue = true;
    return;
  }
  PostArgumentsDrop(*main, DosPathsOfArguments(TypedPaths(line)));
}

void TerminalHost::PumpWaitingMessages() {
  FlushStatus();
  long long now = NowMs();
  // The keyboard is looked at once a millisecond at most: a pump runs after
  // every block of a copy.
  if (g_interrupted || now != m_lastPoll) {
    m_lastPoll = now;
    std::string line;
    while (ReadLine(&line, 0) == Input::Line) MainWindowInput(line);
    FireDueTimers();
  }
  m_queue.Dispatch(PostQueue::Loop::Pump);
}

int TerminalHost::RunMessageLoop() {
  m_queue.ForgetQuit();
  for (;;) {
    // Comes before the quit test, so a quit posted by a handler ends the loop without another wait
    // for the keyboard.
    m_queue.Dispatch(PostQueue::Loop::Main);
    if (m_queue.QuitTaken()) return m_queue.ExitCode();
    CWnd* main = AfxGetMainWnd();
    if (!main) return 0;  // nothing left that could end the loop
    if (m_mainFormDue && main->IsWindowVisible()) {
      m_mainFormDue = false;
      ShowForm(*static_cast<CDialog*>(main));
    }
    FlushStatus();
    std::string line;
    Input in = ReadLine(&line, MsToNextTimer());
    if (in == Input::Line) MainWindowInput(line);
    FireDueTimers();
    // With input ended, the loop goes on until the queue is empty. The WM_CLOSE that NoteEnd has
    // just posted is therefore dispatched before the loop gives up.
    if (in == Input::Ended && m_queue.Empty()) return 0;
  }
}

// ---- timers --------------------------------------------------------------------

UINT TerminalHost::SetTimer(CWnd& wnd, UINT id, UINT periodMs) {
  return m_queue.SetTimer(wnd, id, periodMs, NowMs() + periodMs);
}

BOOL TerminalHost::KillTimer(CWnd& wnd, UINT id) { return m_queue.KillTimer(wnd, id); }

// The wait to hand to poll: -1, no limit, without timers; 0 when one is overdue. Due at 1500 with
// the clock at 1200 gives 300. Longer waits are cut to 60000, after which the callers simply come
// round again.
int TerminalHost::MsToNextTimer() const {
  const std::vector<PostQueue::Timer>& timers = m_queue.Timers();
  if (timers.empty()) return -1;
  long long next = timers.front().due;
  for (const PostQueue::Timer& t : timers) next = std::min(next, t.due);
  long long wait = next - NowMs();
  return wait < 0 ? 0 : static_cast<int>(std::min<long long>(wait, 60000));
}

void TerminalHost::FireDueTimers() { m_queue.FireDue(NowMs()); }

// ---- start ---------------------------------------------------------------------

int TerminalWinMain(int argc, char** argv, CWinApp& app) {
  EnsureRuntimeFolder();
  InstanceLock lock;
  bool another = !lock.Take(InstanceLockPath());
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a wait for the keyboard ends at once
  ::sigaction(SIGINT, &action, nullptr);
  // A terminal that goes away is the end of input too: a running copy stops
  // at its next block instead of being cut off.
  ::sigaction(SIGHUP, &action, nullptr);

  TerminalHost host(STDIN_FILENO, stdout, GetResourceIds().statusLine);
  AfxPrepareApp(app, argc > 0 ? argv[0] : nullptr, another ? &lock : nullptr);
  if (!app.InitInstance()) return app.ExitInstance();
  if (CWnd* main = AfxGetMainWnd())
    PostArgumentsDrop(*main, DosPathsOfArguments(FileArguments(argc, argv)));
  return app.Run();
}
