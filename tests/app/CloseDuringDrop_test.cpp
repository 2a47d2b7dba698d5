// The close protocol with the real drop handler at work.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "app/MainDialog.h"
#include "intake/CopyJob.h"
#include "platform/Drives.h"
#include "platform/ScriptedHost.h"
#include "services/CopyServices.h"

namespace {

using Lines = std::vector<std::string>;

TEST(CloseDuringDrop, CloseWhileTheDropHandlersBoxIsOpenDoesNothing) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ASSERT_EQ(SetDriveOverride(("C=fixed:/;E=fixed:" + folder.path().toStdString()).c_str()), 1);
  ASSERT_TRUE(QDir(folder.path()).mkdir("PHOTOS"));
  g_runState = Idle;
  g_pActiveJob = nullptr;

  ScriptedHost host;
  g_pMainDialog = new CMainDialog;
  CMainDialog* main = g_pMainDialog;
  // A folder cannot be opened: the handler explains in a box, during which
  // the user closes the main window.
  host.AnswerOk().Then([main] { main->PostMessage(WM_CLOSE); });
  host.DropFiles(*main, {"E:\\PHOTOS"});
  host.RunPostedMessages();

  ASSERT_EQ(host.Transcript().size(), 2u);
  EXPECT_EQ(host.Transcript()[0].rfind("box notice \"Somethings Stopping Quorvane\"", 0), 0u);
  EXPECT_EQ(host.Transcript()[1], "post: cancel");
  EXPECT_FALSE(host.QuitTaken());
  EXPECT_EQ(g_pMainDialog, main);
  EXPECT_EQ(g_pActiveJob, nullptr);

  // Once the drop is handled, Exit ends the program.
  EXPECT_TRUE(host.Click(*main, IDCANCEL));
  host.RunPostedMessages();
  EXPECT_TRUE(host.QuitTaken());
  EXPECT_EQ(host.ExitCode(), 0);
  EXPECT_EQ(g_pMainDialog, nullptr);
  EXPECT_TRUE(host.Failures().empty());
  SetDriveOverride(nullptr);
}

}  // namespace
