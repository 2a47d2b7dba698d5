// The window framework's windows, controls and dialogs, independent of any
// host: message maps, a window's state and its messages, dialogs built from
// their templates, and the window system's free functions. The user's input
// to a dialog is in WndInput.cpp, the application object in WndApp.cpp.
#include "platform/window/Wnd.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/types/UserWaits.h"
#include "platform/window/Drop.h"
#include "platform/window/WndShared.h"

namespace {

// The message being dispatched now, for CWnd::Default. Kept on the stack of
// dispatches rather than in the window, which a handler may delete.
struct CurrentMessage {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};
CurrentMessage g_currentMessage;

// Makes a message the current one for as long as its handler runs. A handler may send further
// messages; each nested scope puts the outer message back when it ends, so a later Default() in
// the outer handler still repeats its own message.
class MessageScope {
 public:
  MessageScope(UINT message, WPARAM wParam, LPARAM lParam) : m_saved(g_currentMessage) {
    g_currentMessage = CurrentMessage{message, wParam, lParam};
  }
  ~MessageScope() { g_currentMessage = m_saved; }

 private:
  CurrentMessage m_saved;
};

}  // namespace

CWnd* g_focus = nullptr;
CWinApp* g_app = nullptr;
std::vector<CDialog*> g_modelessDialogs;  // live modeless dialogs, oldest first

// ---- CCmdTarget --------------------------------------------------------------

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // The entry with message 0 ends the walk through a map in FindMessageEntry, and the null base
  // function ends the walk from map to map.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, AfxSig::vv}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Searches the map of the object's own class first and then those of its bases, so the first match
// wins and a derived class's entry hides its base's. The command's code and id are compared for
// WM_COMMAND only.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message, UINT code, UINT id) const {
  for (const AFX_MSGMAP* map = GetMessageMap(); map;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->message != 0; ++e) {
      if (e->message != message) continue;
      if (message == WM_COMMAND && (e->code != code || e->id != id)) continue;
      return e;
    }
  }
  return nullptr;
}

// TRUE means that an entry was found and its handler ran, whatever the handler did.
BOOL CCmdTarget::OnCmdMsg(UINT id, UINT code) {
  const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(WM_COMMAND, code, id);
  if (!entry) return FALSE;
  (this->*entry->pfn)();
  return TRUE;
}

// ---- CWnd --------------------------------------------------------------------

const CWnd CWnd::wndTopMost;
// Like wndTopMost it serves by its address alone: SetWindowPos compares insertAfter with the two
// and reads nothing from them.
const CWnd CWnd::wndNoTopMost;

CWnd::CWnd() = default;

CWnd::~CWnd() {
  // Only a host that was installed hears of it: the stand-in host may
  // already be gone when static windows are destroyed.
  if (HasHost()) Host().DestroyWindow(*this);
  if (g_focus == this) g_focus = nullptr;
  if (m_parent) {
    auto& siblings = m_parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  // Children are not deleted with their parent. They only lose their link to it, so that their own
  // destructors do not reach into this window's list later.
  for (CWnd* child : m_children) child->m_parent = nullptr;
}

void CWnd::Changed(UINT what) { Host().WindowChanged(*this, what); }

void CWnd::SetWindowText(const char* text) {
  m_state.text = text ? text : "";
  Changed(kChangeText);
}

// Returns whether the window was disabled before the call, not whether the call succeeded. The
// host hears only of a real change.
BOOL CWnd::EnableWindow(BOOL enable) {
  BOOL wasDisabled = !m_state.enabled;
  BOOL now = enable ? TRUE : FALSE;
  if (now != m_state.enabled) {
    m_state.enabled = now;
    Changed(kChangeEnabled);
  }
  return wasDisabled;
}

// Returns whether the window was visible before. Minimising counts as visible, and SW_SHOW leaves
// a minimised window minimised, since only SW_RESTORE and SW_SHOWNORMAL clear that state. Both
// changes reach the host in one call, after the state is stored.
BOOL CWnd::ShowWindow(int command) {
  BOOL wasVisible = m_state.visible;
  BOOL visible = command != SW_HIDE;
  BOOL iconic = m_state.iconic;
  if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) iconic = TRUE;
  if (command == SW_RESTORE || command == SW_SHOWNORMAL) iconic = FALSE;
  UINT what = 0;
  if (visible != m_state.visible) what |= kChangeVisible;
  if (iconic != m_state.iconic) what |= kChangeIconic;
  m_state.visible = visible;
  m_state.iconic = iconic;
  if (what) Changed(what);
  return wasVisible;
}

