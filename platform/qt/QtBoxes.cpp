// The Qt host's boxes, the task bar's progress, the dialogs' colours and the
// screen.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <memory>
#include <string>

#include "platform/qt/QtDialogWidget.h"
#include "platform/qt/QtHost.h"

using namespace qtdialog;

// ---- boxes -------------------------------------------------------------------

int QtHost::MessageBox(CWnd* owner, const char* text, const char* caption, UINT flags) {
  QWidget* ownerWidget = owner ? Widget(*owner) : nullptr;
  if (ownerWidget) ownerWidget = ownerWidget->window();
  QMessageBox box(ownerWidget);
  box.setWindowTitle(QString::fromLocal8Bit(caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromLocal8Bit(text));
  box.setAccessibleName(QString::fromLocal8Bit(caption));
  box.setAccessibleDescription(QString::fromLocal8Bit(text));
  switch (flags & MB_ICONMASK) {
    case MB_ICONSTOP:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONEXCLAMATION:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  bool hasCancel = (flags & MB_TYPEMASK) == MB_OKCANCEL;
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  QPushButton* cancel = hasCancel ? box.addButton(QMessageBox::Cancel) : nullptr;
  box.setDefaultButton(ok);
  box.setEscapeButton(cancel ? cancel : ok);
  box.setWindowModality(Qt::ApplicationModal);
  if (m_colorsSet) {
    QPalette palette = box.palette();
    palette.setColor(QPalette::Window, Color(m_background));
    palette.setColor(QPalette::WindowText, Color(m_text));
    box.setPalette(palette);
  }
  // The user may be elsewhere while a copy waits for a disk or ends: alert
  // asks for attention unless the window is active and not minimised.
  if (ownerWidget) QApplication::alert(ownerWidget);
  // And a notification, which reaches a user in another window or on
  // another workspace, where the taskbar may not show.
  bool elsewhere = ownerWidget && (!ownerWidget->isActiveWindow() || ownerWidget->isMinimized());
  if (elsewhere) m_notification.Show(box.windowTitle(), box.text());
  if (m_busy) m_launcher.SetUrgent(true);
  {
    CModalScope modal(owner, &m_pumping);
    box.exec();
  }
  m_launcher.SetUrgent(false);
  m_notification.Withdraw();
  return cancel && box.clickedButton() == cancel ? IDCANCEL : IDOK;
}

void QtHost::SetTaskProgress(CWnd&, int permille) {
  m_busy = permille >= 0;
  m_launcher.SetProgress(permille);
}

void QtHost::MessageBeep(UINT) { QApplication::beep(); }

void QtHost::SetDialogColors(COLORREF background, COLORREF text) {
  m_colorsSet = true;
  m_background = background;
  m_text = text;
}

RECT QtHost::ScreenRect() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return RECT{0, 0, 640, 480};
  QRect g = screen->geometry();
  return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}
