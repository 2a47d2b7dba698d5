// The program's icons and the picture of a minimised window. The pictures
// themselves belong to the host that shows windows (platform/qt/QtIcons.cpp).
#include "platform/window/AppPlatform.h"
#include "platform/window/Host.h"
#include "platform/window/Wnd.h"

struct QvIcon {
  UINT id;
};

namespace {

ResourceIds g_resourceIds;
// One handle per icon the resources hold, made once.
constexpr UINT kMostIcons = 64;
QvIcon g_icons[kMostIcons];

}  // namespace

void SetResourceIds(const ResourceIds& ids) { g_resourceIds = ids; }
const ResourceIds& GetResourceIds() { return g_resourceIds; }

HICON LoadIcon(UINT id) {
  const ResourceIds& ids = g_resourceIds;
  if (id == 0 || id < ids.firstIcon || id > ids.lastIcon || id - ids.firstIcon >= kMostIcons)
    return nullptr;
  QvIcon* icon = &g_icons[id - ids.firstIcon];
  icon->id = id;
  return icon;
}

UINT IconResourceId(HICON icon) { return icon ? icon->id : 0; }

BOOL DrawIcon(CWnd* wnd, HICON icon) {
  if (!wnd || !icon) return FALSE;
  wnd->SetDrawnIcon(icon);
  Host().WindowChanged(*wnd, kChangeIcon);
  return TRUE;
}

HICON GetDrawnIcon(const CWnd* wnd) { return wnd ? wnd->DrawnIcon() : nullptr; }
