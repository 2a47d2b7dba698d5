// The destination dialog as a real modal Qt dialog under the offscreen
// platform: a user's selections and clicks on its widgets run the handlers,
// and its widgets sit where template 109 puts them; screen readers find its
// lists by name and each drive's folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dialogs/DestinationDialog.h"
#include "platform/qt/QtHost.h"
#include "program/StartedProcess.h"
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
  QAccessible::Role role = QAccessible::NoRole;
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
                    if (QAccessibleInterface* d =
                            QAccessible::queryAccessibleInterface(QtHost::Widget(dialog)))
                      role = d->role();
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
    EXPECT_EQ(role, QAccessible::Dialog);  // a dialog that waits for the user's answer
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

namespace {

QRect DevicePixels(const QRect& r, qreal ratio) {
  return QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio).toAlignedRect();
}

// The pixels of `image` that differ from its top left one (the background),
// as a bitmap cut to their bounding box; empty when there are none.
QImage Ink(const QImage& image) {
  QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  QRgb background = argb.pixel(0, 0);
  int left = argb.width(), right = -1, top = argb.height(), bottom = -1;
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x)
      if (argb.pixel(x, y) != background) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right < 0) return QImage();
  return argb.copy(left, top, right - left + 1, bottom - top + 1);
}

// The image of `name` as a list of the same font and style draws it when it
// has all the room it needs.
QImage WholeName(const QListWidget& like, const QString& name) {
  QListWidget alone;
  alone.setFont(like.font());
  alone.setPalette(like.palette());
  alone.setFrameStyle(QFrame::NoFrame);
  alone.addItem(name);
  alone.resize(like.fontMetrics().horizontalAdvance(name) * 3 + 100, like.height());
  QRect item = alone.visualItemRect(alone.item(0));
  QImage shot = alone.viewport()->grab().toImage();
  qreal ratio = shot.devicePixelRatio();
  return Ink(shot.copy(DevicePixels(item, ratio)));
}

// What the folder list shows of each entry: its width as screen readers are
// told it, the width its name needs, and whether its image is the whole name.
struct Shown {
  QString name;
  int width = 0;
  int needed = 0;
  bool whole = false;
  int atspiWidth = -1;  // over AT-SPI; -1 when not read
};

// Reads the folder list's entries and their widths over AT-SPI, from
// another process as a screen reader does, when QUORVANE_TEST_ATSPI names
// the reader script (the test below sets up the accessibility bus for it).
// The dialog's loop keeps running meanwhile, since it answers the reader.
struct AtspiReader {
  QProcess process;
  bool started = false;

  void Start() {
    QString script = qEnvironmentVariable("QUORVANE_TEST_ATSPI");
    if (script.isEmpty()) return;
    process.start(
        QStringLiteral("/usr/bin/python3"),
        {script, QString::number(QCoreApplication::applicationPid()), QStringLiteral("Folders")});
    started = true;
  }
  bool Done() const { return !started || process.state() == QProcess::NotRunning; }
  // Puts the widths read into `shown`, by name.
  void Take(std::vector<Shown>* shown) {
    if (!started) return;
    started = false;
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
      QStringList fields = line.split('\t');
      if (fields.size() != 2) continue;
      for (Shown& s : *shown)
        if (s.name == fields[0]) s.atspiWidth = fields[1].toInt();
    }
  }
};

// True once `list` holds `text` and has laid its entries out.
bool ShowsLaidOut(QListWidget* list, const QString& text) {
  return Lists(list, text) && !list->visualItemRect(list->item(list->count() - 1)).isEmpty();
}

std::vector<Shown> ShownEntries(QListWidget* list) {
  std::vector<Shown> shown;
  list->clearSelection();
  list->setCurrentRow(-1);
  QImage shot = list->viewport()->grab().toImage();
  qreal ratio = shot.devicePixelRatio();
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
  QAccessibleTableInterface* table = a ? a->tableInterface() : nullptr;
  for (int row = 0; row < list->count(); ++row) {
    Shown s;
    s.name = list->item(row)->text();
    QAccessibleInterface* cell = table ? table->cellAt(row, 0) : nullptr;
    // What a screen reader is told, where one can listen; offscreen, no
    // bridge keeps the cells up to date and the list's own rectangles count.
    QRect item = list->visualItemRect(list->item(row));
    s.width = !QAccessible::isActive() ? item.width() : cell ? cell->rect().width() : -1;
    s.needed = list->fontMetrics().horizontalAdvance(s.name);
    QImage drawn = Ink(shot.copy(DevicePixels(item, ratio)));
    s.whole = !drawn.isNull() && drawn == WholeName(*list, s.name);
    shown.push_back(s);
  }
  return shown;
}

}  // namespace