CWnd* CWnd::SetFocus() {
  CWnd* previous = g_focus;
  g_focus = this;
  Host().SetFocus(*this);
  return previous;
}

CWnd* CWnd::GetFocus() { return g_focus; }

// Looks at direct children only and returns the first with that id. Controls without an id share
// kNoControlId, so searching for that finds just the first of them.
CWnd* CWnd::GetDlgItem(int id) const {
  for (CWnd* child : m_children)
    if (child->m_state.id == id) return child;
  return nullptr;
}

void CWnd::SetDlgItemText(int id, const char* text) {
  if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

void CWnd::GetWindowRect(RECT* rect) const {
  if (!rect) return;
  *rect = m_isDesktop ? Host().ScreenRect() : m_state.rect;
}

void CWnd::GetClientRect(RECT* rect) const {
  if (!rect) return;
  if (m_isDesktop) {
    RECT screen = Host().ScreenRect();
    *rect = RECT{0, 0, screen.right - screen.left, screen.bottom - screen.top};
    return;
  }
  *rect = RECT{0, 0, m_state.clientRect.right - m_state.clientRect.left,
               m_state.clientRect.bottom - m_state.clientRect.top};
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL) {
  // The client area keeps its margins to the frame.
  int extraW = (m_state.rect.right - m_state.rect.left) -
               (m_state.clientRect.right - m_state.clientRect.left);
  int extraH = (m_state.rect.bottom - m_state.rect.top) -
               (m_state.clientRect.bottom - m_state.clientRect.top);
  m_state.rect = RECT{x, y, x + width, y + height};
  // A 200 by 100 window with a 190 by 70 client area has margins of 10 and 30, so a move to 300 by
  // 200 gives a client area of 290 by 170. A window smaller than its margins gets an empty client
  // area, not a negative one.
  m_state.clientRect = RECT{0, 0, std::max(0, width - extraW), std::max(0, height - extraH)};
  Changed(kChangeGeometry);
}

// An insertAfter other than the two topmost markers, null included, leaves the topmost setting as
// it was; no other stacking order is kept here.
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  UINT what = 0;
  if (!(flags & SWP_NOZORDER)) {
    BOOL topMost = m_state.topMost;
    if (insertAfter == &wndTopMost) topMost = TRUE;
    if (insertAfter == &wndNoTopMost) topMost = FALSE;
    if (topMost != m_state.topMost) what |= kChangeTopMost;
    m_state.topMost = topMost;
  }
  if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
    // The half that a flag rules out is filled from the current rectangle, so with SWP_NOSIZE the
    // arguments cx and cy are ignored, and with SWP_NOMOVE x and y are.
    int left = (flags & SWP_NOMOVE) ? m_state.rect.left : x;
    int top = (flags & SWP_NOMOVE) ? m_state.rect.top : y;
    int width = (flags & SWP_NOSIZE) ? m_state.rect.right - m_state.rect.left : cx;
    int height = (flags & SWP_NOSIZE) ? m_state.rect.bottom - m_state.rect.top : cy;
    int extraW = (m_state.rect.right - m_state.rect.left) -
                 (m_state.clientRect.right - m_state.clientRect.left);
    int extraH = (m_state.rect.bottom - m_state.rect.top) -
                 (m_state.clientRect.bottom - m_state.clientRect.top);
    m_state.rect = RECT{left, top, left + width, top + height};
    m_state.clientRect = RECT{0, 0, std::max(0, width - extraW), std::max(0, height - extraH)};
    what |= kChangeGeometry;
  }
  // Even an unchanged topmost setting is applied again: the native window
  // may have lost it.
  if (!(flags & SWP_NOZORDER)) what |= kChangeTopMost;
  Changed(what);
  return TRUE;
}

