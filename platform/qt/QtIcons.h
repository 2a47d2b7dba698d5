// The program's icon resources as Qt images, for the platform's Qt code.
#pragma once

#include <QIcon>
#include <QPixmap>

#include "platform/window/Win.h"

// Icon resource `id` (2 to 6), 32 × 32; a null pixmap for an unknown id.
QPixmap IconPixmap(UINT id);
// The same as a QIcon, with every size there is: the program's icon from 16
// to 256 pixels, the busy frames also at twice their size for HiDPI
// screens; a null icon for an unknown id.
QIcon IconImage(UINT id);

class CWnd;
// Shows the icon drawn last on `wnd` (DrawIcon) as its native window's icon,
// until the window is no longer minimised.
void ShowDrawnIcon(CWnd& wnd);
