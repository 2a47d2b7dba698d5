// What the scenario files cannot script: the user moving a file away while
// the overwrite warning is up, and the disk taken out between the drop and
// the engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "intake/DropHandler.h"
#include "restore/RestoreRig.h"

using namespace restoretest;

namespace {

class RestoreEdgeTest : public RigTest {
 protected:
  void OneFileSet() {
    rig.AddDrive('A', "removable", "disk1");
    ChunkSpec c;
    c.sourcePath = "C:\\DATA\\REPORT.DOC";
    c.fileSize = 10;
    c.data = qvtest::SeededBytes(10, 1);
    WriteChunk(rig, "disk1", "QV_START.ZKV", c);
  }
};

TEST_F(RestoreEdgeTest, FileMovedAwayBeforeOkIsNotDeletedAndTheDestinationIsCreatedAnew) {
  OneFileSet();
  rig.MakeFile("C:\\REPORT.DOC", "the user's own report");
  ChooseDestination(rig.Host(), "C:");
  rig.Host().AnswerOk().Then([&] {
    ASSERT_EQ(std::rename(rig.HostPath("C:\\REPORT.DOC").c_str(),
                          (rig.Folder("c") + "/MOVED.DOC").c_str()),
              0);
  });
  rig.Host().AnswerOk();

  rig.Drop({"A:\\QV_START.ZKV"});

  EXPECT_EQ(rig.Transcript().back(), kCompletionBox) << rig.Host().TranscriptText();
  std::string bytes;
  EXPECT_EQ(rig.ReadFile("C:\\MOVED.DOC", &bytes), 1);
  EXPECT_EQ(bytes, "the user's own report");
  EXPECT_EQ(rig.ReadFile("C:\\REPORT.DOC", &bytes), 1);
  EXPECT_EQ(bytes, qvtest::SeededBytes(10, 1));
}

qvtest::Rig* g_rig = nullptr;

TEST_F(RestoreEdgeTest, FirstChunkGoneAfterTheDropGivesTheNoticeForTheDroppedPathAndDiskOne) {
  OneFileSet();
  g_rig = &rig;
  // The disk leaves the drive after the drop was classified, just before the
  // engine opens the start file.
  g_pfnRestoreEngine = [](CCopyJob& job, CWnd* mainWindow) {
    g_rig->PutMedium('A', "");
    job.RestoreFromDisks(mainWindow);
  };
  rig.Host().AnswerOk().Then([&] { rig.PutMedium('A', "disk1"); });
  ChooseDestination(rig.Host(), "C:");
  rig.Host().AnswerOk();

  rig.Drop({"A:\\QV_START.ZKV"});

  EXPECT_EQ(rig.Transcript(),
            Lines({"beep",
                   "box question \"Disk Info\": Could Not Open file A:\\QV_START.ZKV \\non Disk 1 "
                   "\\nin Drive A \\n\\nFix it and CONTINUE.. -> OK",
                   "beep", kDestinationDialog, "status: Disk: 00001 File: 001 of 001 ( 91)",
                   "status: Updating Disk.. Please Wait.", "focus: main", "beep",
                   "status: Complete..", kCompletionBox}));
  EXPECT_EQ(g_runState, Idle);
}

}  // namespace
