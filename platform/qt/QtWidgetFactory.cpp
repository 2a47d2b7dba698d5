// The Qt host's widget factory: each dialog built from its template, shown
// modeless or run modal, and taken down with its window object.
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <memory>
#include <string>

#include "platform/qt/QtDialogWidget.h"
#include "platform/qt/QtHost.h"
#include "platform/qt/QtIcons.h"
#include "platform/qt/QtKeepAbove.h"

using namespace qtdialog;

// ---- building dialogs ------------------------------------------------------

QWidget* QtHost::BuildDialog(CDialog& dialog, bool modal) {
  const DialogTemplate* t = dialog.Template();
  QWidget* ownerWidget = dialog.Owner() ? Widget(*dialog.Owner()) : nullptr;
  // The owner may be a control; position and screen are those of its top-level window.
  if (ownerWidget) ownerWidget = ownerWidget->window();

  // Only a modal dialog is handed the owner's window here; a modeless one gets null, though it is
  // still placed relative to its owner.
  auto* w = new DialogWidget(this, &dialog, modal ? ownerWidget : nullptr,
                             FrameFlags(dialog.Style(), modal));
  w->setProperty(kFrameProperty, !modal);
  // Closing must not delete the widget, since the window object still points to it; DestroyWindow
  // does the deleting.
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

  // Sizes in the template are in units of the font, so the font has to be set before this.
  DialogBaseUnits base = BaseUnits(w->font());
  QSize client(DialogXToPixels(t->cx, base), DialogYToPixels(t->cy, base));
  ApplySizing(w, dialog.Style(), client);
  QPoint origin(DialogXToPixels(t->x, base), DialogYToPixels(t->y, base));
  if (ownerWidget) origin += ownerWidget->geometry().topLeft();
  if (QScreen* screen = ownerWidget ? ownerWidget->screen() : QGuiApplication::primaryScreen()) {
    // Where the template would put it off the screen, it moves back on.
    QRect area = screen->availableGeometry();
    // QRect::right() is the last pixel inside, hence the + 1: on a screen from 0 to 1919 a dialog
    // 400 wide starts at 1520 at most, so 1700 becomes 1520. The outer max wins for a dialog wider
    // than the screen, which then starts at the left edge.
    origin.setX(std::max(area.left(), std::min(origin.x(), area.right() + 1 - client.width())));
    origin.setY(std::max(area.top(), std::min(origin.y(), area.bottom() + 1 - client.height())));
  }
  w->move(origin);
  w->UpdateRects();

  // The handlers below can run after the dialog is gone. The guard turns null when the widget is
  // deleted, and `dialog` is null from DestroyWindow until then; `ready` drops what happens during
  // initialisation.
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
        // An auto-default button would become the default on taking the focus; only the template's
        // DefPushButton is to be that.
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
          // The click may destroy the dialog, so the guard is checked again afterwards.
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
        // Texts with tags in them show as written, not as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap((ct->style & SS_TYPEMASK) == SS_LEFT);
        c = label;
        break;
      }
      case ControlKind::Icon: {
        auto* label = new QLabel(w);
        QIcon icon = IconImage(ct->icon);
        // Asked for at the screen's scale: at a ratio of 2 the pixmap has 64 × 64 pixels and still
        // covers 32 × 32.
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
        // A plain frame is drawn in the WindowText colour, so it needs its own palette to stay
        // black when the dialog's text colour was set.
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
          // Entries fill a column downwards and go on in the next, so such a list scrolls sideways
          // only.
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
        // Reports a changed selection. It is posted rather than handled here, so the list finishes
        // its own mouse or key handling before the dialog may refill or destroy it; row and text
        // are copied because the item may be gone by then.
        QObject::connect(list, &QListWidget::itemSelectionChanged, w, [guard, list, clicks, id]() {
          if (!guard || !guard->dialog || !guard->ready) return;
          const QList<QListWidgetItem*> picked = list->selectedItems();
          if (picked.isEmpty()) return;
          clicks->pressChangedSelection = true;
          QCoreApplication::postEvent(
              guard, new ListSelection(id, list->row(picked.first()), picked.first()->text()));
        });
        // Covers a click on the entry already selected, which changes no selection. The flag keeps
        // a click that did change it from being reported twice.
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
    // Computed from the width because QRect::right() is one less than RECT's: left 10 and width 50
    // give 59 there, but 60 here.
    control->SetRects(RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()},
                      RECT{0, 0, r.width(), r.height()});
    bool takesFocus = ct->kind != ControlKind::Static && ct->kind != ControlKind::Icon &&
                      ct->kind != ControlKind::BlackFrame;
    // Without WS_TABSTOP a control takes the focus by mouse but is passed over by Tab.
    c->setFocusPolicy(!takesFocus                ? Qt::NoFocus
                      : (ct->style & WS_TABSTOP) ? Qt::StrongFocus
                                                 : Qt::ClickFocus);
    control->m_pPeer = c;
    // All bits: the new widget takes its whole first state from the window object.
    Mirror(*control, ~0u);
  }
  return w;
}

void QtHost::MirrorAll(CDialog& dialog) {
  // Visibility and the minimised state are left out, as the callers show the dialog themselves
  // afterwards. Call it with `ready` set, or the dialog's geometry is skipped.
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
    // The minimised state can only be mirrored now, since Mirror ignores it on a hidden dialog.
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
    // InitDialog may already have ended or destroyed the dialog; then it is never shown.
    if (guard && guard->dialog && !dialog.HasEnded()) {
      w->ready = true;
      MirrorAll(dialog);
      // Qt applies a changed modality only when the window is next shown, so this comes before
      // show().
      w->setWindowModality(Qt::ApplicationModal);
      w->show();
      ApplyFocus(focus);
      QEventLoop loop;
      w->loop = &loop;
      // Asked again, because showing the dialog or moving the focus can run code that ends it. An
      // exit() made before exec() is forgotten, and the loop would then wait on.
      if (!dialog.HasEnded()) loop.exec(QEventLoop::DialogExec);
      // The loop lives on this stack frame, so the widget must not keep its address.
      if (guard) guard->loop = nullptr;
    }
  }
  // A dialog destroyed without having ended counts as cancelled.
  int result = dialog.HasEnded() ? dialog.Result() : IDCANCEL;
  DestroyWindow(dialog);
  return result;
}

// Only wakes RunModal, which reads the result from the dialog itself.
void QtHost::EndModal(CDialog& dialog, int) {
  if (DialogWidget* w = AsDialogWidget(Widget(dialog)); w && w->loop) w->loop->exit(0);
}

void QtHost::DestroyWindow(CWnd& wnd) {
  Forget(wnd);
  // Fetched before the peer is cleared below. A second call finds no widget and returns early, as
  // when RunModal destroys a dialog that was already destroyed.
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
    // From here the handlers and posted work that check `dialog` ignore this widget, though it
    // exists until deleteLater takes effect.
    dw->dialog = nullptr;
    if (dw->loop) dw->loop->exit(0);
    m_dialogs.erase(dw);
  }
  // Later: the widget may be in the middle of handling the click that
  // destroys it.
  w->hide();
  w->deleteLater();
}
