#include "platform/qt/QtHost.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QWindow>
#include <memory>
#include <string>

#include "platform/disk/Arguments.h"
#include "platform/disk/Drives.h"
#include "platform/disk/InstanceLock.h"
#include "platform/disk/Paths.h"
#include "platform/qt/QtIcons.h"
#include "platform/qt/QtKeepAbove.h"
#include "platform/window/Drop.h"

namespace {

constexpr QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::User + 0x151);
constexpr QEvent::Type kQuitRequestEvent = static_cast<QEvent::Type>(QEvent::User + 0x152);
constexpr QEvent::Type kListSelectionEvent = static_cast<QEvent::Type>(QEvent::User + 0x153);
constexpr const char* kControlIdProperty = "quorvaneControlId";
constexpr const char* kFrameProperty = "quorvaneFrame";

struct PostedMessage : QEvent {
  PostedMessage(CWnd* w, quint64 s, UINT m, WPARAM wp, LPARAM lp)
      : QEvent(kPostedMessageEvent), wnd(w), serial(s), message(m), wParam(wp), lParam(lp) {}
  CWnd* wnd;
  quint64 serial;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

struct QuitRequest : QEvent {
  explicit QuitRequest(int code) : QEvent(kQuitRequestEvent), exitCode(code) {}
  int exitCode;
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

bool QtDrawsTheFrame(QWindow* handle) {
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return false;
  if (!qEnvironmentVariableIsEmpty("QT_WAYLAND_DISABLE_WINDOWDECORATION")) return false;
  QString decoration = qEnvironmentVariable("QT_WAYLAND_DECORATION");
  if (!decoration.isEmpty() && decoration != QLatin1String("bradient")) return false;
  // A frame drawn by the compositor leaves the window no margins.
  return handle->frameMargins().top() > 0;
}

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

// The QDialog of a CDialog. `dialog` is cleared when the window object lets
// go of it, after which the widget only waits for its deletion.
class DialogWidget : public QDialog {
 public:
  DialogWidget(QtHost* host, CDialog* d, QWidget* owner, Qt::WindowFlags flags)
      : QDialog(owner, flags), m_host(host), dialog(d) {}

