// The Win32 window host: the system's dialogs as real Win32 dialogs, built
// in memory from the same templates (DialogBoxIndirectParamW,
// CreateDialogIndirectParamW), boxes with MessageBoxW, posted messages and
// timers through a hidden window, drops through WM_DROPFILES, always on top
// with HWND_TOPMOST, the icons from the program's resources and the one
// instance through a named mutex.
//
// As under the Qt host, the window objects keep the state: this host mirrors
// it onto the native windows and hands the user's clicks, selections and
// dialog keys to CDialog::ClickControl, SelectListIndex, PressEscape and
// PressClose, so the handlers run as they do under the scripted host.
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/WinDrives.h"
#include "platform/win32/WinFiles.h"
#include "platform/win32/WinUi.h"
#include "platform/window/AppPlatform.h"
#include "platform/window/DialogTemplate.h"
#include "platform/window/Drop.h"
#include "platform/window/Host.h"
#include "platform/window/Wnd.h"

namespace {

// Button and static control types, as the dialog template takes them.
constexpr DWORD kPushButton = 0x0000;
constexpr DWORD kDefPushButton = 0x0001;
constexpr DWORD kAutoCheckBox = 0x0003;
constexpr DWORD kNoPrefix = 0x0080;  // SS_NOPREFIX: an & is shown as it is
// In a dialog template a control names its window class by one of these numbers instead of by
// text: button, static and list box.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kListBoxClass = 0x0083;
// Controls without an id of their own get one from here, so that each can
// be found.
constexpr int kFirstUnnamedId = 0x7000;

// Ties one native dialog to its window object. Its address is the tag that the dialog procedure
// hands back with each event, so a tag must stay at the same address while the native window can
// still call.
struct DialogTag {
  CDialog* dialog = nullptr;  // null once the window object let go
  // Set in DialogCreated and null again once the native window is gone, so that no call goes to a
  // dead handle.
  winui::Window window = nullptr;
  bool modal = false;
  // True once InitDialog has run. Until then clicks, moves, paints and drops are ignored, and
  // place and visibility are not pushed to the window.
  bool ready = false;
};

// One entry of the host's own message queue. The serial is taken when the message is posted, so it
// cannot reach another object that was later created at the same address.
struct Posted {
  CWnd* wnd = nullptr;
  std::uint64_t serial = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool quit = false;
  int exitCode = 0;
};

// What a native timer stands for. The id is the window object's own, which WM_TIMER carries; the
// native number is the key in m_timers.
struct Timer {
  CWnd* wnd = nullptr;
  std::uint64_t serial = 0;
  UINT id = 0;
};

// Low byte first: 0x1234 is stored as 34 12. Higher bits are dropped, so a coordinate of -1 is
// stored as FF FF, which reads back as -1 in 16 bits.
void Put16(std::vector<std::uint8_t>& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
// Low word first: 0x00C80001 is stored as 01 00 C8 00.
void Put32(std::vector<std::uint8_t>& b, DWORD v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Writes one 16-bit unit for each wchar_t and a closing zero, the form in which a template holds
// its strings.
void PutText(std::vector<std::uint8_t>& b, const std::wstring& text) {
  for (wchar_t c : text) Put16(b, static_cast<unsigned>(c));
  Put16(b, 0);
}
// Each control entry must start on a 4-byte boundary. A template of 26 bytes gets two zeros and
// goes on at 28.
void Align32(std::vector<std::uint8_t>& b) {
  while (b.size() % 4) b.push_back(0);
}

// The control at index 3 without an id becomes 0x7003. BuildTemplate and DialogCreated must both
// go through here with the same index, or the control is not found again.
int TemplateId(const ControlTemplate& ct, std::size_t index) {
  return ct.id == kNoControlId ? kFirstUnnamedId + static_cast<int>(index) : ct.id;
}

// The DLGTEMPLATE of a template: the dialog font, no menu, the controls in
// template order. A list keeps the order the window object sorted its
// entries in, and a modeless dialog shows once it is set up.
std::vector<std::uint8_t> BuildTemplate(const DialogTemplate& t, bool modal) {
  std::vector<std::uint8_t> b;
  // The flag tells the dialog manager that a point size and a font name follow the caption.
  // Without it those bytes would be read as the first control.
  DWORD style = t.style | DS_SETFONT;
  if (!modal) style &= ~WS_VISIBLE;
  // The order and width of these fields are fixed by DLGTEMPLATE: style, extended style, control
  // count, place and size, menu, class, caption, then the font.
  Put32(b, style);
  Put32(b, 0);
  Put16(b, static_cast<unsigned>(t.controlCount));
  Put16(b, static_cast<unsigned>(t.x));
  Put16(b, static_cast<unsigned>(t.y));
  Put16(b, static_cast<unsigned>(t.cx));
  Put16(b, static_cast<unsigned>(t.cy));
  Put16(b, 0);  // no menu
  Put16(b, 0);  // the dialog class
  PutText(b, winfs::Widen(t.caption));
  // The font's point size, which comes before its name.
  Put16(b, 8);
  PutText(b, L"MS Shell Dlg");
  for (std::size_t i = 0; i < t.controlCount; ++i) {
    const ControlTemplate& ct = t.controls[i];
    Align32(b);
    DWORD cs = ct.style | WS_CHILD;
    WORD kind = kStaticClass;
    switch (ct.kind) {
      case ControlKind::PushButton:
        kind = kButtonClass;
        cs |= kPushButton;
        break;
      case ControlKind::DefPushButton:
        kind = kButtonClass;
        cs |= kDefPushButton;
        break;
      case ControlKind::AutoCheckBox:
        kind = kButtonClass;
        cs |= kAutoCheckBox;
        break;
      case ControlKind::Static:
        cs |= kNoPrefix;
        break;
      case ControlKind::Icon:
        // The static type is a number in the low bits, not a set of flags, so the old type is
        // cleared before the new one goes in. Style bits outside the mask stay.
        cs = (cs & ~SS_TYPEMASK) | SS_ICON;
        break;
      case ControlKind::BlackFrame:
        cs = (cs & ~SS_TYPEMASK) | SS_BLACKFRAME;
        break;
      case ControlKind::ListBox:
        kind = kListBoxClass;
        // Without LBS_SORT the native indexes match those of the window object. LBS_NOTIFY makes
        // the list send the LBN_SELCHANGE that Command waits for.
        cs = (cs & ~LBS_SORT) | LBS_NOTIFY;
        break;
    }
    Put32(b, cs);
    Put32(b, 0);
    Put16(b, static_cast<unsigned>(ct.x));
    Put16(b, static_cast<unsigned>(ct.y));
    Put16(b, static_cast<unsigned>(ct.cx));
    Put16(b, static_cast<unsigned>(ct.cy));
    Put16(b, static_cast<unsigned>(TemplateId(ct, i)));
    // 0xFFFF says that a class number follows, not a class name.
    Put16(b, 0xFFFF);
    Put16(b, kind);
    // The same mark in the text field makes it a resource number, so an icon control loads its
    // picture from the program's resources.
    if (ct.kind == ControlKind::Icon) {
      Put16(b, 0xFFFF);
      Put16(b, ct.icon);
    } else {
      PutText(b, winfs::Widen(ct.text));
    }
    Put16(b, 0);  // no creation data
  }
  return b;
}

// Stands between two sides: window objects call it as UiHost, and native windows report to it as
// winui::Events. Changes go out through Mirror, and user input comes back through the event
// methods, which look up the object by its tag or serial first, because a handler may destroy a
// window at nearly any point.
class WinHost : public UiHost, public winui::Events {
 public:
  WinHost() {
    SetHost(this);
    // This also creates the hidden window that timers and wake-ups go through.
    winui::SetEvents(this);
  }
  ~WinHost() override {
    // Events are cut off first, so that nothing calls into the host while it is taken down.
    winui::SetEvents(nullptr);
    for (auto& t : m_timers) winui::StopTimer(t.first);
  }

  // ---- UiHost ----
  int MessageBox(CWnd* owner, const char* text, const char* caption, UINT flags) override {
    winui::Window window = owner ? Native(*owner) : nullptr;
    CModalScope modal(owner, &m_pumping);
    return winui::Box(window, winfs::Widen(text), winfs::Widen(caption), flags);
  }

  void MessageBeep(UINT type) override { winui::Beep(type); }

  void WindowChanged(CWnd& wnd, UINT what) override { Mirror(wnd, what); }

  void SetFocus(CWnd& wnd) override {
    // A window object with no native window yet is passed over.
    if (winui::Window w = Native(wnd)) winui::Focus(w);
  }

  void PumpWaitingMessages() override {
    // The old value is put back at the end, so a pump inside another pump does not clear the flag
    // for the outer one.
    const bool was = m_pumping;
    m_pumping = true;
    winui::Pump();
    m_pumping = was;
  }

  // Queues the message and sends one wake-up for it. Wakened takes one entry for each wake-up, so
  // messages are handled in the order they were posted, and each from the loop, not from inside
  // this call.
  BOOL PostMessage(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) override {
    Posted p;
    p.wnd = &wnd;
    p.serial = Serial(wnd);
    p.message = message;
    p.wParam = wParam;
    p.lParam = lParam;
    m_posted.push_back(p);
    winui::Wake();
    return TRUE;
  }

  // The quit request takes its place in the same queue, so messages posted before it are handled
  // first.
  void PostQuitMessage(int exitCode) override {
    Posted p;
    p.quit = true;
    p.exitCode = exitCode;
    m_posted.push_back(p);
    winui::Wake();
  }

  // The list is passed by address, so dialogs made or destroyed while the loop runs are taken into
  // account.
  int RunMessageLoop() override { return winui::Loop(&m_modeless); }

  UINT SetTimer(CWnd& wnd, UINT id, UINT periodMs) override {
    // A second call with the same window and id replaces the running timer instead of adding
    // another.
    KillTimer(wnd, id);
    const std::uintptr_t timer = winui::StartTimer(periodMs);
    if (!timer) return 0;
    // The serial lets TimerFired tell whether the window object is still the one that asked for
    // the timer.
    m_timers[timer] = Timer{&wnd, Serial(wnd), id};
    return id ? id : 1;
  }

  BOOL KillTimer(CWnd& wnd, UINT id) override {
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
      if (it->second.wnd == &wnd && it->second.id == id) {
        winui::StopTimer(it->first);
        m_timers.erase(it);
        return TRUE;
      }
    return FALSE;
  }

  BOOL CreateModeless(CDialog& dialog) override {
    // The control objects must exist before the native dialog, because DialogCreated walks them
    // while the create call below is still running.
    if (!dialog.CreateControlsFromTemplate()) return FALSE;
    DialogTag* tag = NewTag(dialog, false);
    winui::Window w = winui::CreateModeless(BuildTemplate(*dialog.Template(), false), tag);
    // InitDialog runs inside the create call and may already have destroyed the dialog; the tag
    // then has no dialog, and the call reports failure even though a handle came back.
    if (!w || !tag->dialog) return FALSE;
    m_modeless.push_back(w);
    // The template was built without WS_VISIBLE, so the window appears only here, after its setup
    // is complete.
    if (dialog.IsWindowVisible()) {
      winui::Show(w, true);
      Mirror(dialog, kChangeTopMost | kChangeIconic);
    }
    return TRUE;
  }

  // Blocks until the dialog ends. The result is read from the window object and not from the
  // native call; a dialog that never ended, for instance because it could not be created, gives
  // IDCANCEL.
  int RunModal(CDialog& dialog) override {
    if (!dialog.CreateControlsFromTemplate()) return IDCANCEL;
    DialogTag* tag = NewTag(dialog, true);
    winui::Window owner = dialog.Owner() ? Native(*dialog.Owner()) : nullptr;
    {
      // The braces end this scope before the result is read and the dialog is let go.
      CModalScope modal(dialog.Owner(), &m_pumping);
      winui::RunModal(BuildTemplate(*dialog.Template(), true), owner, tag);
    }
    const int result = dialog.HasEnded() ? dialog.Result() : IDCANCEL;
    // Cleared before DestroyWindow, which would otherwise call EndModal on a handle that no longer
    // exists.
    tag->window = nullptr;  // the dialog manager destroyed it
    DestroyWindow(dialog);
    return result;
  }

  void EndModal(CDialog& dialog, int result) override {
    if (winui::Window w = Native(dialog)) winui::EndModal(w, result);
  }

  // Lets go of a window object: its timers, its serial and its link to the native window, and for
  // a dialog those of its controls too. A native dialog is then ended or destroyed; for a control
  // alone no native window is destroyed.
  void DestroyWindow(CWnd& wnd) override {
    // From here on IsLive fails for this object, so messages still in the queue are dropped when
    // their turn comes.
    Forget(wnd);
    winui::Window w = Native(wnd);
    if (auto* d = dynamic_cast<CDialog*>(&wnd)) {
      for (CWnd* child : d->Children()) {
        Forget(*child);
        child->m_pPeer = nullptr;
      }
    }
    wnd.m_pPeer = nullptr;
    for (DialogTag& tag : m_tags) {
      if (tag.dialog != &wnd) continue;
      // Cleared before the native call, since destroying a window sends it messages, and those
      // must find no dialog.
      tag.dialog = nullptr;
      // A modal dialog has to be ended, so that its own loop returns to RunModal; only a modeless
      // one may be destroyed directly.
      if (tag.window && tag.modal)
        winui::EndModal(tag.window, IDCANCEL);
      else if (tag.window)
        winui::Destroy(tag.window);
      // The message loop offers keys to each window in this list, so the handle must leave it.
      for (auto it = m_modeless.begin(); it != m_modeless.end(); ++it)
        if (*it == tag.window) {
          m_modeless.erase(it);
          break;
        }
      tag.window = nullptr;
      return;
    }
    (void)w;
  }

  RECT ScreenRect() override {
    int width = 0, height = 0;
    winui::ScreenSize(&width, &height);
    return RECT{0, 0, width, height};
  }

  void SetTaskProgress(CWnd& wnd, int permille) override {
    winui::TaskProgress(Native(wnd), permille);
  }

  // ---- winui::Events ----
  void DialogCreated(winui::Window window, void* tagPointer) override {
    auto* tag = static_cast<DialogTag*>(tagPointer);
    CDialog* dialog = tag->dialog;
    if (!dialog) return;
    // Both links are set before InitDialog, so that changes its handler makes already reach the
    // native window.
    tag->window = window;
    dialog->m_pPeer = window;
    const DialogTemplate* t = dialog->Template();
    for (CWnd* control : dialog->Children()) {
      const ControlTemplate* ct = control->TemplateControl();
      if (!ct) continue;
      // The distance from the start of the template's array is the index that BuildTemplate used:
      // the third control gives 2, and without an id 0x7002.
      const std::size_t index = static_cast<std::size_t>(ct - t->controls);
      control->m_pPeer = winui::Control(window, TemplateId(*ct, index));
      // Windows has turned the template's dialog units into pixels, so the real place is read back
      // before InitDialog can ask for it.
      UpdateRects(*control);
    }
    // A modal dialog with an owner gets no icon here.
    if (dialog->Owner() == nullptr || !tag->modal)
      winui::SetIcon(window, GetResourceIds().programIcon);
    UpdateRects(*dialog);
    // The handler may do anything, even destroy the dialog. The tag outlives it, so the tag is
    // asked afterwards and not the dialog pointer.
    CWnd* focus = dialog->InitDialog();
    if (!tag->dialog) return;  // destroyed while it was set up
    tag->ready = true;
    Mirror(*dialog,
           kChangeText | kChangeEnabled | kChangeGeometry | kChangeTopMost | kChangeAcceptFiles);
    // All bits set: each control gets its whole state, including what InitDialog changed before
    // the dialog was ready.
    for (CWnd* child : dialog->Children()) Mirror(*child, ~0u);
    // This choice holds because the dialog procedure answers FALSE to WM_INITDIALOG, which keeps
    // the dialog manager from setting a focus of its own.
    if (focus && focus->m_pPeer) winui::Focus(focus->m_pPeer);
    // A dialog that ended itself during setup is closed now, so that RunModal returns.
    if (tag->modal && dialog->HasEnded()) winui::EndModal(window, dialog->Result());
  }

  void Command(void* tagPointer, int id, int code, bool fromKeyboard) override {
    auto* tag = static_cast<DialogTag*>(tagPointer);
    CDialog* dialog = tag->dialog;
    // Notifications that controls send while they are being filled are not the user's, and stop
    // here.
    if (!dialog || !tag->ready) return;
    if (fromKeyboard && id == IDCANCEL) {
      // While the program pumps messages in the middle of its work, Escape does nothing in a
      // modeless dialog; a modal one still takes it. Enter follows the same rule below.
      if (!(m_pumping && !dialog->IsModal())) dialog->PressEscape();
      return;
    }
    if (fromKeyboard && id == IDOK) {
      if (!(m_pumping && !dialog->IsModal()))
        dialog->PressEnter(winui::ControlId(winui::FocusWindow()));
      return;
    }
    CWnd* control = dialog->GetDlgItem(id);
    if (!control) return;
    if (control->Kind() == ControlKind::ListBox) {
      if (code != static_cast<int>(LBN_SELCHANGE)) return;
      const int index = winui::ListSelection(control->m_pPeer);
      // The index is -1 when nothing is selected, and then the window object is not told.
      if (index >= 0) dialog->SelectListIndex(id, index);
      // The handler may have destroyed the dialog, so the control is looked up again through the
      // tag. Mirroring then puts the native selection back to what the window object decided.
      if (CWnd* again = tag->dialog ? tag->dialog->GetDlgItem(id) : nullptr)
        Mirror(*again, kChangeSelection);
      return;
    }
    if (code != static_cast<int>(BN_CLICKED)) return;
    dialog->ClickControl(id);
    // The check box toggled itself; the window object decides.
    if (CWnd* again = tag->dialog ? tag->dialog->GetDlgItem(id) : nullptr)
      if (again->Kind() == ControlKind::AutoCheckBox) Mirror(*again, kChangeCheck);
  }

  // Only passes the request on. The native window stays open until the program ends or destroys
  // the dialog.
  void CloseBox(void* tagPointer) override {
    auto* tag = static_cast<DialogTag*>(tagPointer);
    if (tag->dialog && tag->ready) tag->dialog->PressClose();
  }

  void Moved(void* tagPointer) override {
    auto* tag = static_cast<DialogTag*>(tagPointer);
    if (!tag->dialog || !tag->ready) return;
    tag->dialog->SetIconic(winui::Minimised(tag->window) ? TRUE : FALSE);
    // The new place is stored before the message goes out, so a handler that asks for the
    // rectangle gets the current one.
    UpdateRects(*tag->dialog);
    tag->dialog->SendMessage(WM_WINDOWPOSCHANGED);
  }

  // Only a notice to the window object; the system still does the painting of the dialog.
  void Painted(void* tagPointer) override {
    auto* tag = static_cast<DialogTag*>(tagPointer);
    if (tag->dialog && tag->ready) tag->dialog->SendMessage(WM_PAINT);
  }

  void FilesDropped(void* tagPointer, const std::vector<std::wstring>& paths) override {
    auto* tag = static_cast<DialogTag*>(tagPointer);
    if (!tag->dialog || !tag->ready || !tag->dialog->AcceptsFiles() || paths.empty()) return;
    std::vector<std::string> dos;
    // An unreachable file stays in the list as an empty name, so the count is kept: three dropped
    // files with the second unreachable give three entries.
    for (const std::wstring& p : paths) {
      std::string d;
      if (!WinToDosPath(p, &d)) d.clear();  // a file no DOS path reaches cannot be opened
      dos.push_back(d);
    }
    // The handle travels in the message, so whoever handles WM_DROPFILES has to release it. If the
    // window is gone by then, Wakened does so.
    HDROP drop = MakeDrop(dos);
    if (!tag->dialog->PostMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0))
      DragFinish(drop);
  }

  void TimerFired(std::uintptr_t timer) override {
    auto it = m_timers.find(timer);
    if (it == m_timers.end()) return;
    // A copy, because the handler may stop this very timer and so erase the entry.
    const Timer t = it->second;
    if (IsLive(t.wnd, t.serial)) t.wnd->SendMessage(WM_TIMER, t.id, 0);
  }

  void Wakened() override {
    if (m_posted.empty()) return;
    // Copied and removed before it is handled, since the handler may post more or pump, which
    // enters this method again.
    const Posted p = m_posted.front();
    m_posted.pop_front();
    if (p.quit) {
      if (!m_pumping) winui::Quit(p.exitCode);  // the pump drops it
      return;
    }
    if (IsLive(p.wnd, p.serial))
      p.wnd->SendMessage(p.message, p.wParam, p.lParam);
    else if (p.message == WM_DROPFILES)
      DragFinish(reinterpret_cast<HDROP>(p.wParam));  // nobody will read it now
  }

 private:
  static winui::Window Native(const CWnd& wnd) { return wnd.m_pPeer; }

  // Tags live in a std::list, where adding an entry leaves the addresses of the others unchanged,
  // as the native side holds them.
  DialogTag* NewTag(CDialog& dialog, bool modal) {
    m_tags.emplace_back();
    DialogTag* tag = &m_tags.back();
    tag->dialog = &dialog;
    tag->modal = modal;
    Serial(dialog);
    return tag;
  }

  // Gives the object its number on first use, counting up from 1. If an object with serial 5 is
  // forgotten and a new one at the same address gets 9, a message marked 5 no longer matches.
  std::uint64_t Serial(CWnd& wnd) {
    auto it = m_serials.find(&wnd);
    if (it != m_serials.end()) return it->second;
    const std::uint64_t serial = m_nextSerial++;
    m_serials.emplace(&wnd, serial);
    return serial;
  }

  // Uses the pointer only as a key and never follows it, so it may be asked about an object that
  // has been deleted.
  bool IsLive(const CWnd* wnd, std::uint64_t serial) const {
    auto it = m_serials.find(wnd);
    return it != m_serials.end() && it->second == serial;
  }

  void Forget(CWnd& wnd) {
    m_serials.erase(&wnd);
    for (auto it = m_timers.begin(); it != m_timers.end();) {
      if (it->second.wnd == &wnd) {
        winui::StopTimer(it->first);
        it = m_timers.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Copies the native rectangles into the window object; the client rectangle starts at 0,0.
  static void UpdateRects(CWnd& wnd) {
    if (!wnd.m_pPeer) return;
    int l = 0, t = 0, r = 0, b = 0, cw = 0, ch = 0;
    winui::Rects(wnd.m_pPeer, &l, &t, &r, &b, &cw, &ch);
    wnd.SetRects(RECT{l, t, r, b}, RECT{0, 0, cw, ch});
  }

  // Finds no tag for a control or a dialog already let go. Mirror relies on this to tell dialogs
  // from controls.
  static DialogTag* TagOf(std::list<DialogTag>& tags, const CWnd& wnd) {
    for (DialogTag& tag : tags)
      if (tag.dialog == &wnd) return &tag;
    return nullptr;
  }

  // Pushes the parts of the state named in `what` onto the native window. Without a native window
  // it does nothing, and DialogCreated pushes the state later.
  void Mirror(CWnd& wnd, UINT what) {
    winui::Window w = Native(wnd);
    if (!w) return;
    if (DialogTag* tag = TagOf(m_tags, wnd)) {
      if (what & kChangeText) winui::SetText(w, winfs::Widen(wnd.WindowText().c_str()));
      if (what & kChangeEnabled) winui::Enable(w, wnd.IsWindowEnabled());
      if ((what & kChangeGeometry) && tag->ready) {
        RECT r;
        wnd.GetWindowRect(&r);
        winui::Place(w, r.left, r.top, r.right - r.left, r.bottom - r.top);
        // Windows may not grant the size exactly as asked, so the window object takes over the
        // real one.
        UpdateRects(wnd);
      }
      if (what & kChangeTopMost) winui::SetTopMost(w, wnd.IsTopMost());
      if (what & kChangeAcceptFiles) winui::AcceptFiles(w, wnd.AcceptsFiles());
      if ((what & kChangeVisible) && tag->ready) winui::Show(w, wnd.IsWindowVisible());
      if ((what & kChangeIconic) && tag->ready) winui::Minimise(w, wnd.IsIconic());
      if (what & kChangeIcon) {
        // With no icon of its own, id 0, the window gets the program's icon.
        const UINT icon = IconResourceId(wnd.DrawnIcon());
        winui::SetIcon(w, icon ? icon : GetResourceIds().programIcon);
      }
      return;
    }
    // These two take their content from a resource and from the entries, not from a window text.
    if ((what & kChangeText) && wnd.Kind() != ControlKind::Icon &&
        wnd.Kind() != ControlKind::ListBox)
      winui::SetText(w, winfs::Widen(wnd.WindowText().c_str()));
    if (what & kChangeEnabled) winui::Enable(w, wnd.IsWindowEnabled());
    if (what & kChangeVisible) winui::Show(w, wnd.IsWindowVisible());
    if (what & kChangeGeometry) {
      RECT r;
      wnd.GetWindowRect(&r);
      winui::Place(w, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    if ((what & kChangeCheck) && wnd.Kind() == ControlKind::AutoCheckBox)
      winui::SetCheck(w, wnd.CheckState() == BST_CHECKED);
    if (auto* list = dynamic_cast<CListBox*>(&wnd)) {
      if (what & kChangeEntries) {
        std::vector<std::wstring> entries;
        for (const std::string& e : list->Entries()) entries.push_back(winfs::Widen(e.c_str()));
        winui::SetListEntries(w, entries);
      }
      // Must come after the entries: refilling the list clears its native selection, so the
      // selection is set again even if it did not change.
      if (what & (kChangeEntries | kChangeSelection)) winui::SetListSelection(w, list->GetCurSel());
    }
  }

  // True while PumpWaitingMessages runs; dialog keys of modeless dialogs and quit requests are
  // then ignored.
  bool m_pumping = false;
  std::list<DialogTag> m_tags;  // kept for the run: the dialog manager may still call
  std::vector<winui::Window> m_modeless;
  std::deque<Posted> m_posted;
  // An object is live while it has an entry here; Forget removes it.
  std::map<const CWnd*, std::uint64_t> m_serials;
  std::uint64_t m_nextSerial = 1;
  std::map<std::uintptr_t, Timer> m_timers;
};

// Another instance shows itself to the program through this.
int g_anotherInstance = 0;

}  // namespace

int AfxWinMain(int argc, char** argv, CWinApp& app) {
  // Must exist before the application starts, as its constructor installs it as the host of the
  // windows created from here on.
  WinHost host;
  const bool first = winui::TakeInstanceName(L"Local\\Quorvane.SingleInstance");
  // Named after its file, whatever folder it runs from.
  const std::wstring module = winfs::ModulePath();
  // Keeps what follows the last slash: C:\Tools\App.exe gives App.exe. With no slash, npos + 1
  // wraps to 0 and the whole text is kept.
  const std::string name = winfs::Narrow(module.substr(module.find_last_of(L"\\/") + 1));
  (void)argc;
  (void)argv;
  AfxPrepareApp(app, name.empty() ? nullptr : name.c_str(), first ? nullptr : &g_anotherInstance);
  if (!app.InitInstance()) return app.ExitInstance();
  // The files named on the command line: one drop, once the window is shown.
  std::vector<std::string> dos;
  for (const std::wstring& file : winui::CommandLineFiles()) {
    std::string d;
    if (!WinToDosPath(file, &d)) d.clear();
    dos.push_back(d);
  }
  // Without a main window or files there is nothing to post.
  if (CWnd* main = AfxGetMainWnd(); main && !dos.empty()) PostArgumentsDrop(*main, dos);
  return app.Run();
}

int QuorvaneWinMain(int argc, char** argv, CWinApp& app) { return AfxWinMain(argc, argv, app); }