// The desktop window stores no rectangle of its own: GetWindowRect and GetClientRect see
// m_isDesktop and ask the host at each call, so a host installed later is respected.
CWnd* CWnd::GetDesktopWindow() {
  static CWnd* desktop = [] {
    CWnd* wnd = new CWnd;  // never destroyed: it outlives every host
    wnd->m_isDesktop = TRUE;
    return wnd;
  }();
  return desktop;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add) {
  // Removing comes before adding, so a bit named in both ends up set.
  DWORD style = (m_state.style & ~remove) | add;
  if (style == m_state.style) return FALSE;
  m_state.style = style;
  Changed(kChangeStyle);
  return TRUE;
}

void PostArgumentsDrop(CWnd& wnd, const std::vector<std::string>& dosPaths) {
  if (dosPaths.empty()) return;
  HDROP drop = MakeDrop(dosPaths);
  // A posted drop belongs to the message, and whoever handles WM_DROPFILES releases it. When the
  // window cannot take the message nobody else will, so it is released here.
  if (!wnd.PostMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) DragFinish(drop);
}

void CWnd::DragAcceptFiles(BOOL accept) {
  m_state.acceptFiles = accept ? TRUE : FALSE;
  Changed(kChangeAcceptFiles);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return Host().PostMessage(*this, message, wParam, lParam);
}

// Runs the handler at once, ahead of anything queued, and returns when it is done.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return WindowProc(message, wParam, lParam);
}

int CWnd::MessageBox(const char* text, const char* caption, UINT flags) {
  return ::MessageBox(this, text, caption, flags);
}

UINT CWnd::SetTimer(UINT id, UINT periodMs, void* procedure) {
  if (procedure) return 0;  // timer callbacks are not offered
  return Host().SetTimer(*this, id, periodMs);
}

BOOL CWnd::KillTimer(UINT id) { return Host().KillTimer(*this, id); }

// Ends the native window only. The object, its children and the rest of its state stay, so a
// dialog can be created again afterwards. For a window that is not a modeless dialog the list is
// left unchanged.
BOOL CWnd::DestroyWindow() {
  Host().DestroyWindow(*this);
  if (g_focus == this) g_focus = nullptr;
  for (CWnd* child : m_children)
    if (g_focus == child) g_focus = nullptr;
  m_state.visible = FALSE;
  g_modelessDialogs.erase(std::remove(g_modelessDialogs.begin(), g_modelessDialogs.end(), this),
                          g_modelessDialogs.end());
  return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The scope's destructor writes only the global, so it still works when the handler has deleted
  // this window.
  MessageScope scope(message, wParam, lParam);
  if (message == WM_COMMAND) {
    if (OnCommand(wParam, lParam)) return 0;
    return DefWindowProc(message, wParam, lParam);
  }
  const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, 0, 0);
  // The signature stored in the entry tells which of the handler pointers is the valid one and how
  // wParam is passed: not at all, as a number or as a drop handle.
  if (!entry) return DefWindowProc(message, wParam, lParam);
  // Nothing of `this` may be touched after the handler: it may delete it.
  switch (entry->sig) {
    case AfxSig::vv:
      (this->*entry->pfn)();
      break;
    case AfxSig::vw:
      (this->*entry->pfnW)(static_cast<UINT>(wParam));
      break;
    case AfxSig::vd:
      (this->*entry->pfnD)(reinterpret_cast<HDROP>(wParam));
      break;
  }
  return 0;
}

// The low word is the control or command id and the high word the notification code: 0x00010065 is
// id 101 with code 1, LBN_SELCHANGE.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) { return OnCmdMsg(LOWORD(wParam), HIWORD(wParam)); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow();
  // A drop that no handler took is released here; otherwise its handle would stay live for good.
  if (message == WM_DROPFILES) DragFinish(reinterpret_cast<HDROP>(wParam));
  return 0;
}

// Repeats the message now being dispatched with the parameters it came with, so a handler that
// changes its own argument does not change what the default sees. Outside a dispatch the message
// is 0, which CWnd::DefWindowProc ignores.
LRESULT CWnd::Default() {
  CurrentMessage m = g_currentMessage;
  return DefWindowProc(m.message, m.wParam, m.lParam);
}

