// The Qt host's dialog widgets and the helpers of platform/qt/QtDialogWidget.h.
#include "platform/qt/QtDialogWidget.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>

namespace qtdialog {

QString Text(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// Where Qt draws the frame itself (a Wayland compositor that leaves that to
// the program, as weston and GNOME do), its decoration centres the title in
// 14-pixel type above the window and cuts it off mid-letter at its three
// buttons (18 pixels wide, 5 apart, 8 from the right edge, 5 before the
// title) when the window is narrower than the title. There the native
// window's title is shortened, at a word, with an ellipsis to what the frame
// shows whole, as X11 frames show a long title; the window object, the widget and
// screen readers keep the whole title. Elsewhere the native title is the
// whole title.
constexpr int kFrameButtonsRoom = 3 * 18 + 2 * 5 + 8 + 5;

namespace {

bool QtDrawsTheFrame(QWindow* handle) {
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return false;
  if (!qEnvironmentVariableIsEmpty("QT_WAYLAND_DISABLE_WINDOWDECORATION")) return false;
  QString decoration = qEnvironmentVariable("QT_WAYLAND_DECORATION");
  if (!decoration.isEmpty() && decoration != QLatin1String("bradient")) return false;
  // A frame drawn by the compositor leaves the window no margins.
  return handle->frameMargins().top() > 0;
}

}  // namespace

void FitTitleToFrame(QWidget* w) {
  QWindow* handle = w->windowHandle();
  if (!handle) return;
  QString title = w->windowTitle();
  if (QtDrawsTheFrame(handle)) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(14);
    int room = handle->frameGeometry().width() - 2 * kFrameButtonsRoom;
    QString shown = QFontMetrics(font).elidedText(title, Qt::ElideRight, std::max(room, 0));
    if (shown != title) {
      // Cut at a word where one ends before the ellipsis.
      QString kept = shown.chopped(1);
      qsizetype space = kept.lastIndexOf(QLatin1Char(' '));
      if (space > 0 && title.at(kept.size()) != QLatin1Char(' ')) kept.truncate(space);
      shown = kept.trimmed() + QChar(0x2026);
    }
    title = shown;
  }
  if (handle->title() != title) handle->setTitle(title);
}

DialogWidget* AsDialogWidget(QWidget* w) { return dynamic_cast<DialogWidget*>(w); }

QAccessibleInterface* FrameAccessible(const QString&, QObject* object) {
  if (!object || !object->isWidgetType() || !object->property(kFrameProperty).toBool())
    return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

int ControlId(const QWidget* w) {
  QVariant v = w ? w->property(kControlIdProperty) : QVariant();
  return v.isValid() ? v.toInt() : 0;
}

DialogWidget* OwningDialog(QWidget* w) {
  if (!w) return nullptr;
  DialogWidget* d = AsDialogWidget(w->window());
  return d && d->dialog && d->ready ? d : nullptr;
}

QRect PixelRect(const ControlTemplate& ct, DialogBaseUnits base) {
  int left = DialogXToPixels(ct.x, base);
  int top = DialogYToPixels(ct.y, base);
  int right = DialogXToPixels(ct.x + ct.cx, base);
  int bottom = DialogYToPixels(ct.y + ct.cy, base);
  return QRect(left, top, right - left, bottom - top);
}

QColor Color(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

Qt::WindowFlags FrameFlags(DWORD style, bool modal) {
  Qt::WindowFlags flags = (modal ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
  if (style & WS_CAPTION) flags |= Qt::WindowTitleHint;
  if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

void ApplySizing(QWidget* w, DWORD style, QSize client) {
  if (style & WS_THICKFRAME) {
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    w->resize(client);
  } else {
    w->setFixedSize(client);
  }
}

}  // namespace qtdialog
