// What the application shell asks of the window system beyond the window
// framework: the program's icons, the picture of a minimised window and the
// single-instance test.
#pragma once

#include "platform/Win.h"

class CWnd;

// ---- icons ----------------------------------------------------------------

struct QvIcon;
using HICON = const QvIcon*;
// The program's icon resource `id` (2 to 6); null for an unknown id. The
// handle lives as long as the program.
HICON LoadIcon(UINT id);
UINT IconResourceId(HICON icon);  // 0 for null

// Draws the icon as the picture of the minimised window, which on the
// desktop is the window's icon. Once the window is no longer minimised it
// shows the program's icon again.
BOOL DrawIcon(CWnd* wnd, HICON icon);
// The icon drawn last on the window, or null before the first one.
HICON GetDrawnIcon(const CWnd* wnd);

// ---- single instance ------------------------------------------------------

// 1 when another instance of the program runs for this user, 0 when this is
// the only one; the first call decides and later calls repeat its answer. The
// claim is held until the program ends; a claim left by an instance that died
// is taken over at once.
BOOL IsPreviousInstanceRunning();