// An override that calls this base handler hands the drop over to be released, so it must read the
// paths before that and not call DragFinish as well, which would count as an invalid release.
void CWnd::OnDropFiles(HDROP) { Default(); }
void CWnd::OnTimer(UINT) { Default(); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnWindowPosChanged() { Default(); }

// Moves the identity of a control into another object: state, parent, peer and focus. `other` is
// left without parent and peer, so its destruction no longer concerns the dialog's list of
// children. Children of `other` are not moved.
void CWnd::TakeOver(CWnd& other) {
  m_state = other.m_state;
  m_parent = std::exchange(other.m_parent, nullptr);
  m_pPeer = std::exchange(other.m_pPeer, nullptr);
  if (g_focus == &other) g_focus = this;
}

// The lock is a count, so an owner with two nested boxes stays locked until both are closed. The
// pump flag is cleared while the modal loop runs, because that loop is not a pump even when a
// pump's handler opened it. The owner must outlive the scope, whose destructor writes to it.
CModalScope::CModalScope(CWnd* owner, bool* insidePump) : m_owner(owner), m_insidePump(insidePump) {
  if (m_owner) ++m_owner->m_modalLock;
  if (m_insidePump) m_wasInsidePump = std::exchange(*m_insidePump, false);
}

CModalScope::~CModalScope() {
  if (m_insidePump) *m_insidePump = m_wasInsidePump;
  if (m_owner) --m_owner->m_modalLock;
}

// ---- controls ------------------------------------------------------------

void CButton::SetCheck(int check) {
  m_state.check = check;
  Changed(kChangeCheck);
}

// Orders without regard to case: "C:" equals "c:", and a prefix comes first, "ab" before "abc".
// The casts to unsigned char are needed because tolower is undefined for negative values, which
// bytes above 127 can be in a plain char.
int CompareListEntries(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

void CListBox::ResetContent() {
  m_state.entries.clear();
  m_state.selection = LB_ERR;
  Changed(kChangeEntries | kChangeSelection);
}

// With LBS_SORT the place is found by binary search, which counts on the entries being sorted
// already; setting the style later does not sort those present. Returns the index the entry got.
int CListBox::AddString(const char* text) {
  std::string entry = text ? text : "";
  auto at = m_state.entries.end();
  if (m_state.style & LBS_SORT) {
    // After the entries that sort equal, as the control places them.
    at = std::upper_bound(
        m_state.entries.begin(), m_state.entries.end(), entry,
        [](const std::string& a, const std::string& b) { return CompareListEntries(a, b) < 0; });
  }
  // The index has to be taken before the insertion, which may invalidate `at`.
  int index = static_cast<int>(at - m_state.entries.begin());
  m_state.entries.insert(at, entry);
  UINT what = kChangeEntries;
  // With "A" and "C" in a sorted list and "C" selected (1), adding "B" gives index 1, so the
  // selection moves to 2 and still means "C".
  if (m_state.selection != LB_ERR && m_state.selection >= index) {
    ++m_state.selection;  // the selection stays on its entry
    what |= kChangeSelection;
  }
  Changed(what);
  return index;
}

// Clearing with -1 returns LB_ERR although it worked, the same value as for an index out of range,
// which leaves the selection alone. The parent gets no LBN_SELCHANGE from this call.
int CListBox::SetCurSel(int index) {
  if (index == -1) {
    m_state.selection = LB_ERR;
    Changed(kChangeSelection);
    return LB_ERR;
  }
  if (index < 0 || index >= GetCount()) return LB_ERR;
  m_state.selection = index;
  Changed(kChangeSelection);
  return index;
}

// The caller cannot pass a size; CopyText is told 256, so the buffer should hold that many bytes.
int CListBox::GetText(int index, char* buffer) const {
  if (index < 0 || index >= GetCount()) return LB_ERR;
  return CopyText(m_state.entries[static_cast<std::size_t>(index)], buffer, 256);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (dx) dx->m_dialog.BindControl(id, control);
}

// ---- CDialog ---------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_owner(parent) {
  m_parent = nullptr;  // a dialog is a top-level window; `parent` is its owner
  m_state.visible = FALSE;
}

// Keeps a pointer to the template, not a copy, so the template must outlive the dialog.
CDialog::CDialog(const DialogTemplate& dialogTemplate, CWnd* parent)
    : m_templateId(dialogTemplate.id), m_pTemplate(&dialogTemplate), m_owner(parent) {
  m_state.visible = FALSE;
}

// Controls a derived dialog holds as members are destroyed before this runs and have taken
// themselves out of m_children. Those made from the template go with m_ownedControls after this
// body, and by then they no longer point back to the dialog.
CDialog::~CDialog() {
  DestroyWindow();
  for (CWnd* child : m_children) child->m_parent = nullptr;
  m_children.clear();
}

const DialogTemplate* CDialog::Template() const {
  return m_pTemplate ? m_pTemplate : FindDialogTemplate(m_templateId);
}

int CDialog::DoModal() {
  NotifyUserWaits();
  m_modal = TRUE;
  if (!m_owner) {
    CWnd* main = AfxGetMainWnd();
    // A dialog that is itself the main window must not become its own owner, since the owner takes
    // no input while the dialog is open.
    m_owner = main != this ? main : nullptr;
  }
  return Host().RunModal(*this);
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  // Another number drops the template given to the constructor, which Template() would otherwise
  // go on preferring.
  if (templateId != m_templateId) {
    m_templateId = templateId;
    m_pTemplate = nullptr;
  }
  m_owner = parent;
  m_modal = FALSE;
  if (!Host().CreateModeless(*this)) return FALSE;
  // The dialog is listed only once the host has created it, so OnInitDialog, which runs during the
  // creation, does not find it in the list yet.
  g_modelessDialogs.push_back(this);
  return TRUE;
}

// A modal dialog's loop is told to end. A modeless one is only hidden: it stays in
// g_modelessDialogs until DestroyWindow.
void CDialog::EndDialog(int result) {
  m_result = result;
  m_ended = TRUE;
  if (m_modal)
    Host().EndModal(*this, result);
  else
    ShowWindow(SW_HIDE);
}

// DoDataExchange is where DDX_Control swaps the program's controls in, so an override has to call
// this before it uses them. Returning TRUE lets InitDialog choose the focus; FALSE leaves it as
// the handler set it.
BOOL CDialog::OnInitDialog() {
  CDataExchange dx(*this);
  DoDataExchange(&dx);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}
void CDialog::OnOK() { EndDialog(IDOK); }
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::OnCmdMsg(UINT id, UINT code) {
  if (CWnd::OnCmdMsg(id, code)) return TRUE;
  // The application gets the last chance at commands, not at
  // notifications nor at system commands.
  if (code != BN_CLICKED || id >= 0xF000) return FALSE;
  CWinApp* app = AfxGetApp();
  return app ? app->OnCmdMsg(id, code) : FALSE;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    // Closing becomes a press of Cancel, so an overridden OnCancel decides what happens; CWnd's
    // default would destroy the window at once.
    SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), static_cast<WORD>(BN_CLICKED)),
                0);
    return 0;
  }
  return CWnd::DefWindowProc(message, wParam, lParam);
}

