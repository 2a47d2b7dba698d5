// The destination dialog as a real modal Qt dialog under the offscreen
// platform: a user's selections and clicks on its widgets run the handlers,
// and its widgets sit where template 109 puts them; screen readers find its
// lists by name and each drive's folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dialogs/DestinationDialog.h"
#include "platform/qt/QtHost.h"
#include "support/DiskTest.h"

namespace {

// One stage of the user's work: once `ready` holds, `act` runs.
struct Stage {
  std::function<bool()> ready;
  std::function<void()> act;
};

QWidget* WidgetOf(CDialog& dialog, int id) {
  CWnd* control = dialog.GetDlgItem(id);
  return control ? QtHost::Widget(*control) : nullptr;
}

QListWidget* ListOf(CDialog& dialog, int id) {
  return qobject_cast<QListWidget*>(WidgetOf(dialog, id));
}

QString LabelText(CDialog& dialog, int id) {
  auto* label = qobject_cast<QLabel*>(WidgetOf(dialog, id));
  return label ? label->text() : QString("<no label>");
}

bool Lists(QListWidget* list, const QString& text) {
  return list && !list->findItems(text, Qt::MatchExactly).isEmpty();
}

// Selects the entry as a click on it does.
void Pick(QListWidget* list, const QString& text) {
  QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
  ASSERT_FALSE(found.isEmpty()) << text.toStdString();
  list->setCurrentItem(found.front());
}

// A mouse click on the entry, press and release, as the user's.
void Click(QListWidget* list, const QString& text) {
  QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
  ASSERT_FALSE(found.isEmpty()) << text.toStdString();
  QPoint at = list->visualItemRect(found.front()).center();
  QPoint global = list->viewport()->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(list->viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(list->viewport(), &release);
}

}  // namespace

class DestinationDialogQtTest : public DiskTest {
 protected:
  void SetUp() override {
    DiskTest::SetUp();
    MakeFolder("a");
    MakeFolder("a/DISK");
    MakeFolder("c");
    MakeFolder("c/DATA");
    MakeFolder("c/DATA/OLD");
    MakeFolder("c/.config");
    Drives("A=removable:{}/a;B=removable:;C=fixed:{}/c");
    std::strcpy(g_szOriginalPath, "A:\\DATA\\SURVEY.DAT");
    // A test that goes wrong must not hang: the dialog is closed after a while.
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    guard.start(20000);
  }

  // Runs the dialog modally while a timer plays the stages in order, each as
  // soon as the dialog shows what it waits for.
  int Run(CDestinationDialog& dialog, std::vector<Stage> stages) {
    std::size_t next = 0;
    QTimer player;
    QObject::connect(&player, &QTimer::timeout, [&] {
      QWidget* shown = QtHost::Widget(dialog);
      if (next >= stages.size() || !shown || QApplication::activeModalWidget() != shown) return;
      if (!stages[next].ready()) return;
      stages[next++].act();
    });
    player.start(5);
    int result = dialog.DoModal();
    EXPECT_EQ(next, stages.size()) << "stages played";
    return result;
  }

