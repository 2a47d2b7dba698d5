// The window framework's windows, independent of any host: message maps,
// a window's state and its messages. Controls and dialogs are in
// WndDialogs.cpp, the application object in WndApp.cpp.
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
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, AfxSig::vv}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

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

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT code) {
  const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(WM_COMMAND, code, id);
  if (!entry) return FALSE;
  (this->*entry->pfn)();
  return TRUE;
}

// ---- CWnd --------------------------------------------------------------------

const CWnd CWnd::wndTopMost;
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
  for (CWnd* child : m_children) child->m_parent = nullptr;
}

void CWnd::Changed(UINT what) { Host().WindowChanged(*this, what); }

void CWnd::SetWindowText(const char* text) {
  m_state.text = text ? text : "";
  Changed(kChangeText);
}

BOOL CWnd::EnableWindow(BOOL enable) {
  BOOL wasDisabled = !m_state.enabled;
  BOOL now = enable ? TRUE : FALSE;
  if (now != m_state.enabled) {
    m_state.enabled = now;
    Changed(kChangeEnabled);
  }
  return wasDisabled;
}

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
  m_state.clientRect = RECT{0, 0, std::max(0, width - extraW), std::max(0, height - extraH)};
  Changed(kChangeGeometry);
}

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

CWnd* CWnd::GetDesktopWindow() {
  static CWnd* desktop = [] {
    CWnd* wnd = new CWnd;  // never destroyed: it outlives every host
    wnd->m_isDesktop = TRUE;
    return wnd;
  }();
  return desktop;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add) {
  DWORD style = (m_state.style & ~remove) | add;
  if (style == m_state.style) return FALSE;
  m_state.style = style;
  Changed(kChangeStyle);
  return TRUE;
}

void PostArgumentsDrop(CWnd& wnd, const std::vector<std::string>& dosPaths) {
  if (dosPaths.empty()) return;
  HDROP drop = MakeDrop(dosPaths);
  if (!wnd.PostMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) DragFinish(drop);
}

void CWnd::DragAcceptFiles(BOOL accept) {
  m_state.acceptFiles = accept ? TRUE : FALSE;
  Changed(kChangeAcceptFiles);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return Host().PostMessage(*this, message, wParam, lParam);
}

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
  MessageScope scope(message, wParam, lParam);
  if (message == WM_COMMAND) {
    if (OnCommand(wParam, lParam)) return 0;
    return DefWindowProc(message, wParam, lParam);
  }
  const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, 0, 0);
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

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) { return OnCmdMsg(LOWORD(wParam), HIWORD(wParam)); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow();
  if (message == WM_DROPFILES) DragFinish(reinterpret_cast<HDROP>(wParam));
  return 0;
}

LRESULT CWnd::Default() {
  CurrentMessage m = g_currentMessage;
  return DefWindowProc(m.message, m.wParam, m.lParam);
}

void CWnd::OnDropFiles(HDROP) { Default(); }
void CWnd::OnTimer(UINT) { Default(); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnWindowPosChanged() { Default(); }

void CWnd::TakeOver(CWnd& other) {
  m_state = other.m_state;
  m_parent = std::exchange(other.m_parent, nullptr);
  m_pPeer = std::exchange(other.m_pPeer, nullptr);
  if (g_focus == &other) g_focus = this;
}

CModalScope::CModalScope(CWnd* owner, bool* insidePump) : m_owner(owner), m_insidePump(insidePump) {
  if (m_owner) ++m_owner->m_modalLock;
  if (m_insidePump) m_wasInsidePump = std::exchange(*m_insidePump, false);
}

CModalScope::~CModalScope() {
  if (m_insidePump) *m_insidePump = m_wasInsidePump;
  if (m_owner) --m_owner->m_modalLock;
}
