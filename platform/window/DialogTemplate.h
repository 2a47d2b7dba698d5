// Dialog templates as data: the dialog's frame and its controls, positions
// and sizes in dialog units (see platform/window/DialogUnits.h) of the one dialog
// font each host lays its dialogs out in. The templates themselves live in
// resources/ and are found by their resource number.
#pragma once

#include <cstddef>

#include "platform/window/Win.h"

enum class ControlKind {
  PushButton,
  DefPushButton,  // the push button that Enter presses
  AutoCheckBox,   // toggles its own check before it notifies its parent
  Static,         // text; style SS_LEFT (word wrap) or SS_LEFTNOWORDWRAP
  Icon,           // shows icon resource `icon`
  BlackFrame,
  ListBox,  // style LBS_* (LBS_SORT keeps the entries sorted)
};

// What a control is for, where a host shows more of it than its template.
enum class ControlRole {
  None,
  // A list whose entries are drives ("C:"): each is shown with the folder of
  // this machine it stands for, where the host has room for it.
  DriveList,
  // Keeps its window above the others: where the window system cannot, the
  // host says so beside it (its tooltip), never in its text.
  TopMostToggle,
};

// Control id of a control that has none (icons, frames, labels).
constexpr int kNoControlId = -1;

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;  // "" for none
  UINT icon;         // icon resource number, for ControlKind::Icon
  int x, y, cx, cy;  // dialog units
  DWORD style;       // WS_VISIBLE, WS_DISABLED, WS_TABSTOP, WS_GROUP, WS_BORDER, SS_*, LBS_*
  // What screen readers call a control that shows no text of its own; ""
  // for none (a control with a text is called by its text).
  const char* accessibleName = "";
  ControlRole role = ControlRole::None;
};

struct DialogTemplate {
  UINT id;
  const char* caption;
  int x, y, cx, cy;  // dialog units
  DWORD style;       // WS_*, DS_*
  const ControlTemplate* controls;
  std::size_t controlCount;
};

// The template with that resource number, or null (resources/Templates.cpp).
const DialogTemplate* FindDialogTemplate(UINT id);
