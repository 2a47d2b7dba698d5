// The dialog templates: 100 the About box, 102 the main window, 109 the
// destination dialog. Positions and sizes in dialog units; controls in
// template order, which is also the Tab order.
#include "platform/window/DialogTemplate.h"
#include "resources/resource.h"

namespace {

// Describes the program's three dialogs as constant tables and finds one by its id. Each row of
// kTemplates points at one of the control arrays and carries its length, so the arrays come first.
// FindDialogTemplate hands out pointers into these static tables, so a result stays valid for the
// whole run and is not the caller's to free.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// CListBox keeps its entries sorted only while LBS_SORT is set, and a selection sends
// LBN_SELCHANGE to the dialog only when LBS_NOTIFY is.
constexpr DWORD kListBox =
    kChild | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT | WS_TABSTOP;

// Exit carries IDCANCEL, so the button, Escape and the close box all end in the same command. No
// button here is a default one, so Enter works only on a focused push button. The frame spans 3 to
// 135 across and encloses the status line, which spans 6 to 132.
const ControlTemplate kMainControls[] = {
    {IDCANCEL, ControlKind::PushButton, "Exit", 0, 3, 2, 33, 14, kChild | WS_TABSTOP},
    {kNoControlId, ControlKind::Icon, "", kProgramIconId, 136, 18, 18, 20, kChild | SS_ICON},
    {kNoControlId, ControlKind::BlackFrame, "", 0, 3, 18, 132, 20, kChild | SS_BLACKFRAME},
    {kStatusLineId, ControlKind::Static, "Drop your QUORVANES on me.", 0, 6, 23, 126, 9,
     kChild | SS_LEFTNOWORDWRAP | WS_GROUP},
    {ID_APP_ABOUT, ControlKind::PushButton, "About", 0, 38, 2, 37, 14, kChild | WS_TABSTOP},
    {kTopMostCheckId, ControlKind::AutoCheckBox, "Always On Top", 0, 82, 3, 68, 10,
     kChild | WS_TABSTOP, "", ControlRole::TopMostToggle},
};

// The version line is joined at compile time, so QUORVANE_VERSION must be a string literal.
const ControlTemplate kAboutControls[] = {
    {kNoControlId, ControlKind::Icon, "", kProgramIconId, 5, 2, 18, 20, kChild | SS_ICON},
    {IDOK, ControlKind::DefPushButton, "OK", 0, 178, 7, 32, 14, kChild | WS_TABSTOP},
    {kNoControlId, ControlKind::BlackFrame, "", 0, 9, 25, 199, 84, kChild | SS_BLACKFRAME},
    {kNoControlId, ControlKind::Static,
     "Quorvane can copy a file BIGGER than a disk.. to disks.. and back.\n"
     "Simply Drag the file/s from the File Manager (Explorer) and Drop it/them on the Quorvane "
     "window.",
     0, 13, 32, 191, 33, kChild | SS_LEFT},
    {kNoControlId, ControlKind::Static,
     "Quorvane installs a copy of itself on the 1st disk.. so you do not have to have it on the "
     "destination "
     "machine.\nNext time you got to get that Huge Slide Show to the laptop.. use  Quorvane.",
     0, 13, 70, 190, 35, kChild | SS_LEFT},
    {kVersionTextId, ControlKind::Static, "Version " QUORVANE_VERSION, 0, 5, 166, 83, 8,
     kChild | SS_LEFT},
};

// OK starts disabled through WS_DISABLED; until it is enabled, clicks on it and Enter as the
// default button are refused.
const ControlTemplate kDestinationControls[] = {
    {IDOK, ControlKind::DefPushButton, "OK", 0, 190, 2, 40, 14, kChild | WS_TABSTOP | WS_DISABLED},
    {IDCANCEL, ControlKind::PushButton, "Cancel", 0, 190, 19, 40, 14, kChild | WS_TABSTOP},
    {kDestDriveListId, ControlKind::ListBox, "", 0, 3, 57, 34, 62, kListBox, "Drives",
     ControlRole::DriveList},
    {kDestFolderListId, ControlKind::ListBox, "", 0, 42, 57, 188, 62,
     kListBox | LBS_MULTICOLUMN | WS_HSCROLL, "Folders"},
    {kNoControlId, ControlKind::Icon, "", kProgramIconId, 7, 5, 18, 20, kChild | SS_ICON},
    {kDestLocationId, ControlKind::Static, "", 0, 5, 41, 225, 9,
     kChild | SS_LEFTNOWORDWRAP | WS_GROUP},
    {kDestPromptCheckId, ControlKind::AutoCheckBox, "Prompt again on NEXT file.", 0, 50, 10, 108,
     12, kChild | WS_TABSTOP},
    {kDestHeadingId, ControlKind::Static, "", 0, 5, 29, 130, 8, kChild | SS_LEFT | WS_GROUP},
};

// Takes the length from the array's type, 6 for kMainControls; a plain pointer would not compile.
template <std::size_t N>
constexpr std::size_t Count(const ControlTemplate (&)[N]) {
  return N;
}

// The array and the Count in a row must name the same table, or controls get lost or read past the
// end.
const DialogTemplate kTemplates[] = {
    {kAboutDialogTemplate, "About Quorvane", 0, 0, 219, 178,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, kAboutControls,
     Count(kAboutControls)},
    {kMainDialogTemplate, "Quorvane for 3.1 and 95", 0, 0, 158, 41,
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | DS_SETFONT,
     kMainControls, Count(kMainControls)},
    {kDestinationDialogTemplate, "Destination Drive Selection", 0, 0, 234, 122,
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
     kDestinationControls, Count(kDestinationControls)},
};

}  // namespace

const DialogTemplate* FindDialogTemplate(UINT id) {
  // The loop variable must stay a reference: the address of a copy would dangle after the return.
  for (const DialogTemplate& t : kTemplates)
    if (t.id == id) return &t;
  return nullptr;
}