// Folder names of different lengths, at a drive's root and in a folder: each
// entry is as wide as its name needs, as screen readers are told, and the
// list draws every name whole. Names that share one width (the last
// entry's) show blank or cut short.
TEST_F(DestinationDialogQtTest, EveryFolderNameShowsWhole) {
  for (const char* folder : {"c/home", "c/lost+found", "c/media", "c/cloud", "c/home/ann",
                             "c/home/ann/Documents", "c/home/ann/Music", "c/home/ann/t"})
    MakeFolder(folder);
  // As while a screen reader listens: the widgets keep what they tell it
  // up to date.
  bool wasActive = QAccessible::isActive();
  QAccessible::setActive(true);
  CDestinationDialog dialog(nullptr, Restore);
  std::vector<std::vector<Shown>> seen;
  QStringList locations;
  AtspiReader reader;
  auto look = [&] {
    locations << LabelText(dialog, kDestLocationId);
    seen.push_back(ShownEntries(ListOf(dialog, kDestFolderListId)));
    reader.Start();
  };
  Run(dialog,
      {
          {[] { return true; }, [&] { Pick(ListOf(dialog, kDestDriveListId), "C:"); }},
          {[&] { return ShowsLaidOut(ListOf(dialog, kDestFolderListId), "lost+found"); }, look},
          {[&] { return reader.Done(); },
           [&] {
             reader.Take(&seen.back());
             Pick(ListOf(dialog, kDestFolderListId), "home");
           }},
          {[&] { return Lists(ListOf(dialog, kDestFolderListId), "ann"); },
           [&] { Pick(ListOf(dialog, kDestFolderListId), "ann"); }},
          {[&] { return ShowsLaidOut(ListOf(dialog, kDestFolderListId), "Documents"); }, look},
          {[&] { return reader.Done(); },
           [&] {
             reader.Take(&seen.back());
             qobject_cast<QPushButton*>(WidgetOf(dialog, IDCANCEL))->click();
           }},
      });
  QAccessible::setActive(wasActive);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(locations, (QStringList{"C:\\*.*", "C:\\home\\ann\\*.*"}));
  EXPECT_EQ(seen[0].size(), 5u);  // DATA, cloud, home, lost+found, media
  EXPECT_EQ(seen[1].size(), 4u);  // .., Documents, Music, t
  for (const std::vector<Shown>& list : seen)
    for (const Shown& s : list) {
      SCOPED_TRACE(s.name.toStdString());
      EXPECT_GE(s.width, s.needed);
      EXPECT_TRUE(s.whole);
      bool atspi = !qEnvironmentVariableIsEmpty("QUORVANE_TEST_ATSPI");
      if (atspi) {
        EXPECT_GE(s.atspiWidth, s.needed);
      }
    }
}

namespace {

constexpr int kPatienceMs = 60000;

// The test above, run again in a test program of its own with `env` added,
// since the platform and the scale are fixed once Qt has started; true when
// it passed. `output` gets what it printed.
bool PassesIn(const QProcessEnvironment& env, QString* output) {
  QProcess child;
  QProcessEnvironment full = QProcessEnvironment::systemEnvironment();
  for (const QString& key : env.keys()) full.insert(key, env.value(key));
  child.setProcessEnvironment(full);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=DestinationDialogQtTest.EveryFolderNameShowsWhole")});
  bool ended = child.waitForFinished(kPatienceMs);
  if (!ended) {
    child.kill();
    child.waitForFinished(kPatienceMs);
  }
  *output = QString::fromUtf8(child.readAll());
  return ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
         output->contains(QStringLiteral("[  PASSED  ] 1 test."));
}

// Reads `process`'s standard output until a whole line has come; empty
// when none comes in time.
QString FirstLine(QProcess& process) {
  QByteArray text;
  QDeadlineTimer deadline(kPatienceMs);
  while (!text.contains('\n') && !deadline.hasExpired())
    if (!process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
      break;
    else
      text += process.readAllStandardOutput();
  return QString::fromUtf8(text.left(text.indexOf('\n'))).trimmed();
}

// The reader a screen reader would be: the entries of the list named
// argv[2] in the application of process argv[1], each with its width.
const char kAtspiReader[] = R"(import sys, pyatspi
pid, name = int(sys.argv[1]), sys.argv[2]
def find(node, depth):
    if node is None or depth > 12:
        return None
    if node.getRole() == pyatspi.ROLE_LIST and node.name == name:
        return node
    for i in range(node.childCount):
        found = find(node.getChildAtIndex(i), depth + 1)
        if found:
            return found
    return None
for app in pyatspi.Registry.getDesktop(0):
    if app is None or app.get_process_id() != pid:
        continue
    found = find(app, 0)
    if found is None:
        continue
    for i in range(found.childCount):
        item = found.getChildAtIndex(i)
        extents = item.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print("%s\t%d" % (item.name, extents.width))
    sys.exit(0)
sys.exit(3)
)";

}  // namespace

