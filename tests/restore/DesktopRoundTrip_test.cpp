// End to end on the desktop: the program started as on the desktop (the Qt
// host, offscreen), a file dropped from a file manager split onto two disks,
// then the start file dropped and the set restored, each through the real
// drop handler. The test does only what a user does: it drops files, changes
// disks when asked, and answers the boxes and the destination dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/MainDialog.h"
#include "intake/CopyJob.h"
#include "platform/disk/Drives.h"
#include "platform/disk/Module.h"
#include "platform/window/AppPlatform.h"
#include "services/CopyServices.h"
#include "support/DesktopStart.h"
#include "support/TempDrives.h"
#include "support/TestDrives.h"

namespace {

// A file manager's drop of one local file on the main window.
void DropFile(const QString& hostPath) {
  QWidget* window = static_cast<QWidget*>(g_pMainDialog->m_pPeer);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(hostPath)});
  QDropEvent enter(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier,
                   QEvent::DragEnter);
  QApplication::sendEvent(window, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
}

bool WriteHostFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadHostFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The user: looks at whatever window is up and answers it, changing disks
// when a box asks for one, and drops the start file once the split is done.
class User {
 public:
  explicit User(const QString& root) : m_root(root) {}

  std::vector<std::string> boxes;  // "caption: text", in order
  int dialogs = 0;

  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) return Answer(*box);
    if (auto* dialog = qobject_cast<QDialog*>(modal)) return Choose(*dialog);
    if (modal != nullptr || g_pActiveJob != nullptr) {
      if (std::chrono::steady_clock::now() < m_deadline) return;
      if (modal != nullptr) modal->close();  // a window left up past the deadline
      return;
    }
    if (m_stage == Stage::SplitDone) {
      m_stage = Stage::Restoring;
      SetDriveMedium('A', (m_root + "/disk1").toLocal8Bit().constData());
      DropFile(m_root + "/disk1/QV_START.ZKV");
    } else if (m_stage != Stage::Finished) {
      // Done, or a run that ended without its completion box: the user
      // leaves, and the checks below tell what was missing.
      m_stage = Stage::Finished;
      ChildWithText<QPushButton>(static_cast<QWidget*>(g_pMainDialog->m_pPeer), "Exit")->click();
    }
  }

 private:
  enum class Stage { Splitting, SplitDone, Restoring, RestoreDone, Finished };

  void Answer(QMessageBox& box) {
    std::string text = box.text().toStdString();
    boxes.push_back(box.windowTitle().toStdString() + ": " + text);
    if (text.rfind("Please Insert Empty Disk 2 ", 0) == 0 ||
        text.rfind("Please Insert Disk 2 ", 0) == 0)
      SetDriveMedium('A', (m_root + "/disk2").toLocal8Bit().constData());
    if (box.windowTitle() == "Copy Complete") m_stage = Stage::SplitDone;
    if (box.windowTitle() == "Restore Complete") m_stage = Stage::RestoreDone;
    box.button(QMessageBox::Ok)->click();
  }

  // The destination dialog: the removable drive A: to split onto, the root
  // of C: to restore into.
  void Choose(QDialog& dialog) {
    if (dialog.windowTitle() != "Destination Drive Selection") return;
    QString drive = m_stage == Stage::Splitting ? "A:" : "C:";
    for (QListWidget* list : dialog.findChildren<QListWidget*>()) {
      QList<QListWidgetItem*> items = list->findItems(drive, Qt::MatchExactly);
      if (items.isEmpty()) continue;
      if (list->currentItem() != items.first()) {
        list->setCurrentItem(items.first());
        return;  // the dialog takes the pick on its next turn
      }
    }
    QPushButton* ok = ChildWithText<QPushButton>(&dialog, "OK");
    if (ok != nullptr && ok->isEnabled()) {
      ++dialogs;
      ok->click();
    }
  }

  QString m_root;
  Stage m_stage = Stage::Splitting;
  // Past it, whatever is still up is closed, so that a run that hangs fails.
  std::chrono::steady_clock::time_point m_deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
};

TEST(DesktopRoundTrip, FileSplitOntoTwoDisksAndRestoredUnderTheQtHostIsEqual) {
  qvtest::TempDrives disks;
  const QString r = QString::fromStdString(disks.Root());
  const std::string bytes = qvtest::SeededBytes(30000, 21);
  const QByteArray source(bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_TRUE(WriteHostFile(r + "/c/DATA/SURVEY.DAT", source));
  ASSERT_TRUE(WriteHostFile(r + "/c/QV/QUORVANE.EXE", QByteArray(3000, 'q')));
  QDir().mkpath(r + "/disk1");
  QDir().mkpath(r + "/disk2");
  // Disks of 20000 bytes, so the file spans two of them.
  ASSERT_EQ(disks.SetDriveTable("A=removable:{}/disk1@20000;C=fixed:{}/c"), 1);
  SetModuleFileNameOverride("C:\\QV\\QUORVANE.EXE");

  User user(r);
  // Declared after `user`, whom it calls, so that it goes first.
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] { user.Tick(); });
  int code = RunProgram([&] {
    ticks.start(5);
    DropFile(r + "/c/DATA/SURVEY.DAT");
  });
  ticks.stop();

  EXPECT_EQ(code, 0);
  EXPECT_EQ(user.dialogs, 2);
  ASSERT_EQ(user.boxes.size(), 5u);
  EXPECT_EQ(user.boxes[0], "Disk Info: Please Insert Empty Disk 1 \nin Drive A \n");
  EXPECT_EQ(user.boxes[2].rfind("Copy Complete: ", 0), 0u);
  EXPECT_EQ(user.boxes[3], "Disk Info: Please Insert Disk 2 \nin Drive A \n");
  EXPECT_EQ(user.boxes[4], "Restore Complete: Quorvane Restore Complete..");
  EXPECT_EQ(ReadHostFile(r + "/c/SURVEY.DAT"), source);
  EXPECT_TRUE(QFile::exists(r + "/disk2/QV_00001.ZKV"));
  EXPECT_EQ(g_runState, Idle);
}

}  // namespace