  QtHost* m_host;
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

DialogWidget* AsDialogWidget(QWidget* w) { return dynamic_cast<DialogWidget*>(w); }

// A modeless dialog is a window of its own (the main window): screen readers
// are told it is a frame, where Qt would call every QDialog a dialog.
QAccessibleInterface* FrameAccessible(const QString&, QObject* object) {
  if (!object || !object->isWidgetType() || !object->property(kFrameProperty).toBool())
    return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

int ControlId(const QWidget* w) {
  QVariant v = w ? w->property(kControlIdProperty) : QVariant();
  return v.isValid() ? v.toInt() : 0;
}

// The dialog widget that `w` lies in, when it belongs to a live dialog.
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

// A sizing border lets the user resize the window; without one its size is
// fixed, which window managers take as no resizing and no maximising.
void ApplySizing(QWidget* w, DWORD style, QSize client) {
  if (style & WS_THICKFRAME) {
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    w->resize(client);
  } else {
    w->setFixedSize(client);
  }
}

}  // namespace

// ---- construction ----------------------------------------------------------

QtHost::QtHost() {
  SetHost(this);
  static bool s_frames = [] {
    QAccessible::installFactory(FrameAccessible);
    return true;
  }();
  (void)s_frames;
  if (qApp) qApp->installEventFilter(this);
}

QtHost::~QtHost() {
  if (qApp) qApp->removeEventFilter(this);
  for (auto& timer : m_timers) delete timer.second;
  m_timers.clear();
  std::set<QWidget*> dialogs = m_dialogs;
  for (QWidget* w : dialogs) {
    if (DialogWidget* d = AsDialogWidget(w); d && d->dialog) {
      for (CWnd* child : d->dialog->Children()) child->m_pPeer = nullptr;
      d->dialog->m_pPeer = nullptr;
      d->dialog = nullptr;
    }
    delete w;
  }
}

QWidget* QtHost::Widget(const CWnd& wnd) { return static_cast<QWidget*>(wnd.m_pPeer); }

QFont QtHost::DialogFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  return font;
}

DialogBaseUnits QtHost::BaseUnits(const QFont& font) {
  QFontMetrics metrics(font);
  int advance = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return BaseUnitsFromMetrics(advance, metrics.height());
}

// ---- serials: which window objects may still receive messages -------------

quint64 QtHost::Serial(CWnd& wnd) {
  auto it = m_serials.find(&wnd);
  if (it != m_serials.end()) return it->second;
  quint64 serial = m_nextSerial++;
  m_serials.emplace(&wnd, serial);
  return serial;
}

bool QtHost::IsLive(const CWnd* wnd, quint64 serial) const {
  auto it = m_serials.find(wnd);
  return it != m_serials.end() && it->second == serial;
}

void QtHost::Forget(CWnd& wnd) {
  m_serials.erase(&wnd);
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    if (it->first.first == &wnd) {
      delete it->second;
      it = m_timers.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- building dialogs ------------------------------------------------------

QWidget* QtHost::BuildDialog(CDialog& dialog, bool modal) {
  const DialogTemplate* t = dialog.Template();
  QWidget* ownerWidget = dialog.Owner() ? Widget(*dialog.Owner()) : nullptr;
  if (ownerWidget) ownerWidget = ownerWidget->window();

  auto* w = new DialogWidget(this, &dialog, modal ? ownerWidget : nullptr,
                             FrameFlags(dialog.Style(), modal));
  w->setProperty(kFrameProperty, !modal);
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  w->setFont(DialogFont());
  if (m_colorsSet) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, Color(m_background));
    palette.setColor(QPalette::WindowText, Color(m_text));
    w->setPalette(palette);
  }
  w->setWindowTitle(Text(dialog.WindowText()));
  w->setAccessibleName(Text(dialog.WindowText()));
  dialog.m_pPeer = w;
  m_dialogs.insert(w);

  DialogBaseUnits base = BaseUnits(w->font());
  QSize client(DialogXToPixels(t->cx, base), DialogYToPixels(t->cy, base));
  ApplySizing(w, dialog.Style(), client);
  QPoint origin(DialogXToPixels(t->x, base), DialogYToPixels(t->y, base));
  if (ownerWidget) origin += ownerWidget->geometry().topLeft();
  if (QScreen* screen = ownerWidget ? ownerWidget->screen() : QGuiApplication::primaryScreen()) {
    // Where the template would put it off the screen, it moves back on.
    QRect area = screen->availableGeometry();
    origin.setX(std::max(area.left(), std::min(origin.x(), area.right() + 1 - client.width())));
    origin.setY(std::max(area.top(), std::min(origin.y(), area.bottom() + 1 - client.height())));
  }
  w->move(origin);
  w->UpdateRects();

  QPointer<DialogWidget> guard(w);
  for (CWnd* control : dialog.Children()) {
    const ControlTemplate* ct = control->TemplateControl();
    if (!ct) continue;
    QWidget* c = nullptr;
    int id = ct->id;
    switch (ct->kind) {
      case ControlKind::PushButton:
      case ControlKind::DefPushButton: {
        auto* button = new QPushButton(w);
        button->setAutoDefault(false);
        button->setDefault(ct->kind == ControlKind::DefPushButton);
        QObject::connect(button, &QPushButton::clicked, w, [guard, id] {
          if (guard && guard->dialog && guard->ready) guard->dialog->ClickControl(id);
        });
        c = button;
        break;
      }
      case ControlKind::AutoCheckBox: {
        auto* box = new QCheckBox(w);
        QObject::connect(box, &QCheckBox::clicked, w, [this, guard, id] {
          if (!guard || !guard->dialog || !guard->ready) return;
          guard->dialog->ClickControl(id);
          // The widget toggled itself; the window object decides.
          if (guard && guard->dialog)
            if (CWnd* control = guard->dialog->GetDlgItem(id)) Mirror(*control, kChangeCheck);
        });
        if (ct->role == ControlRole::TopMostToggle) NoteKeepAboveShortfall(box);
        c = box;
        break;
      }
      case ControlKind::Static: {
        auto* label = new QLabel(w);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap((ct->style & SS_TYPEMASK) == SS_LEFT);
        c = label;
        break;
      }
      case ControlKind::Icon: {
        auto* label = new QLabel(w);
        QIcon icon = IconImage(ct->icon);
        if (!icon.isNull())
          label->setPixmap(icon.pixmap(QSize(32, 32), label->devicePixelRatioF()));
        label->setAccessibleName(QStringLiteral("Quorvane"));
        c = label;
        break;
      }
      case ControlKind::BlackFrame: {
        auto* frame = new QFrame(w);
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        QPalette palette = frame->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        frame->setPalette(palette);
        c = frame;
        break;
      }
      case ControlKind::ListBox: {
        auto* list = new QListWidget(w);
        list->setAccessibleName(QString::fromUtf8(ct->accessibleName));
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        // No uniform item sizes: that gives every entry the width of one of
        // them, and the folder list's columns would cut or blank the names.
        if (ct->style & LBS_MULTICOLUMN) {
          list->setFlow(QListView::TopToBottom);
          list->setWrapping(true);
          list->setResizeMode(QListView::Adjust);
          list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
          list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        } else {
          list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        // A selection, not the current row: a list that takes the focus from
        // the keyboard gets a current row of its own without anything picked.
        auto* clicks = new ListClickWatcher(list);
        QObject::connect(list, &QListWidget::itemSelectionChanged, w, [guard, list, clicks, id]() {
          if (!guard || !guard->dialog || !guard->ready) return;
          const QList<QListWidgetItem*> picked = list->selectedItems();
          if (picked.isEmpty()) return;
          clicks->pressChangedSelection = true;
          QCoreApplication::postEvent(
              guard, new ListSelection(id, list->row(picked.first()), picked.first()->text()));
        });
        QObject::connect(list, &QListWidget::itemClicked, w,
                         [guard, list, clicks, id](QListWidgetItem* item) {
                           if (!guard || !guard->dialog || !guard->ready || !item ||
                               clicks->pressChangedSelection)
                             return;
                           QCoreApplication::postEvent(
                               guard, new ListSelection(id, list->row(item), item->text()));
                         });
        c = list;
        break;
      }
    }
    c->setProperty(kControlIdProperty, id);
    c->setGeometry(PixelRect(*ct, base));
    QRect r = c->geometry();
    control->SetRects(RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()},
                      RECT{0, 0, r.width(), r.height()});
    bool takesFocus = ct->kind != ControlKind::Static && ct->kind != ControlKind::Icon &&
                      ct->kind != ControlKind::BlackFrame;
    c->setFocusPolicy(!takesFocus                ? Qt::NoFocus
                      : (ct->style & WS_TABSTOP) ? Qt::StrongFocus
                                                 : Qt::ClickFocus);
    control->m_pPeer = c;
    Mirror(*control, ~0u);
  }
  return w;
}

void QtHost::MirrorAll(CDialog& dialog) {
  Mirror(dialog,
         kChangeText | kChangeEnabled | kChangeGeometry | kChangeTopMost | kChangeAcceptFiles);
  for (CWnd* child : dialog.Children()) Mirror(*child, ~0u);
}

void QtHost::ApplyFocus(CWnd* focus) {
  if (!focus) return;
  if (QWidget* w = Widget(*focus)) w->setFocus(Qt::OtherFocusReason);
}

BOOL QtHost::CreateModeless(CDialog& dialog) {
  if (!dialog.CreateControlsFromTemplate()) return FALSE;
  auto* w = static_cast<DialogWidget*>(BuildDialog(dialog, false));
  QPointer<DialogWidget> guard(w);
  CWnd* focus = dialog.InitDialog();
  if (!guard || !guard->dialog) return FALSE;  // destroyed while it was initialised
  w->ready = true;
  MirrorAll(dialog);
  if (dialog.IsWindowVisible()) {
    w->show();
    Mirror(dialog, kChangeTopMost | kChangeIconic);
  }
  ApplyFocus(focus);
  return TRUE;
}

int QtHost::RunModal(CDialog& dialog) {
  if (!dialog.CreateControlsFromTemplate()) return IDCANCEL;
  auto* w = static_cast<DialogWidget*>(BuildDialog(dialog, true));
  QPointer<DialogWidget> guard(w);
  {
    CModalScope modal(dialog.Owner(), &m_pumping);
    CWnd* focus = dialog.InitDialog();
    if (guard && guard->dialog && !dialog.HasEnded()) {
      w->ready = true;
      MirrorAll(dialog);
      w->setWindowModality(Qt::ApplicationModal);
      w->show();
      ApplyFocus(focus);
      QEventLoop loop;
      w->loop = &loop;
      if (!dialog.HasEnded()) loop.exec(QEventLoop::DialogExec);
      if (guard) guard->loop = nullptr;
    }
  }
  int result = dialog.HasEnded() ? dialog.Result() : IDCANCEL;
  DestroyWindow(dialog);
  return result;
}

void QtHost::EndModal(CDialog& dialog, int) {
  if (DialogWidget* w = AsDialogWidget(Widget(dialog)); w && w->loop) w->loop->exit(0);
}

void QtHost::DestroyWindow(CWnd& wnd) {
  Forget(wnd);
  QWidget* w = Widget(wnd);
  if (auto* d = dynamic_cast<CDialog*>(&wnd)) {
    for (CWnd* child : d->Children()) {
      Forget(*child);
      child->m_pPeer = nullptr;  // deleted with the dialog widget
    }
  }
  wnd.m_pPeer = nullptr;
  if (!w) return;
  if (DialogWidget* dw = AsDialogWidget(w)) {
    dw->dialog = nullptr;
    if (dw->loop) dw->loop->exit(0);
    m_dialogs.erase(dw);
  }
  // Later: the widget may be in the middle of handling the click that
  // destroys it.
  w->hide();
  w->deleteLater();
}

// ---- mirroring state onto widgets -----------------------------------------

void QtHost::WindowChanged(CWnd& wnd, UINT what) { Mirror(wnd, what); }

void QtHost::Mirror(CWnd& wnd, UINT what) {
  QWidget* w = Widget(wnd);
  if (!w) return;
  if (what & kChangeIcon) ShowDrawnIcon(wnd);
  if (DialogWidget* d = AsDialogWidget(w)) {
    if (what & kChangeText) {
      d->setWindowTitle(Text(wnd.WindowText()));
      d->setAccessibleName(Text(wnd.WindowText()));
      FitTitleToFrame(d);
    }
    if (what & kChangeEnabled) d->setEnabled(wnd.IsWindowEnabled());
    if (what & kChangeStyle) {
      Qt::WindowFlags flags = FrameFlags(wnd.Style(), d->dialog && d->dialog->IsModal()) |
                              (d->windowFlags() & Qt::WindowStaysOnTopHint);
      if (flags != d->windowFlags()) {
        // Re-creates the native window: the program sets its style before
        // the window is first shown.
        bool shown = d->isVisible();
        d->setWindowFlags(flags);
        if (shown) d->show();
      }
      ApplySizing(d, wnd.Style(), d->size());
    }
    if ((what & kChangeGeometry) && d->ready) {
      RECT r;
      wnd.GetWindowRect(&r);
      RECT c;
      wnd.GetClientRect(&c);
      d->move(r.left, r.top);
      QSize client(c.right, c.bottom);
      if (client != d->size()) {
        if (d->minimumSize() == d->maximumSize())
          d->setFixedSize(client);
        else
          d->resize(client);
      }
    }
    if (what & kChangeTopMost) {
      // On the live window: setWindowFlags would hide and re-create it.
      if (QWindow* handle = d->windowHandle())
        handle->setFlag(Qt::WindowStaysOnTopHint, wnd.IsTopMost());
      else
        d->setWindowFlag(Qt::WindowStaysOnTopHint, wnd.IsTopMost());
    }
    if (what & kChangeAcceptFiles) d->setAcceptDrops(wnd.AcceptsFiles());
    if ((what & kChangeVisible) && d->ready) d->setVisible(wnd.IsWindowVisible());
    if ((what & kChangeIconic) && d->ready && d->isVisible()) {
      if (wnd.IsIconic())
        d->showMinimized();
      else
        d->showNormal();
    }
    return;
  }
  if (what & kChangeText) {
    QString text = Text(wnd.WindowText());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      if (wnd.Kind() != ControlKind::Icon) label->setText(text);
    }
    if (wnd.Kind() != ControlKind::Icon && wnd.Kind() != ControlKind::ListBox)
      w->setAccessibleName(text);
  }
  if (what & kChangeEnabled) w->setEnabled(wnd.IsWindowEnabled());
  if (what & kChangeVisible) w->setVisible(wnd.IsWindowVisible());
  if (what & kChangeGeometry) {
    RECT r;
    wnd.GetWindowRect(&r);
    w->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  if (what & kChangeCheck) {
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
      QSignalBlocker block(box);
      box->setChecked(wnd.CheckState() == BST_CHECKED);
    }
  }
  if (auto* list = qobject_cast<QListWidget*>(w)) {
    auto* box = dynamic_cast<CListBox*>(&wnd);
    if (!box) return;
    QSignalBlocker block(list);
    if (what & kChangeEntries) {
      QStringList texts;
      for (const std::string& e : box->Entries()) texts << Text(e);
      bool same = list->count() == texts.size();
      for (int i = 0; same && i < texts.size(); ++i) same = list->item(i)->text() == texts[i];
      if (!same) {
        list->clear();
        list->addItems(texts);
      }
      // Each drive with the folder it stands for, looked up afresh: media
      // come and go while the list stays the same.
      const ControlTemplate* ct = wnd.TemplateControl();
      for (int i = 0; ct && ct->role == ControlRole::DriveList && i < list->count(); ++i) {
        QString folder = Text(DriveEntryFolder(box->Entries()[static_cast<std::size_t>(i)]));
        list->item(i)->setToolTip(folder);
        list->item(i)->setData(Qt::AccessibleDescriptionRole, folder);
      }
    }
    if (what & (kChangeEntries | kChangeSelection)) {
      int selection = box->GetCurSel();
      if (selection >= 0 && selection < list->count()) {
        list->setCurrentRow(selection);
      } else {
        list->clearSelection();
        list->setCurrentRow(-1);
      }
    }
  }
}

void QtHost::SetFocus(CWnd& wnd) {
  QWidget* w = Widget(wnd);
  if (!w) return;
  if (w->isWindow() && w->focusWidget())
    w->focusWidget()->setFocus(Qt::OtherFocusReason);
  else
    w->setFocus(Qt::OtherFocusReason);
}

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

// ---- messages and loops ------------------------------------------------------

void QtHost::Dispatch(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  wnd.SendMessage(message, wParam, lParam);
}

BOOL QtHost::PostMessage(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ++m_pendingPosts;
  QCoreApplication::postEvent(this, new PostedMessage(&wnd, Serial(wnd), message, wParam, lParam));
  return TRUE;
}

void QtHost::PostQuitMessage(int exitCode) {
  ++m_pendingPosts;
  QCoreApplication::postEvent(this, new QuitRequest(exitCode));
}

bool QtHost::event(QEvent* e) {
  if (e->type() == kPostedMessageEvent) {
    --m_pendingPosts;
    auto* p = static_cast<PostedMessage*>(e);
    if (IsLive(p->wnd, p->serial))
      p->wnd->SendMessage(p->message, p->wParam, p->lParam);
    else if (p->message == WM_DROPFILES)
      DragFinish(reinterpret_cast<HDROP>(p->wParam));  // nobody will read it now
    return true;
  }
  if (e->type() == kQuitRequestEvent) {
    --m_pendingPosts;
    if (m_pumping) return true;  // the pump drops it
    m_quitPending = true;
    m_exitCode = static_cast<QuitRequest*>(e)->exitCode;
    if (m_mainLoop) m_mainLoop->exit(m_exitCode);
    return true;
  }
  return QObject::event(e);
}

void QtHost::PumpWaitingMessages() {
  // An empty poll costs about as much as a quarter of a block's copy, so
  // polls closer than a millisecond are skipped unless a message of ours
  // is waiting.
  if (m_pollSkip && m_pendingPosts == 0 && m_lastPoll.isValid() &&
      m_lastPoll.nsecsElapsed() < 1000000)
    return;
  m_lastPoll.start();
  bool wasPumping = m_pumping;
  m_pumping = true;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  m_pumping = wasPumping;
}

int QtHost::RunMessageLoop() {
  if (!m_quitPending) {
    QEventLoop loop;
    m_mainLoop = &loop;
    loop.exec();
    m_mainLoop = nullptr;
  }
  m_quitPending = false;
  return m_exitCode;
}

bool QtHost::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
  auto* key = static_cast<QKeyEvent*>(e);
  int k = key->key();
  bool dialogKey = k == Qt::Key_Tab || k == Qt::Key_Backtab || k == Qt::Key_Escape ||
                   k == Qt::Key_Return || k == Qt::Key_Enter;
  if (!dialogKey || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  DialogWidget* d = OwningDialog(widget);
  if (!d) return false;
  if (e->type() == QEvent::ShortcutOverride) return false;
  // The pump applies no dialog keys: a modeless dialog ignores them there.
  if (m_pumping && !d->dialog->IsModal()) return true;
  if (k == Qt::Key_Escape) {
    d->dialog->PressEscape();
    return true;
  }
  if (k == Qt::Key_Return || k == Qt::Key_Enter) {
    QWidget* focus = QApplication::focusWidget();
    int focusId =
        focus && qobject_cast<QPushButton*>(focus) && focus->window() == d ? ControlId(focus) : 0;
    d->dialog->PressEnter(focusId);
    return true;
  }
  return false;  // Tab: Qt moves the focus along the template order
}

// ---- timers ------------------------------------------------------------------

UINT QtHost::SetTimer(CWnd& wnd, UINT id, UINT periodMs) {
  auto key = std::make_pair(static_cast<const CWnd*>(&wnd), id);
  QTimer*& timer = m_timers[key];
  if (!timer) {
    timer = new QTimer;
    quint64 serial = Serial(wnd);
    CWnd* target = &wnd;
    QObject::connect(timer, &QTimer::timeout, this, [this, target, serial, id] {
      if (IsLive(target, serial)) target->SendMessage(WM_TIMER, id, 0);
    });
  }
  timer->start(static_cast<int>(periodMs));
  return id ? id : 1;
}

BOOL QtHost::KillTimer(CWnd& wnd, UINT id) {
  auto it = m_timers.find(std::make_pair(static_cast<const CWnd*>(&wnd), id));
  if (it == m_timers.end()) return FALSE;
  delete it->second;
  m_timers.erase(it);
  return TRUE;
}

// ---- start-up ----------------------------------------------------------------

int AfxWinMain(int argc, char** argv, CWinApp& app) {
  // Wayland offers neither always-on-top nor a minimised state: prefer
  // XWayland unless the user chose a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
      !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "xcb");
  std::unique_ptr<QApplication> ownApp;
  static int s_argc = 0;
  if (!QApplication::instance()) {
    s_argc = argc;
    ownApp = std::make_unique<QApplication>(s_argc, argv);
  }
  QApplication::setQuitOnLastWindowClosed(false);
  QtHost host;

  // One instance: a flock held on a file in the runtime folder, the same
  // lock the terminal's start takes, so a crashed instance's lock is free at
  // once. Without a folder safe for it, the program runs without the lock.
  InstanceLock lock;
  AfxPrepareApp(app, argc > 0 ? argv[0] : nullptr,
                lock.Take(InstanceLockPath()) ? nullptr : static_cast<void*>(&lock));

  if (!app.InitInstance()) return app.ExitInstance();
  // The files named on the command line (what Qt left of it): one drop, taken
  // once the window is shown.
  std::vector<std::string> paths;
  for (int i = 1; i < s_argc && argv[i]; ++i) paths.push_back(argv[i]);
  if (!ownApp) paths.clear();  // the caller's application: its arguments are not ours
  if (CWnd* main = AfxGetMainWnd(); main && !paths.empty())
    PostArgumentsDrop(*main, DosPathsOfArguments(paths));
  return app.Run();
}