// Twice the scale, as on a screen of two device pixels to a point.
TEST(FolderListAtScale, EveryFolderNameShowsWholeAtTwiceTheScale) {
  QProcessEnvironment env;
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
  QString output;
  EXPECT_TRUE(PassesIn(env, &output)) << output.toStdString();
}

// On an X server (Xvfb) with an accessibility bus of the test's own, at 1x
// and 2x: the list drawn on the screen, and each entry's width as a screen
// reader reads it over AT-SPI (pyatspi, from another process).
TEST(FolderListAtScale, EveryFolderNameShowsWholeOnAnXServerToScreenReaders) {
  const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
  const QString python = QStringLiteral("/usr/bin/python3");
  for (const char* tool : {"Xvfb", "dbus-daemon", "dbus-send"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      GTEST_SKIP() << tool << " is not installed (scripts/deps --test)";
  if (!QFileInfo(launcher).isExecutable())
    GTEST_SKIP() << launcher.toStdString()
                 << " is missing: at-spi2-core is not installed (scripts/deps --test)";
  if (QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0)
    GTEST_SKIP() << "no pyatspi for " << python.toStdString()
                 << ": python3-pyatspi is not installed (scripts/deps --test)";
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  QFile script(temp.filePath(QStringLiteral("reader.py")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(kAtspiReader);
  script.close();
  QDir(temp.path()).mkpath(QStringLiteral("run"));

  Started server;
  server.process.start(
      QStringLiteral("Xvfb"),
      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
       QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
       QStringLiteral("tcp")});
  ASSERT_TRUE(server.process.waitForStarted(kPatienceMs));
  QString display = FirstLine(server.process);
  ASSERT_FALSE(display.isEmpty());

  Started bus;
  bus.process.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
  ASSERT_TRUE(bus.process.waitForStarted(kPatienceMs));
  QString address = FirstLine(bus.process);
  ASSERT_FALSE(address.isEmpty());

  QProcessEnvironment env;
  env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + display);
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp.filePath(QStringLiteral("run")));
  QProcessEnvironment launcherEnv = QProcessEnvironment::systemEnvironment();
  for (const QString& key : env.keys()) launcherEnv.insert(key, env.value(key));

  // The accessibility bus, on the session bus once it owns its name. Ended
  // with a terminate, so that it ends the bus it started.
  Started accessibility;
  accessibility.process.setProcessEnvironment(launcherEnv);
  accessibility.process.start(launcher, {QStringLiteral("--launch-immediately")});
  ASSERT_TRUE(accessibility.process.waitForStarted(kPatienceMs));
  bool owned = false;
  for (QDeadlineTimer deadline(kPatienceMs); !owned && !deadline.hasExpired();) {
    QProcess ask;
    ask.setProcessEnvironment(launcherEnv);
    ask.start(QStringLiteral("dbus-send"),
              {QStringLiteral("--session"), QStringLiteral("--print-reply"),
               QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
               QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
               QStringLiteral("string:org.a11y.Bus")});
    ask.waitForFinished(kPatienceMs);
    owned = ask.readAllStandardOutput().contains("boolean true");
    if (!owned) QThread::msleep(50);
  }
  ASSERT_TRUE(owned) << "the accessibility bus never came up";

  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
  env.insert(QStringLiteral("QUORVANE_TEST_ATSPI"), script.fileName());
  for (const char* scale : {"1", "2"}) {
    SCOPED_TRACE(std::string("QT_SCALE_FACTOR=") + scale);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
    QString output;
    EXPECT_TRUE(PassesIn(env, &output)) << output.toStdString();
  }
  accessibility.process.terminate();
  accessibility.process.waitForFinished(kPatienceMs);
}
