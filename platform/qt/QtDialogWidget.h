// The Qt host's dialog widgets: the QDialog that stands for a CDialog, the
// events and properties the host's parts share, and the helpers that turn
// a template's units, styles and texts into Qt's. The widgets ask their host
// for no more than DialogWidgetHost gives, so that this header needs nothing
// of platform/qt/QtHost.h.
#pragma once

#include <QCloseEvent>
#include <QColor>
#include <QDialog>
#include <QEventLoop>
#include <QListWidget>
#include <QRect>
#include <QString>
#include <QTimer>
#include <string>

#include "platform/window/DialogTemplate.h"
#include "platform/window/DialogUnits.h"
#include "platform/window/Wnd.h"

class QAccessibleInterface;
class QWindow;

namespace qtdialog {

constexpr QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::User + 0x151);
constexpr QEvent::Type kQuitRequestEvent = static_cast<QEvent::Type>(QEvent::User + 0x152);
constexpr QEvent::Type kListSelectionEvent = static_cast<QEvent::Type>(QEvent::User + 0x153);
inline constexpr const char* kControlIdProperty = "quorvaneControlId";
inline constexpr const char* kFrameProperty = "quorvaneFrame";

// What a dialog widget asks of the host that made it.
class DialogWidgetHost {
 public:
  virtual ~DialogWidgetHost() = default;
  // Shows the window object's changed state (WndChange bits) on its widget.
  virtual void Mirror(CWnd& wnd, UINT what) = 0;
  virtual void Dispatch(CWnd& wnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) = 0;
  virtual bool InsidePump() const = 0;
};

// A selection the user made in a list, handed to the program once the list
// widget has finished with the input event: the handler may empty the list.
struct ListSelection : QEvent {
  ListSelection(int i, int r, QString t)
      : QEvent(kListSelectionEvent), id(i), row(r), text(std::move(t)) {}
  int id;
  int row;
  QString text;
};

// A list box notifies every click on an entry, also one on the entry already
// selected, which changes no selection: the dialog starts again from it. A
// press that changed the selection has notified through that change.
class ListClickWatcher : public QObject {
 public:
  explicit ListClickWatcher(QListWidget* list) : QObject(list) {
    list->viewport()->installEventFilter(this);
  }
  bool pressChangedSelection = false;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
      pressChangedSelection = false;
    return false;
  }
};

QString Text(const std::string& text);

// The native window's title as the frame shows it whole (see QtDialogWidget.cpp).
void FitTitleToFrame(QWidget* w);

// The QDialog of a CDialog. `dialog` is cleared when the window object lets
// go of it, after which the widget only waits for its deletion.
class DialogWidget : public QDialog {
 public:
  DialogWidget(DialogWidgetHost* host, CDialog* d, QWidget* owner, Qt::WindowFlags flags)
      : QDialog(owner, flags), m_host(host), dialog(d) {}

  DialogWidgetHost* m_host;
  CDialog* dialog;
  bool ready = false;          // InitDialog has run: messages may go to the program
  QEventLoop* loop = nullptr;  // the modal loop while it runs

  void UpdateRects() {
    if (!dialog) return;
    QRect frame = frameGeometry();
    QRect client = geometry();
    dialog->SetRects(
        RECT{frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()},
        RECT{0, 0, client.width(), client.height()});
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == kListSelectionEvent) {
      auto* s = static_cast<ListSelection*>(e);
      if (!dialog) return true;
      CWnd* control = dialog->GetDlgItem(s->id);
      auto* list = dynamic_cast<CListBox*>(control);
      // Taken only while the list still shows what the user picked from.
      if (list && s->row >= 0 && s->row < list->GetCount() &&
          Text(list->Entries()[static_cast<std::size_t>(s->row)]) == s->text) {
        dialog->SelectListIndex(s->id, s->row);
      }
      if (dialog)
        if (CWnd* c = dialog->GetDlgItem(s->id)) m_host->Mirror(*c, kChangeSelection);
      return true;
    }
    return QDialog::event(e);
  }

  void closeEvent(QCloseEvent* e) override {
    // The program decides: WM_CLOSE, and it destroys the window or not.
    e->ignore();
    if (dialog && ready) dialog->PressClose();
  }

  void reject() override {
    // Only reached when Escape got past the host's key filter.
    if (dialog && ready && !m_host->InsidePump()) dialog->PressEscape();
  }

  void moveEvent(QMoveEvent* e) override {
    QDialog::moveEvent(e);
    Moved();
  }

  void resizeEvent(QResizeEvent* e) override {
    QDialog::resizeEvent(e);
    FitTitleToFrame(this);
    Moved();
  }

  void showEvent(QShowEvent* e) override {
    QDialog::showEvent(e);
    // The native window gets its frame once it is shown, after this event.
    QTimer::singleShot(0, this, [this] { FitTitleToFrame(this); });
  }

  void changeEvent(QEvent* e) override {
    QDialog::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && dialog) {
      dialog->SetIconic((windowState() & Qt::WindowMinimized) ? TRUE : FALSE);
      Moved();
    }
  }

  void paintEvent(QPaintEvent* e) override {
    QDialog::paintEvent(e);
    if (dialog && ready) m_host->Dispatch(*dialog, WM_PAINT);
  }

 private:
  void Moved() {
    if (!dialog) return;
    UpdateRects();
    if (ready) m_host->Dispatch(*dialog, WM_WINDOWPOSCHANGED);
  }
};

DialogWidget* AsDialogWidget(QWidget* w);

// A modeless dialog is a window of its own (the main window): screen readers
// are told it is a frame, where Qt would call every QDialog a dialog.
QAccessibleInterface* FrameAccessible(const QString&, QObject* object);

int ControlId(const QWidget* w);

// The dialog widget that `w` lies in, when it belongs to a live dialog.
DialogWidget* OwningDialog(QWidget* w);

QRect PixelRect(const ControlTemplate& ct, DialogBaseUnits base);

QColor Color(COLORREF c);

Qt::WindowFlags FrameFlags(DWORD style, bool modal);

// A sizing border lets the user resize the window; without one its size is
// fixed, which window managers take as no resizing and no maximising.
void ApplySizing(QWidget* w, DWORD style, QSize client);

}  // namespace qtdialog
