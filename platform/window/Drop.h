// Drop handles: the list of files of one drop, as WM_DROPFILES carries it
// (wParam). The platform makes one from the DOS paths of the dropped files;
// the receiver reads it with DragQueryFile and releases it with DragFinish.
#pragma once

#include <string>
#include <vector>

#include "platform/window/Win.h"

struct HDROP__;
using HDROP = HDROP__*;

// A new drop holding `paths` in this order.
HDROP MakeDrop(const std::vector<std::string>& paths);
// Makes DragQueryFile report `length` as the length of path `index` (as a
// drop source does for a path longer than it can hand over), whatever the
// path's own length.
void SetDropReportedLength(HDROP drop, UINT index, UINT length);

// index 0xFFFF: returns the number of files. Otherwise copies path `index`
// into buffer, NUL-terminated, using at most `size` bytes (cut short when it
// does not fit), and returns the path's full length without the NUL, so the
// caller can tell a path that did not fit (length >= size). A null buffer or
// size 0 copies nothing and returns the length. An index beyond the last
// file, or a drop that is not live, returns 0.
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size);
// Releases the drop. Releasing one that is not live (twice, or never made)
// changes nothing and is counted.
void DragFinish(HDROP drop);

// For tests: the drops made and not yet released, and the releases of
// drops that were not live.
int LiveDrops();
int InvalidDragFinishes();