BOOL CDialog::CreateControlsFromTemplate() {
  const DialogTemplate* t = Template();
  if (!t) {
    std::fprintf(stderr, "quorvane: no dialog template %u\n", m_templateId);
    return FALSE;
  }
  // On a second run the old controls go first. Those bound by the program are not owned here and
  // live on, so they must drop their parent and peer before they can be bound to the new controls.
  for (CWnd* child : m_children) {
    child->m_parent = nullptr;
    child->m_pPeer = nullptr;
    if (g_focus == child) g_focus = nullptr;
  }
  m_children.clear();
  m_ownedControls.clear();
  m_state.text = t->caption ? t->caption : "";
  m_state.style = t->style;
  m_state.enabled = (t->style & WS_DISABLED) ? FALSE : TRUE;
  // A modal dialog shows while it runs; a modeless one as its template says.
  m_state.visible = (m_modal || (t->style & WS_VISIBLE)) ? TRUE : FALSE;
  m_ended = FALSE;
  m_result = 0;
  for (std::size_t i = 0; i < t->controlCount; ++i) {
    const ControlTemplate& ct = t->controls[i];
    std::unique_ptr<CWnd> control;
    if (IsButton(ct.kind))
      control = std::make_unique<CButton>();
    else if (ct.kind == ControlKind::ListBox)
      control = std::make_unique<CListBox>();
    else
      control = std::make_unique<CStatic>();
    CWnd& c = *control;
    c.m_state.id = ct.id;
    c.m_state.kind = ct.kind;
    c.m_state.style = ct.style;
    // Points into the template's own array, so the template must live as long as the control.
    c.m_state.controlTemplate = &ct;
    c.m_parent = this;
    bool hasText = ct.kind != ControlKind::Icon && ct.kind != ControlKind::BlackFrame &&
                   ct.kind != ControlKind::ListBox;
    c.m_state.text = hasText && ct.text ? ct.text : "";
    c.m_state.enabled = (ct.style & WS_DISABLED) ? FALSE : TRUE;
    c.m_state.visible = (ct.style & WS_VISIBLE) ? TRUE : FALSE;
    // Children stand in template order, which decides the first focus in InitDialog and which
    // control GetDlgItem finds first. The pointer stays valid when the unique_ptr moves, since the
    // control itself does not.
    m_children.push_back(&c);
    m_ownedControls.push_back(std::move(control));
  }
  return TRUE;
}

