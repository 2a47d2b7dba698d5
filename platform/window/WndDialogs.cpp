// The window framework's controls and dialogs (platform/window/Wnd.h):
// list and button state, dialogs built from their templates, and the
// user's clicks, selections and keys handed to them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/types/UserWaits.h"
#include "platform/window/Wnd.h"
#include "platform/window/WndShared.h"

// ---- controls ------------------------------------------------------------

void CButton::SetCheck(int check) {
  m_state.check = check;
  Changed(kChangeCheck);
}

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

int CListBox::AddString(const char* text) {
  std::string entry = text ? text : "";
  auto at = m_state.entries.end();
  if (m_state.style & LBS_SORT) {
    // After the entries that sort equal, as the control places them.
    at = std::upper_bound(
        m_state.entries.begin(), m_state.entries.end(), entry,
        [](const std::string& a, const std::string& b) { return CompareListEntries(a, b) < 0; });
  }
  int index = static_cast<int>(at - m_state.entries.begin());
  m_state.entries.insert(at, entry);
  UINT what = kChangeEntries;
  if (m_state.selection != LB_ERR && m_state.selection >= index) {
    ++m_state.selection;  // the selection stays on its entry
    what |= kChangeSelection;
  }
  Changed(what);
  return index;
}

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

CDialog::CDialog(const DialogTemplate& dialogTemplate, CWnd* parent)
    : m_templateId(dialogTemplate.id), m_pTemplate(&dialogTemplate), m_owner(parent) {
  m_state.visible = FALSE;
}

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
    m_owner = main != this ? main : nullptr;
  }
  return Host().RunModal(*this);
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  if (templateId != m_templateId) {
    m_templateId = templateId;
    m_pTemplate = nullptr;
  }
  m_owner = parent;
  m_modal = FALSE;
  if (!Host().CreateModeless(*this)) return FALSE;
  g_modelessDialogs.push_back(this);
  return TRUE;
}

void CDialog::EndDialog(int result) {
  m_result = result;
  m_ended = TRUE;
  if (m_modal)
    Host().EndModal(*this, result);
  else
    ShowWindow(SW_HIDE);
}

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
    c.m_state.controlTemplate = &ct;
    c.m_parent = this;
    bool hasText = ct.kind != ControlKind::Icon && ct.kind != ControlKind::BlackFrame &&
                   ct.kind != ControlKind::ListBox;
    c.m_state.text = hasText && ct.text ? ct.text : "";
    c.m_state.enabled = (ct.style & WS_DISABLED) ? FALSE : TRUE;
    c.m_state.visible = (ct.style & WS_VISIBLE) ? TRUE : FALSE;
    m_children.push_back(&c);
    m_ownedControls.push_back(std::move(control));
  }
  return TRUE;
}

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
    if (old == &control) return;
    if (control.m_parent && control.m_parent != this) {
      std::fprintf(stderr, "quorvane: control %d is bound to another dialog\n", id);
      return;
    }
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

BOOL CDialog::ClickControl(int id) {
  if (!IsInputEnabled() || (m_modal && m_ended)) return FALSE;
  CWnd* control = GetDlgItem(id);
  if (!control || !control->m_state.enabled || !control->m_state.visible ||
      !IsButton(control->m_state.kind))
    return FALSE;
  if (control->m_state.kind == ControlKind::AutoCheckBox) {
    control->m_state.check = control->m_state.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    control->Changed(kChangeCheck);
  }
  SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(BN_CLICKED)),
              reinterpret_cast<LPARAM>(control));
  return TRUE;
}

BOOL CDialog::SelectListIndex(int id, int index) {
  if (!IsInputEnabled() || (m_modal && m_ended)) return FALSE;
  CWnd* control = GetDlgItem(id);
  if (!control || !control->m_state.enabled || !control->m_state.visible ||
      control->m_state.kind != ControlKind::ListBox)
    return FALSE;
  if (index < 0 || index >= static_cast<int>(control->m_state.entries.size())) return FALSE;
  control->m_state.selection = index;
  control->Changed(kChangeSelection);
  if (control->m_state.style & LBS_NOTIFY)
    SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(LBN_SELCHANGE)),
                reinterpret_cast<LPARAM>(control));
  return TRUE;
}

BOOL CDialog::SelectListEntry(int id, const char* text) {
  CWnd* control = GetDlgItem(id);
  if (!control || control->m_state.kind != ControlKind::ListBox || !text) return FALSE;
  const auto& entries = control->m_state.entries;
  auto at = std::find(entries.begin(), entries.end(), std::string(text));
  if (at == entries.end()) return FALSE;
  return SelectListIndex(id, static_cast<int>(at - entries.begin()));
}

BOOL CDialog::PressEnter(int focusId) {
  if (!IsInputEnabled() || (m_modal && m_ended)) return FALSE;
  if (focusId != 0) {
    CWnd* focused = GetDlgItem(focusId);
    if (focused && IsPushButton(focused->m_state.kind)) return ClickControl(focusId);
  }
  for (CWnd* child : m_children)
    if (child->m_state.kind == ControlKind::DefPushButton) return ClickControl(child->m_state.id);
  return FALSE;
}

BOOL CDialog::PressEscape() {
  if (!IsInputEnabled() || (m_modal && m_ended)) return FALSE;
  SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), static_cast<WORD>(BN_CLICKED)),
              0);
  return TRUE;
}

BOOL CDialog::PressClose() {
  if (!IsInputEnabled() || (m_modal && m_ended)) return FALSE;
  SendMessage(WM_CLOSE);
  return TRUE;
}
