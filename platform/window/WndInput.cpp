// The user's clicks, selections and keys, handed to a dialog
// (platform/window/Wnd.h) as the hosts deliver them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/types/UserWaits.h"
#include "platform/window/Wnd.h"
#include "platform/window/WndShared.h"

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
