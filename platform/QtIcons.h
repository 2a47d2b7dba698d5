// The program's icon resources as Qt images, for the platform's Qt code.
#pragma once

#include <QIcon>
#include <QPixmap>

#include "platform/Win.h"

// Icon resource `id` (2 to 6), 32 × 32; a null pixmap for an unknown id.
QPixmap IconPixmap(UINT id);
// The same as a QIcon; a null icon for an unknown id.
QIcon IconImage(UINT id);
