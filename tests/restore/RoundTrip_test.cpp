// Sets written by the split engine and restored again, under the scripted
// host: the restored files equal their sources byte for byte, and the restore
// shows what the user should see.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "restore/RestoreBench.h"

using namespace restoretest;

namespace {

class RoundTripTest : public BenchTest {
 protected:
  void SetUp() override {
    bench.MakeFile("C:\\QV\\QUORVANE.EXE", qvtest::SeededBytes(1000, 99));
    bench.SetProgramPath("C:\\QV\\QUORVANE.EXE");
  }

  // Splits the files onto the disk in A:, answering the split's dialog and
  // its first disk prompt; `extra` answers what comes after (more disks).
  void Split(const std::vector<std::string>& paths, const std::function<void()>& more = {}) {
    ChooseDestination(bench.Host(), "A:");
    bench.Host().AnswerOk();  // disk 1
    if (more) more();
    bench.Host().AnswerOk();  // "Copy Complete"
    bench.Drop(paths);
    ASSERT_EQ(bench.Host().PendingAnswers(), 0u);
    ASSERT_EQ(g_runState, Idle);
    bench.Host().ClearTranscript();
  }

  std::string Bytes(const std::string& dosPath) {
    std::string bytes = "<missing>";
    bench.ReadFile(dosPath, &bytes);
    return bytes;
  }
};

TEST_F(RoundTripTest, TwoSmallFilesRestoreToTheRootWithOneDialog) {
  bench.AddDrive('A', "removable", "disk1");
  bench.MakeFile("C:\\DATA\\REPORT.DOC", qvtest::SeededBytes(10, 1));
  bench.MakeFile("C:\\DATA\\LETTER.TXT", qvtest::SeededBytes(20, 2));
  Split({"C:\\DATA\\REPORT.DOC", "C:\\DATA\\LETTER.TXT"});

  ChooseDestination(bench.Host(), "C:");
  bench.Host().AnswerOk();
  bench.Drop({"A:\\QV_START.ZKV"});

  EXPECT_EQ(From(bench.Transcript(), "beep"),
            Lines({"beep", kDestinationDialog,
                   "status: Disk: 00001 File: 001 of 002 ( 91)",
                   "status: Updating Disk.. Please Wait.", "focus: main",
                   "status: Disk: 00001 File: 002 of 002 ( 95)",
                   "status: Updating Disk.. Please Wait.", "focus: main", "beep",
                   "status: Complete..", kCompletionBox}));
  EXPECT_EQ(Bytes("C:\\REPORT.DOC"), qvtest::SeededBytes(10, 1));
  EXPECT_EQ(Bytes("C:\\LETTER.TXT"), qvtest::SeededBytes(20, 2));
  EXPECT_EQ(g_runState, Idle);
}

// Three disks of 20000 bytes: the program copy and the start of the file on
// the first, the rest spread over two more.
TEST_F(RoundTripTest, FileSpanningThreeDisksIsRestoredByteForByte) {
  bench.AddDrive('A', "removable", "disk1", 20000);
  const std::string source = qvtest::SeededBytes(40000, 3);
  bench.MakeFile("C:\\DATA\\SURVEY.DAT", source);
  Split({"C:\\DATA\\SURVEY.DAT"}, [&] {
    bench.Host().AnswerOk().Then([&] { bench.PutMedium('A', "disk2"); });
    bench.Host().AnswerOk().Then([&] { bench.PutMedium('A', "disk3"); });
  });
  // The layout this test means: one chunk per disk.
  ASSERT_TRUE(bench.Exists("A:\\QV_00002.ZKV"));
  ASSERT_FALSE(bench.Exists("A:\\QV_00001.ZKV"));

  bench.PutMedium('A', "disk1");
  bench.MakeFolder("C:\\BACK");
  ChooseDestination(bench.Host(), "C:", {"BACK"});
  bench.Host().AnswerOk().Then([&] { bench.PutMedium('A', "disk2"); });
  bench.Host().AnswerOk().Then([&] { bench.PutMedium('A', "disk3"); });
  bench.Host().AnswerOk();
  bench.Drop({"A:\\QV_START.ZKV"});

  const std::vector<std::string>& t = bench.Transcript();
  EXPECT_TRUE(InOrder(t, {kDestinationDialog, "status: Updating Disk.. Please Wait.", "beep",
                          "status: Next Disk..",
                          "box question \"Disk Info\": Please Insert Disk 2 \\nin Drive A \\n -> OK",
                          "status: Updating Disk.. Please Wait.", "beep", "status: Next Disk..",
                          "box question \"Disk Info\": Please Insert Disk 3 \\nin Drive A \\n -> OK",
                          "status: Updating Disk.. Please Wait.", "beep", "status: Complete..",
                          kCompletionBox}))
      << bench.Host().TranscriptText();
  // The later chunks continue the same file: no second dialog, no warning.
  EXPECT_EQ(CountLines(t, kDestinationDialog), 1);
  EXPECT_EQ(bench.Host().TranscriptText().find("Warning File Exists"), std::string::npos);
  EXPECT_EQ(Bytes("C:\\BACK\\SURVEY.DAT"), source);
  EXPECT_EQ(g_runState, Idle);
}

TEST_F(RoundTripTest, EmptyFileIsRestoredEmpty) {
  bench.AddDrive('A', "removable", "disk1");
  bench.MakeFile("C:\\DATA\\EMPTY.DAT", "");
  Split({"C:\\DATA\\EMPTY.DAT"});

  ChooseDestination(bench.Host(), "C:");
  bench.Host().AnswerOk();
  bench.Drop({"A:\\QV_START.ZKV"});

  EXPECT_EQ(From(bench.Transcript(), "beep"),
            Lines({"beep", kDestinationDialog, "status: Disk: 00001 File: 001 of 001 (  0)",
                   "status: Updating Disk.. Please Wait.", "focus: main", "beep",
                   "status: Complete..", kCompletionBox}));
  EXPECT_TRUE(bench.Exists("C:\\EMPTY.DAT"));
  EXPECT_EQ(Bytes("C:\\EMPTY.DAT"), "");
}

// A whole block, then a read of nothing: the second line equals the first and
// is not shown again.
TEST_F(RoundTripTest, FileOfOneBlockShowsItsHundredPercentOnce) {
  bench.AddDrive('A', "removable", "disk1");
  const std::string source = qvtest::SeededBytes(4096, 4);
  bench.MakeFile("C:\\DATA\\BLOCK.DAT", source);
  Split({"C:\\DATA\\BLOCK.DAT"});

  ChooseDestination(bench.Host(), "C:");
  bench.Host().AnswerOk();
  bench.Drop({"A:\\QV_START.ZKV"});

  EXPECT_EQ(From(bench.Transcript(), "beep"),
            Lines({"beep", kDestinationDialog, "status: Disk: 00001 File: 001 of 001 (100)",
                   "status: Updating Disk.. Please Wait.", "focus: main", "beep",
                   "status: Complete..", kCompletionBox}));
  EXPECT_EQ(Bytes("C:\\BLOCK.DAT"), source);
}

}  // namespace
