// The close protocol with the real drop handler at work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MainDialog.h"
#include "intake/CopyJob.h"
#include "platform/disk/Drives.h"
#include "services/CopyServices.h"
#include "support/ScriptedHost.h"
#include "support/TempDrives.h"

namespace {

using Lines = std::vector<std::string>;

TEST(CloseDuringDrop, CloseWhileTheDropHandlersBoxIsOpenDoesNothing) {
  qvtest::TempDrives disks;
  ASSERT_EQ(disks.SetDriveTable("C=fixed:/;E=fixed:{}"), 1);
  disks.Folder("PHOTOS");

  ScriptedHost host{kStatusLineId};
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
  EXPECT_TRUE(disks.Problems().empty());
}

}  // namespace
