// What the parts of the window framework share: the focus, the application
// object and the live modeless dialogs (defined in Wnd.cpp), and small helpers
// of the controls. Only platform/window/ sees it.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/window/DialogTemplate.h"

class CWnd;
class CDialog;
class CWinApp;

extern CWnd* g_focus;
extern CWinApp* g_app;
extern std::vector<CDialog*> g_modelessDialogs;  // live modeless dialogs, oldest first

inline int CopyText(const std::string& text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  int n = std::min(static_cast<int>(text.size()), size - 1);
  std::memcpy(buffer, text.data(), static_cast<std::size_t>(n));
  buffer[n] = '\0';
  return n;
}

inline bool IsPushButton(ControlKind kind) {
  return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton;
}
inline bool IsButton(ControlKind kind) {
  return IsPushButton(kind) || kind == ControlKind::AutoCheckBox;
}