  QtHost host;
  QTimer guard;
};

TEST_F(DestinationDialogQtTest, AUserPicksADriveAndFoldersAndTicksTheCheckbox) {
  CDestinationDialog dialog(nullptr, Restore);
  QString openedHeading, openedLocation, pickedHeading;
  bool okAtStart = true, okAfterPick = false;
  bool hiddenListed = true;
  int result =
      Run(dialog,
          {
              {[] { return true; },
               [&] {
                 openedHeading = LabelText(dialog, kDestHeadingId);
                 openedLocation = LabelText(dialog, kDestLocationId);
                 okAtStart = WidgetOf(dialog, IDOK)->isEnabled();
                 Pick(ListOf(dialog, kDestDriveListId), "C:");
               }},
              {[&] { return Lists(ListOf(dialog, kDestFolderListId), "DATA"); },
               [&] {
                 pickedHeading = LabelText(dialog, kDestHeadingId);
                 okAfterPick = WidgetOf(dialog, IDOK)->isEnabled();
                 hiddenListed = Lists(ListOf(dialog, kDestFolderListId), ".config");
                 Pick(ListOf(dialog, kDestFolderListId), "DATA");
               }},
              {[&] {
                 return LabelText(dialog, kDestLocationId) == "C:\\DATA\\*.*" &&
                        Lists(ListOf(dialog, kDestFolderListId), "OLD");
               },
               [&] { Pick(ListOf(dialog, kDestFolderListId), "OLD"); }},
              {[&] { return LabelText(dialog, kDestLocationId) == "C:\\DATA\\OLD\\*.*"; },
               [&] { qobject_cast<QCheckBox*>(WidgetOf(dialog, kDestPromptCheckId))->click(); }},
              {[&] {
                 return g_bPromptEachFile == 1 &&
                        qobject_cast<QCheckBox*>(WidgetOf(dialog, kDestPromptCheckId))->isChecked();
               },
               [&] { qobject_cast<QPushButton*>(WidgetOf(dialog, IDOK))->click(); }},
          });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(openedHeading, "Original Source File Location:");
  EXPECT_EQ(openedLocation, "A:\\DATA\\SURVEY.DAT");
  EXPECT_FALSE(okAtStart);
  EXPECT_EQ(pickedHeading, "Your File Location Selection:");
  EXPECT_TRUE(okAfterPick);
  EXPECT_FALSE(hiddenListed);
  EXPECT_STREQ(g_szDestPattern, "C:\\DATA\\OLD\\*.*");
  EXPECT_EQ(g_bPromptEachFile, 1);
}

// Every click on an entry reaches the dialog, also one on the drive already
// selected: the dialog starts again at that drive's root, as under the
// scripted host.
TEST_F(DestinationDialogQtTest, ClickingTheSelectedDriveStartsAgainAtItsRoot) {
  CDestinationDialog dialog(nullptr, Restore);
  int result =
      Run(dialog, {
                      {[] { return true; }, [&] { Click(ListOf(dialog, kDestDriveListId), "C:"); }},
                      {[&] { return Lists(ListOf(dialog, kDestFolderListId), "DATA"); },
                       [&] { Click(ListOf(dialog, kDestFolderListId), "DATA"); }},
                      {[&] { return LabelText(dialog, kDestLocationId) == "C:\\DATA\\*.*"; },
                       [&] { Click(ListOf(dialog, kDestDriveListId), "C:"); }},
                      {[&] {
                         return LabelText(dialog, kDestLocationId) == "C:\\*.*" &&
                                Lists(ListOf(dialog, kDestFolderListId), "DATA");
                       },
                       [&] { qobject_cast<QPushButton*>(WidgetOf(dialog, IDOK))->click(); }},
                  });
  EXPECT_EQ(result, IDOK);
  EXPECT_STREQ(g_szDestPattern, "C:\\*.*");
}

// What a screen reader is told of the lists: their names, each drive entry
// with its folder (also its tooltip), none for a drive without a medium.
TEST_F(DestinationDialogQtTest, ScreenReadersFindTheListsByNameAndEachDrivesFolder) {
  struct Entry {
    QString name, description, tooltip;
  };
  QString driveListName, folderListName;
  std::vector<Entry> entries;
  auto readList = [&](QListWidget* list, QString* name) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(a, nullptr);
    *name = a->text(QAccessible::Name);
  };
  for (DestinationMode mode : {Write, Restore}) {
    CDestinationDialog dialog(nullptr, mode);
    Run(dialog, {{[] { return true; },
                  [&] {
                    QListWidget* drives = ListOf(dialog, kDestDriveListId);
                    readList(drives, &driveListName);
                    readList(ListOf(dialog, kDestFolderListId), &folderListName);
                    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(drives);
                    QAccessibleTableInterface* table = a ? a->tableInterface() : nullptr;
                    ASSERT_NE(table, nullptr);
                    for (int row = 0; row < drives->count(); ++row) {
                      QAccessibleInterface* cell = table->cellAt(row, 0);
                      ASSERT_NE(cell, nullptr) << row;
                      entries.push_back({cell->text(QAccessible::Name),
                                         cell->text(QAccessible::Description),
                                         drives->item(row)->toolTip()});
                    }
                    qobject_cast<QPushButton*>(WidgetOf(dialog, IDCANCEL))->click();
                  }}});
    EXPECT_EQ(driveListName, "Drives");
    EXPECT_EQ(folderListName, "Folders");
  }
  QString a = QString::fromStdString(Host("a")), c = QString::fromStdString(Host("c"));
  ASSERT_EQ(entries.size(), 3u);
  const Entry expected[] = {{"A:", a, a}, {"B:", "", ""}, {"C:", c, c}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].name) << i;
    EXPECT_EQ(entries[i].description, expected[i].description) << i;
    EXPECT_EQ(entries[i].tooltip, expected[i].tooltip) << i;
  }
}

