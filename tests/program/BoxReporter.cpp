// Preloaded into the real program by tests that start it (LD_PRELOAD): every
// message box the program shows is written to standard output as
//   box <icon> "<caption>": <text>
// and answered with its default button, and every other window it shows as
//   window "<caption>"
// followed by each of its check boxes that has a tooltip, as
//   tooltip "<text>": <tooltip> | <accessible description>
// With BOX_REPORTER_MINIMISE set, the window that owned a box is minimised
// once the box is answered; with BOX_REPORTER_HOLD=<words>, a box whose text holds
// them is answered only once the file BOX_REPORTER_RELEASE-<n> exists, n
// counting the boxes held from 1.
// With BOX_REPORTER_PICK=<entry> set, a window with a list holding that
// entry gets it picked and its default button pressed once it can be, as a
// user choosing a drive does.
// The program itself knows nothing of this; the library hooks into Qt's
// application object as it is made.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

const char* IconName(QMessageBox::Icon icon) {
  switch (icon) {
    case QMessageBox::Information:
      return "information";
    case QMessageBox::Warning:
      return "warning";
    case QMessageBox::Critical:
      return "critical";
    case QMessageBox::Question:
      return "question";
    default:
      return "none";
  }
}

class BoxReporter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType())
      Report(static_cast<QWidget*>(watched));
    return false;
  }

 private:
  static void Report(QWidget* widget) {
    if (!widget->isWindow()) return;
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
      std::printf("box %s \"%s\": %s\n", IconName(box->icon()), qPrintable(box->windowTitle()),
                  qPrintable(box->text()));
      std::fflush(stdout);
      QByteArray hold = qgetenv("BOX_REPORTER_HOLD");
      static int held = 0;
      QString release;
      if (!hold.isEmpty() && box->text().contains(QString::fromLocal8Bit(hold)))
        release = QString::fromLocal8Bit(qgetenv("BOX_REPORTER_RELEASE")) +
                  QStringLiteral("-%1").arg(++held);
      Answer(box, release);
      return;
    }
    if (qobject_cast<QDialog*>(widget)) {
      std::printf("window \"%s\"\n", qPrintable(widget->windowTitle()));
      for (QCheckBox* check : widget->findChildren<QCheckBox*>())
        if (!check->toolTip().isEmpty())
          std::printf("tooltip \"%s\": %s | %s\n", qPrintable(check->text()),
                      qPrintable(check->toolTip()), qPrintable(check->accessibleDescription()));
      std::fflush(stdout);
      QByteArray pick = qgetenv("BOX_REPORTER_PICK");
      if (!pick.isEmpty()) Pick(widget, QString::fromLocal8Bit(pick));
    }
  }

  // Presses the box's default button, once the file `release` exists when
  // one is named.
  static void Answer(QMessageBox* box, const QString& release) {
    QPointer<QMessageBox> guard(box);
    QTimer::singleShot(release.isEmpty() ? 0 : 50, box, [guard, release] {
      if (!guard) return;
      if (!release.isEmpty() && !QFileInfo::exists(release)) {
        Answer(guard, release);
        return;
      }
      QPointer<QWidget> owner = guard->parentWidget() ? guard->parentWidget()->window() : nullptr;
      if (QPushButton* button = guard->defaultButton())
        button->click();
      else
        guard->accept();
      if (!qEnvironmentVariableIsEmpty("BOX_REPORTER_MINIMISE")) MinimiseLater(owner);
    });
  }

  // Minimises the window that owned the box once the box is gone, as a
  // user who turns to other work while a copy runs.
  static void MinimiseLater(QPointer<QWidget> owner) {
    QTimer::singleShot(0, [owner] {
      if (owner && !owner->isMinimized()) owner->showMinimized();
    });
  }

  static void Pick(QWidget* window, const QString& entry) {
    QPointer<QWidget> guard(window);
    QTimer::singleShot(10, window, [guard, entry] {
      if (!guard) return;
      for (QListWidget* list : guard->findChildren<QListWidget*>()) {
        QList<QListWidgetItem*> found = list->findItems(entry, Qt::MatchExactly);
        if (found.isEmpty()) continue;
        list->setCurrentItem(found.front());
        PressDefaultWhenEnabled(guard);
        return;
      }
    });
  }

  static void PressDefaultWhenEnabled(QPointer<QWidget> window) {
    QTimer::singleShot(20, window, [window] {
      if (!window) return;
      for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (!button->isDefault()) continue;
        if (button->isEnabled())
          button->click();
        else
          PressDefaultWhenEnabled(window);
        return;
      }
    });
  }
};

void Install() {
  QCoreApplication* app = QCoreApplication::instance();
  app->installEventFilter(new BoxReporter(app));
}

[[maybe_unused]] const bool g_installed = [] {
  qAddPreRoutine(Install);
  return true;
}();

}  // namespace
