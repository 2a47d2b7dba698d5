// The program's icons and the picture of a minimised window. The pictures
// themselves belong to the host that shows windows (platform/qt/QtIcons.cpp).
#include "platform/window/AppPlatform.h"
#include "platform/window/Host.h"
#include "platform/window/Wnd.h"

struct QvIcon {
  UINT id;
};

namespace {

constexpr UINT kFirstIconId = 2;
constexpr UINT kLastIconId = 6;
const QvIcon kIcons[] = {{2}, {3}, {4}, {5}, {6}};

}  // namespace

HICON LoadIcon(UINT id) {
  if (id < kFirstIconId || id > kLastIconId) return nullptr;
  return &kIcons[id - kFirstIconId];
}

UINT IconResourceId(HICON icon) { return icon ? icon->id : 0; }

BOOL DrawIcon(CWnd* wnd, HICON icon) {
  if (!wnd || !icon) return FALSE;
  wnd->SetDrawnIcon(icon);
  Host().WindowChanged(*wnd, kChangeIcon);
  return TRUE;
}

HICON GetDrawnIcon(const CWnd* wnd) { return wnd ? wnd->DrawnIcon() : nullptr; }