TEST_F(DestinationDialogQtTest, WriteModeShowsNoCheckboxAndADisabledFolderList) {
  CDestinationDialog dialog(nullptr, Write);
  bool checkShown = true, folderListEnabled = true;
  QStringList drives;
  int result = Run(dialog, {
                               {[] { return true; },
                                [&] {
                                  checkShown = WidgetOf(dialog, kDestPromptCheckId)->isVisible();
                                  QListWidget* list = ListOf(dialog, kDestDriveListId);
                                  for (int i = 0; i < list->count(); ++i)
                                    drives << list->item(i)->text();
                                  Pick(list, "A:");
                                }},
                               {[&] { return Lists(ListOf(dialog, kDestFolderListId), "DISK"); },
                                [&] {
                                  folderListEnabled =
                                      ListOf(dialog, kDestFolderListId)->isEnabled();
                                  qobject_cast<QPushButton*>(WidgetOf(dialog, IDCANCEL))->click();
                                }},
                           });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(drives, (QStringList{"A:", "B:"}));
  EXPECT_FALSE(checkShown);
  EXPECT_FALSE(folderListEnabled);
}

TEST_F(DestinationDialogQtTest, TheLayoutFollowsTemplate109) {
  struct Placed {
    int id;
    int x, y, cx, cy;  // dialog units
    const char* text;  // of a button, else null
  };
  // Template order, which is also the tab order.
  const Placed controls[] = {
      {IDOK, 190, 2, 40, 14, "OK"},
      {IDCANCEL, 190, 19, 40, 14, "Cancel"},
      {kDestDriveListId, 3, 57, 34, 62, nullptr},
      {kDestFolderListId, 42, 57, 188, 62, nullptr},
      {kNoControlId, 7, 5, 18, 20, nullptr},  // the application's icon
      {kDestLocationId, 5, 41, 225, 9, nullptr},
      {kDestPromptCheckId, 50, 10, 108, 12, "Prompt again on NEXT file."},
      {kDestHeadingId, 5, 29, 130, 8, nullptr},
  };
  CDestinationDialog dialog(nullptr, Restore);
  QFont font;
  QSize client;
  QString title;
  std::vector<int> ids;
  std::vector<QRect> rects;
  std::vector<QString> texts;
  Run(dialog, {{[] { return true; },
                [&] {
                  QWidget* w = QtHost::Widget(dialog);
                  font = w->font();
                  client = w->size();
                  title = w->windowTitle();
                  for (CWnd* child : dialog.Children()) {
                    QWidget* c = QtHost::Widget(*child);
                    ids.push_back(child->GetDlgCtrlID());
                    rects.push_back(c ? c->geometry() : QRect());
                    auto* button = qobject_cast<QAbstractButton*>(c);
                    texts.push_back(button ? button->text() : QString());
                  }
                  qobject_cast<QPushButton*>(WidgetOf(dialog, IDCANCEL))->click();
                }}});

  QFontMetrics metrics(font);
  int baseWidth =
      (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) /
      2;
  int baseHeight = metrics.height();
  auto x = [&](int units) { return static_cast<int>(std::lround(units * baseWidth / 4.0)); };
  auto y = [&](int units) { return static_cast<int>(std::lround(units * baseHeight / 8.0)); };

  EXPECT_EQ(title, "Destination Drive Selection");
  EXPECT_EQ(font.pointSize(), 8);
  EXPECT_EQ(client, QSize(x(234), y(122)));
  ASSERT_EQ(ids.size(), std::size(controls));
  for (std::size_t i = 0; i < std::size(controls); ++i) {
    const Placed& p = controls[i];
    SCOPED_TRACE("control " + std::to_string(p.id) + " at index " + std::to_string(i));
    EXPECT_EQ(ids[i], p.id);
    EXPECT_EQ(rects[i],
              QRect(QPoint(x(p.x), y(p.y)), QPoint(x(p.x + p.cx) - 1, y(p.y + p.cy) - 1)));
    if (p.text) {
      EXPECT_EQ(texts[i], p.text);
    }
  }
}

// Tabbing into a list gives it the focus and selects nothing, as the list box
// control does; only a click or an arrow key picks an entry. Disabled: the Qt
// host takes the current row that a list sets for itself when it gains the
// focus by the keyboard for a selection (it listens to currentRowChanged, not
// to selection changes), so Tab from Cancel picks the first drive.
TEST_F(DestinationDialogQtTest, TabbingIntoAListPicksNothing) {
  CDestinationDialog dialog(nullptr, Restore);
  std::string pattern;
  bool focused = false;
  int result =
      Run(dialog,
          {
              {[] { return QApplication::focusWidget() != nullptr; },
               [&] {
                 QWidget* focus = QApplication::focusWidget();
                 QCoreApplication::postEvent(
                     focus, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
               }},
              {[&] { return QApplication::focusWidget() == WidgetOf(dialog, kDestDriveListId); },
               [&] { focused = true; }},
              {[] { return true; },  // whatever the focus change queued has run
               [&] {
                 pattern = g_szDestPattern;
                 qobject_cast<QPushButton*>(WidgetOf(dialog, IDCANCEL))->click();
               }},
          });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(focused);
  EXPECT_EQ(pattern, " ");
}