// Returns the control that should get the focus, and leaves giving it to the native widget to the
// caller. Null means that OnInitDialog chose for itself or that no control qualifies. The search
// comes after OnInitDialog, so a control disabled there is passed over.
CWnd* CDialog::InitDialog() {
  if (!OnInitDialog()) return nullptr;
  for (CWnd* child : m_children) {
    if ((child->m_state.style & WS_TABSTOP) && child->m_state.enabled && child->m_state.visible) {
      g_focus = child;
      return child;
    }
  }
  return nullptr;
}

BOOL CDialog::InitFromTemplate() {
  if (!CreateControlsFromTemplate()) return FALSE;
  InitDialog();
  return TRUE;
}

void CDialog::BindControl(int id, CWnd& control) {
  for (std::size_t i = 0; i < m_children.size(); ++i) {
    CWnd* old = m_children[i];
    if (old->m_state.id != id) continue;
    // Binding the same control again changes nothing, so DoDataExchange may run more than once.
    if (old == &control) return;
    if (control.m_parent && control.m_parent != this) {
      std::fprintf(stderr, "quorvane: control %d is bound to another dialog\n", id);
      return;
    }
    // The state has to move before the old control is erased below, as that may delete it. The new
    // control takes the same slot, which keeps the order of the children. An old control that the
    // program had bound itself is not in m_ownedControls and is not deleted.
    control.TakeOver(*old);
    m_children[i] = &control;
    m_ownedControls.erase(
        std::remove_if(m_ownedControls.begin(), m_ownedControls.end(),
                       [old](const std::unique_ptr<CWnd>& p) { return p.get() == old; }),
        m_ownedControls.end());
    return;
  }
  std::fprintf(stderr, "quorvane: dialog template %u has no control %d\n", m_templateId, id);
}

// ---- the window system's free functions -----------------------------------

int MessageBox(CWnd* owner, const char* text, const char* caption, UINT flags) {
  NotifyUserWaits();
  return Host().MessageBox(owner, text ? text : "", caption ? caption : "", flags);
}

BOOL MessageBeep(UINT type) {
  Host().MessageBeep(type);
  return TRUE;
}

void PostQuitMessage(int exitCode) { Host().PostQuitMessage(exitCode); }

void SetTaskProgress(CWnd* wnd, int permille) {
  // Values are brought into the host's range: 1500 becomes 1000, and -7 becomes -1, which stands
  // for no work.
  if (wnd) Host().SetTaskProgress(*wnd, permille < -1 ? -1 : permille > 1000 ? 1000 : permille);
}

BOOL PostMessage(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return wnd ? wnd->PostMessage(message, wParam, lParam) : FALSE;
}

// Null does not take the focus away; it only returns the window that has it.
CWnd* SetFocus(CWnd* wnd) { return wnd ? wnd->SetFocus() : CWnd::GetFocus(); }

UINT SetTimer(CWnd* wnd, UINT id, UINT periodMs, void* procedure) {
  return wnd ? wnd->SetTimer(id, periodMs, procedure) : 0;
}

BOOL KillTimer(CWnd* wnd, UINT id) { return wnd ? wnd->KillTimer(id) : FALSE; }
