// Whether the window system can keep a window above the others, for the
// "Always On Top" box: native Wayland has no such request, and an X window
// manager offers it only when its _NET_SUPPORTED names _NET_WM_STATE_ABOVE.
#pragma once

#include <QString>

class QWidget;

// Why a window cannot be kept above the others on a window system of
// platform `platform` (Qt's platform name) whose manager's _NET_SUPPORTED
// has `supported` atoms (`hasSupported` false: none is set) and names
// _NET_WM_STATE_ABOVE when `namesAbove`; empty when it can, or when the
// platform is not one the program asks (offscreen, minimal).
QString KeepAboveShortfall(const QString& platform, bool hasSupported, bool namesAbove);

// The same for the window system the program runs on, asked once.
QString KeepAboveShortfallHere();

// Shows the shortfall on `toggle`, the control that keeps its window above
// the others, as its tooltip and accessible description, and on standard
// error once per program; does nothing where there is none.
void NoteKeepAboveShortfall(QWidget* toggle);
