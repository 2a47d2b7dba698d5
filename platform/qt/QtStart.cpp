// The start on the desktop: the framework's AfxWinMain, and what the desktop
// needs besides (drops and pastes from file managers, no maximised main window, the
// program's icon), set up as soon as Qt's application object exists.

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "platform/disk/InstanceLock.h"
#include "platform/qt/QtDrop.h"
#include "platform/qt/QtIcons.h"
#include "platform/window/AppPlatform.h"
#include "platform/window/Wnd.h"

namespace {

// The window object whose native window `watched` is, among those that the
// desktop reaches from outside the program: the main window.
CWnd* MainWindowOf(QObject* watched) {
  CWnd* main = AfxGetMainWnd();
  if (!main || !main->m_pPeer || !watched->isWidgetType()) return nullptr;
  return static_cast<QWidget*>(main->m_pPeer) == watched ? main : nullptr;
}

class DesktopFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::DragLeave:
      case QEvent::Drop:
        if (CWnd* main = MainWindowOf(watched)) return HandleFileDropEvent(*main, event);
        return false;
      case QEvent::KeyPress:
        // Keys go to the focused control; a paste anywhere in the main
        // window is the window's.
        if (watched->isWidgetType())
          if (CWnd* main = MainWindowOf(static_cast<QWidget*>(watched)->window()))
            return HandlePasteEvent(*main, event);
        return false;
      case QEvent::WindowStateChange:
        if (MainWindowOf(watched)) KeepUnmaximised(static_cast<QWidget*>(watched));
        return false;
      default:
        return false;
    }
  }

 private:
  // The main window offers no maximise; a window manager that maximises it
  // anyway (a double click on the title) gets it back at its size.
  static void KeepUnmaximised(QWidget* window) {
    Qt::WindowStates unwanted = Qt::WindowMaximized | Qt::WindowFullScreen;
    if (!(window->windowState() & unwanted)) return;
    QPointer<QWidget> guard(window);
    QTimer::singleShot(0, window, [guard, unwanted] {
      if (guard) guard->setWindowState(guard->windowState() & ~unwanted);
    });
  }
};

void SetUpDesktop() {
  static QPointer<DesktopFilter> filter;
  if (filter) return;
  QGuiApplication::setDesktopFileName(QStringLiteral("quorvane"));
  QGuiApplication::setWindowIcon(IconImage(GetResourceIds().programIcon));
  filter = new DesktopFilter(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(filter);
}

}  // namespace

int QuorvaneWinMain(int argc, char** argv, CWinApp& app) {
  EnsureRuntimeFolder();
  // Runs once the framework has made Qt's application object, or at once
  // when there is one already.
  qAddPreRoutine(SetUpDesktop);
  return AfxWinMain(argc, argv, app);
}

// The entry of the Qt host when the program file loads it as a module.
extern "C" __attribute__((visibility("default"))) int quorvane_qt_main(int argc, char** argv,
                                                                       CWinApp* app) {
  return QuorvaneWinMain(argc, argv, *app);
}
