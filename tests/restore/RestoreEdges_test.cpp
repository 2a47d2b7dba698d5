// What the scenario files cannot script: the user moving a file away while
// the overwrite warning is up, and the disk taken out between the drop and
// the engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "intake/DropHandler.h"
#include "restore/RestoreBench.h"

using namespace restoretest;

namespace {

class RestoreEdgeTest : public BenchTest {
 protected:
  void TearDown() override {
    g_pfnRestoreEngine = nullptr;
    BenchTest::TearDown();
  }

  void OneFileSet() {
    bench.AddDrive('A', "removable", "disk1");
    ChunkSpec c;
    c.sourcePath = "C:\\DATA\\REPORT.DOC";
    c.fileSize = 10;
    c.data = qvtest::SeededBytes(10, 1);
    WriteChunk(bench, "disk1", "QV_START.ZKV", c);
  }
};

TEST_F(RestoreEdgeTest, FileMovedAwayBeforeOkIsNotDeletedAndTheDestinationIsCreatedAnew) {
  OneFileSet();
  bench.MakeFile("C:\\REPORT.DOC", "the user's own report");
  ChooseDestination(bench.Host(), "C:");
  bench.Host().AnswerOk().Then([&] {
    ASSERT_EQ(std::rename(bench.HostPath("C:\\REPORT.DOC").c_str(),
                          (bench.Folder("c") + "/MOVED.DOC").c_str()),
              0);
  });
  bench.Host().AnswerOk();

  bench.Drop({"A:\\QV_START.ZKV"});

  EXPECT_EQ(bench.Transcript().back(), kCompletionBox) << bench.Host().TranscriptText();
  std::string bytes;
  EXPECT_EQ(bench.ReadFile("C:\\MOVED.DOC", &bytes), 1);
  EXPECT_EQ(bytes, "the user's own report");
  EXPECT_EQ(bench.ReadFile("C:\\REPORT.DOC", &bytes), 1);
  EXPECT_EQ(bytes, qvtest::SeededBytes(10, 1));
}

qvtest::Bench* g_bench = nullptr;

TEST_F(RestoreEdgeTest, FirstChunkGoneAfterTheDropGivesTheNoticeForTheDroppedPathAndDiskOne) {
  OneFileSet();
  g_bench = &bench;
  // The disk leaves the drive after the drop was classified, just before the
  // engine opens the start file.
  g_pfnRestoreEngine = [](CCopyJob& job, CWnd* mainWindow) {
    g_bench->PutMedium('A', "");
    job.RestoreFromDisks(mainWindow);
  };
  bench.Host().AnswerOk().Then([&] { bench.PutMedium('A', "disk1"); });
  ChooseDestination(bench.Host(), "C:");
  bench.Host().AnswerOk();

  bench.Drop({"A:\\QV_START.ZKV"});

  EXPECT_EQ(bench.Transcript(),
            Lines({"beep",
                   "box question \"Disk Info\": Could Not Open file A:\\QV_START.ZKV \\non Disk 1 "
                   "\\nin Drive A \\n\\nFix it and CONTINUE.. -> OK",
                   "beep", kDestinationDialog, "status: Disk: 00001 File: 001 of 001 ( 91)",
                   "status: Updating Disk.. Please Wait.", "focus: main", "beep",
                   "status: Complete..", kCompletionBox}));
  EXPECT_EQ(g_runState, Idle);
}

}  // namespace
