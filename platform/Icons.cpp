// The program's icons and the picture of a minimised window.
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/AppPlatform.h"
#include "platform/QtIcons.h"
#include "platform/Wnd.h"

// The images are compiled into the static library; nothing refers to them by
// symbol, so they are registered by hand before the first use.
static void RegisterIconResources() {
  static bool done = [] {
    Q_INIT_RESOURCE(Icons);
    return true;
  }();
  (void)done;
}

struct QvIcon {
  UINT id;
};

namespace {

constexpr UINT kFirstIconId = 2;
constexpr UINT kLastIconId = 6;
constexpr UINT kProgramIcon = 2;
const QvIcon kIcons[] = {{2}, {3}, {4}, {5}, {6}};

// Puts the program's icon back on a window once it is no longer minimised.
class RestoredIconWatcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && !(widget->windowState() & Qt::WindowMinimized)) widget->setWindowIcon(IconImage(kProgramIcon));
    }
    return false;
  }
};

QWidget* NativeWindow(const CWnd* wnd) {
  if (!wnd || !wnd->m_pPeer) return nullptr;
  auto* widget = static_cast<QWidget*>(wnd->m_pPeer);
  return widget->window();
}

}  // namespace

QPixmap IconPixmap(UINT id) {
  if (id < kFirstIconId || id > kLastIconId) return QPixmap();
  RegisterIconResources();
  return QPixmap(QStringLiteral(":/icons/%1.png").arg(id));
}

QIcon IconImage(UINT id) {
  QPixmap pixmap = IconPixmap(id);
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

HICON LoadIcon(UINT id) {
  if (id < kFirstIconId || id > kLastIconId) return nullptr;
  // Before any window shows one of the pictures.
  RegisterIconResources();
  return &kIcons[id - kFirstIconId];
}

UINT IconResourceId(HICON icon) { return icon ? icon->id : 0; }

BOOL DrawIcon(CWnd* wnd, HICON icon) {
  if (!wnd || !icon) return FALSE;
  wnd->m_drawnIcon = icon;
  if (QWidget* window = NativeWindow(wnd)) {
    if (!window->property("quorvaneIconWatch").toBool()) {
      window->installEventFilter(new RestoredIconWatcher(window));
      window->setProperty("quorvaneIconWatch", true);
    }
    window->setWindowIcon(IconImage(icon->id));
  }
  return TRUE;
}

HICON GetDrawnIcon(const CWnd* wnd) { return wnd ? wnd->m_drawnIcon : nullptr; }
