// The folder a restore goes into is the one the user chose, for the whole
// run: another user who may write to a folder above it (a shared folder of
// mode 1777) moves the chosen folder's parent away and puts a link to the
// user's home in its place, while "Warning File Exists" or "Please Insert
// Disk 2" is up. The run goes on in the folder chosen, now under its new
// name, and nothing in the home changes, whether the opens go through
// openat2 or a walk a component at a time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/disk/DiskHook.h"
#include "restore/RestoreRig.h"
#include "support/RefusingOpenat2.h"

using namespace restoretest;

namespace {

const std::string kOwnBytes = "the user's own report, which no restore may touch\n";

class FolderSwapTest : public RigTest {
 protected:
  void SetUp() override {
    rig.SetDriveTable("A=removable:{}/span1;C=fixed:/");
    WriteReportOverTwoDisks(rig);
  }

  // The shared folder, the other user's folder in it with the chosen
  // destination, and the user's home, which holds a report of its own.
  void Lay(const std::string& tag, bool reportThere) {
    shared = rig.PathUnder(tag + "/srv/shared");
    rig.MakeHostFolder(rig.PathUnder(tag + "/srv"), 0755);
    rig.MakeHostFolder(shared, 01777);
    rig.MakeHostFolder(shared + "/bob", 0777);
    rig.MakeHostFolder(shared + "/bob/dest", 0777);
    if (reportThere) rig.WriteHostFile(shared + "/bob/dest/REPORT.DOC", "bob's\n", 0666);
    home = rig.PathUnder(tag + "/home");
    rig.MakeHostFolder(home, 0755);
    rig.MakeHostFolder(home + "/dest", 0755);
    rig.WriteHostFile(home + "/dest/REPORT.DOC", kOwnBytes, 0644);
  }

  // What the other user does: moves its folder away, and puts a link to
  // the user's home at its name.
  void Swap() {
    ASSERT_EQ(::rename((shared + "/bob").c_str(), (shared + "/bob.old").c_str()), 0);
    ASSERT_EQ(::symlink(home.c_str(), (shared + "/bob").c_str()), 0);
  }

  void ExpectRestoredWhereChosen() {
    std::string bytes;
    ASSERT_TRUE(rig.ReadHostFile(home + "/dest/REPORT.DOC", &bytes));
    EXPECT_EQ(bytes, kOwnBytes) << "the restore went through the link";
    struct ::stat st;
    EXPECT_EQ(::lstat((home + "/dest/REPORT.DOC").c_str(), &st), 0);
    EXPECT_TRUE(rig.ReadHostFile(shared + "/bob.old/dest/REPORT.DOC", &bytes));
    EXPECT_EQ(bytes, qvtest::SeededBytes(10, 1) + qvtest::SeededBytes(20, 2));
    const std::vector<std::string>& shown = rig.Transcript();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), kCompletionBox) << rig.Host().TranscriptText();
  }

  std::string shared, home;
};

TEST_F(FolderSwapTest, ChosenFolderHeldThroughTheWarningAndTheDiskPrompt) {
  int row = 0;
  for (bool walk : {false, true}) {
    for (bool atWarning : {true, false}) {
      SCOPED_TRACE(std::string(walk ? "walk" : "openat2") +
                   (atWarning ? ", swapped at the warning" : ", swapped at the disk prompt"));
      RefusingOpenat2 refusing;
      DiskHook* below = walk ? SetDiskHook(&refusing) : nullptr;
      Lay("t" + std::to_string(row++), atWarning);
      rig.PutMedium('A', "span1");
      rig.Host().ClearTranscript();
      ChooseDestination(rig.Host(), "C:", Components(shared + "/bob/dest"));
      if (atWarning) rig.Host().AnswerOk().Then([&] { Swap(); });  // Warning File Exists
      rig.Host().AnswerOk().Then([&] {                             // Please Insert Disk 2
        rig.PutMedium('A', "span2");
        if (!atWarning) Swap();
      });
      rig.Host().AnswerOk();  // completion
      rig.Drop({"A:\\QV_START.ZKV"});
      ExpectRestoredWhereChosen();
      if (walk) SetDiskHook(below);
    }
  }
}

}  // namespace
