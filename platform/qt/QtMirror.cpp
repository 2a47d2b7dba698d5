// The Qt host's state mirror: what a window object changed, shown on its
// widget.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QWindow>
#include <memory>
#include <string>

#include "platform/disk/Drives.h"
#include "platform/qt/QtDialogWidget.h"
#include "platform/qt/QtHost.h"
#include "platform/qt/QtIcons.h"
#include "platform/qt/QtKeepAbove.h"

using namespace qtdialog;

// ---- mirroring state onto widgets -----------------------------------------

void QtHost::WindowChanged(CWnd& wnd, UINT what) { Mirror(wnd, what); }

// Copies state one way, from the window object to its widget. The bits in `what` only tell which
// parts to read again; the values come from `wnd`, so mirroring a part twice does no harm. Dialogs
// take the first branch and return; the rest is for controls.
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
      // The on-top hint does not come from the style, so it is carried over from the widget's
      // present flags.
      Qt::WindowFlags flags = FrameFlags(wnd.Style(), d->dialog && d->dialog->IsModal()) |
                              (d->windowFlags() & Qt::WindowStaysOnTopHint);
      if (flags != d->windowFlags()) {
        // Re-creates the native window: the program sets its style before
        // the window is first shown.
        bool shown = d->isVisible();
        d->setWindowFlags(flags);
        // setWindowFlags leaves the widget hidden.
        if (shown) d->show();
      }
      ApplySizing(d, wnd.Style(), d->size());
    }
    // Geometry and visibility wait for `ready`; MirrorAll brings the geometry over once InitDialog
    // is done.
    if ((what & kChangeGeometry) && d->ready) {
      RECT r;
      wnd.GetWindowRect(&r);
      RECT c;
      wnd.GetClientRect(&c);
      d->move(r.left, r.top);
      // The client rectangle starts at 0, 0, so its right and bottom are the width and height,
      // which is what QWidget::size measures without the frame.
      QSize client(c.right, c.bottom);
      if (client != d->size()) {
        // Equal limits mean a fixed size, which resize could not leave: a dialog fixed at 300 ×
        // 200 would stay so when 320 × 200 is asked. setFixedSize moves the limits too.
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
    // Only for a visible dialog, because showMinimized and showNormal would also show a hidden
    // one.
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
      // Setting a text on a QLabel would remove the icon's pixmap.
      if (wnd.Kind() != ControlKind::Icon) label->setText(text);
    }
    // These two keep the accessible names that BuildDialog gave them.
    if (wnd.Kind() != ControlKind::Icon && wnd.Kind() != ControlKind::ListBox)
      w->setAccessibleName(text);
  }
  if (what & kChangeEnabled) w->setEnabled(wnd.IsWindowEnabled());
  if (what & kChangeVisible) w->setVisible(wnd.IsWindowVisible());
  if (what & kChangeGeometry) {
    RECT r;
    wnd.GetWindowRect(&r);
    // Position relative to the dialog, as BuildDialog stored it; right and bottom lie just
    // outside, so 10 to 60 is 50 wide.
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
    // Without this, clear() and setCurrentRow would emit itemSelectionChanged, and the handler in
    // BuildDialog would post a selection the user never made.
    QSignalBlocker block(list);
    if (what & kChangeEntries) {
      QStringList texts;
      for (const std::string& e : box->Entries()) texts << Text(e);
      bool same = list->count() == texts.size();
      // An unchanged list is not filled again, so it keeps its items and its scroll position.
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
    // New entries also need this, as clear() has dropped the selection.
    if (what & (kChangeEntries | kChangeSelection)) {
      int selection = box->GetCurSel();
      if (selection >= 0 && selection < list->count()) {
        list->setCurrentRow(selection);
      } else {
        // Both are needed: the current row and the selection are separate in Qt, and either could
        // be left behind.
        list->clearSelection();
        list->setCurrentRow(-1);
      }
    }
  }
}

void QtHost::SetFocus(CWnd& wnd) {
  QWidget* w = Widget(wnd);
  if (!w) return;
  // A window passes the focus to the child that had it last, rather than taking it from that
  // child.
  if (w->isWindow() && w->focusWidget())
    w->focusWidget()->setFocus(Qt::OtherFocusReason);
  else
    w->setFocus(Qt::OtherFocusReason);
}
