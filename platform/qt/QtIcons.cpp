// The program's icons as Qt images, and the picture of a minimised window,
// which on the desktop is the window's icon.
#include "platform/qt/QtIcons.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/window/AppPlatform.h"
#include "platform/window/Wnd.h"

// The images are compiled into the Qt host; nothing refers to them by
// symbol, so they are registered by hand before the first use.
static void RegisterIconResources() {
  static bool done = [] {
    Q_INIT_RESOURCE(Icons);
    return true;
  }();
  (void)done;
}

namespace {

// Puts the program's icon back on a window once it is no longer minimised.
class RestoredIconWatcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && !(widget->windowState() & Qt::WindowMinimized))
        widget->setWindowIcon(IconImage(GetResourceIds().programIcon));
    }
    return false;
  }
};

}  // namespace

QPixmap IconPixmap(UINT id) {
  const ResourceIds& ids = GetResourceIds();
  if (id == 0 || id < ids.firstIcon || id > ids.lastIcon) return QPixmap();
  RegisterIconResources();
  return QPixmap(QStringLiteral(":/icons/%1.png").arg(id));
}

QIcon IconImage(UINT id) {
  QPixmap pixmap = IconPixmap(id);
  if (pixmap.isNull()) return QIcon();
  QIcon icon(pixmap);
  if (id == GetResourceIds().programIcon) {
    // Every size desktops ask for: the taskbar, the switcher, the dock.
    for (int size : {16, 22, 24, 48, 64, 128, 256})
      icon.addFile(QStringLiteral(":/icons/2-%1.png").arg(size), QSize(size, size));
  } else {
    // The busy frames at twice their size, for screens of two device
    // pixels to a point.
    QPixmap twice(QStringLiteral(":/icons/%1@2x.png").arg(id));
    twice.setDevicePixelRatio(2.0);
    icon.addPixmap(twice);
  }
  return icon;
}

void ShowDrawnIcon(CWnd& wnd) {
  HICON icon = GetDrawnIcon(&wnd);
  if (!icon || !wnd.m_pPeer) return;
  QWidget* window = static_cast<QWidget*>(wnd.m_pPeer)->window();
  if (!window->property("quorvaneIconWatch").toBool()) {
    window->installEventFilter(new RestoredIconWatcher(window));
    window->setProperty("quorvaneIconWatch", true);
  }
  window->setWindowIcon(IconImage(IconResourceId(icon)));
}
