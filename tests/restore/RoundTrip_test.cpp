// Sets written by the split engine and restored again, under the scripted
// host: the restored files equal their sources byte for byte, and the restore
// shows what the user should see.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "restore/RestoreRig.h"

using namespace restoretest;

namespace {

class RoundTripTest : public RigTest {
 protected:
  void SetUp() override {
    rig.MakeFile("C:\\QV\\QUORVANE.EXE", qvtest::SeededBytes(1000, 99));
    rig.SetProgramPath("C:\\QV\\QUORVANE.EXE");
  }

  // Splits the files onto the disk in A:, answering the split's dialog and
  // its first disk prompt; `extra` answers what comes after (more disks).
  void Split(const std::vector<std::string>& paths, const std::function<void()>& more = {}) {
    ChooseDestination(rig.Host(), "A:");
    rig.Host().AnswerOk();  // disk 1
    if (more) more();
    rig.Host().AnswerOk();  // "Copy Complete"
    rig.Drop(paths);
    ASSERT_EQ(rig.Host().PendingAnswers(), 0u);
    ASSERT_EQ(g_runState, Idle);
    rig.Host().ClearTranscript();
  }

  std::string Bytes(const std::string& dosPath) {
    std::string bytes = "<missing>";
    rig.ReadFile(dosPath, &bytes);
    return bytes;
  }
};

TEST_F(RoundTripTest, TwoSmallFilesRestoreToTheRootWithOneDialog) {
  rig.AddDrive('A', "removable", "disk1");
  rig.MakeFile("C:\\DATA\\REPORT.DOC", qvtest::SeededBytes(10, 1));
  rig.MakeFile("C:\\DATA\\LETTER.TXT", qvtest::SeededBytes(20, 2));
  Split({"C:\\DATA\\REPORT.DOC", "C:\\DATA\\LETTER.TXT"});

  ChooseDestination(rig.Host(), "C:");
  rig.Host().AnswerOk();
  rig.Drop({"A:\\QV_START.ZKV"});

  EXPECT_EQ(
      From(rig.Transcript(), "beep"),
      Lines({"beep", kDestinationDialog, "status: Disk: 00001 File: 001 of 002 ( 91)",
             "status: Updating Disk.. Please Wait.", "focus: main",
             "status: Disk: 00001 File: 002 of 002 ( 95)", "status: Updating Disk.. Please Wait.",
             "focus: main", "beep", "status: Complete..", kCompletionBox}));
  EXPECT_EQ(Bytes("C:\\REPORT.DOC"), qvtest::SeededBytes(10, 1));
  EXPECT_EQ(Bytes("C:\\LETTER.TXT"), qvtest::SeededBytes(20, 2));
  EXPECT_EQ(g_runState, Idle);
}

// Three disks of 20000 bytes: the program copy and the start of the file on
// the first, the rest spread over two more.
TEST_F(RoundTripTest, FileSpanningThreeDisksIsRestoredByteForByte) {
  rig.AddDrive('A', "removable", "disk1", 20000);
  const std::string source = qvtest::SeededBytes(40000, 3);
  rig.MakeFile("C:\\DATA\\SURVEY.DAT", source);
  Split({"C:\\DATA\\SURVEY.DAT"}, [&] {
    rig.Host().AnswerOk().Then([&] { rig.PutMedium('A', "disk2"); });
    rig.Host().AnswerOk().Then([&] { rig.PutMedium('A', "disk3"); });
  });
  // The layout this test means: one chunk per disk.
  ASSERT_TRUE(rig.Exists("A:\\QV_00002.ZKV"));
  ASSERT_FALSE(rig.Exists("A:\\QV_00001.ZKV"));

  rig.PutMedium('A', "disk1");
  rig.MakeFolder("C:\\BACK");
  ChooseDestination(rig.Host(), "C:", {"BACK"});
  rig.Host().AnswerOk().Then([&] { rig.PutMedium('A', "disk2"); });
  rig.Host().AnswerOk().Then([&] { rig.PutMedium('A', "disk3"); });
  rig.Host().AnswerOk();
  rig.Drop({"A:\\QV_START.ZKV"});

  const std::vector<std::string>& t = rig.Transcript();
  EXPECT_TRUE(InOrder(
      t, {kDestinationDialog, "status: Updating Disk.. Please Wait.", "beep", "status: Next Disk..",
          "box question \"Disk Info\": Please Insert Disk 2 \\nin Drive A \\n -> OK",
          "status: Updating Disk.. Please Wait.", "beep", "status: Next Disk..",
          "box question \"Disk Info\": Please Insert Disk 3 \\nin Drive A \\n -> OK",
          "status: Updating Disk.. Please Wait.", "beep", "status: Complete..", kCompletionBox}))
      << rig.Host().TranscriptText();
  // The later chunks continue the same file: no second dialog, no warning.
  EXPECT_EQ(CountLines(t, kDestinationDialog), 1);
  EXPECT_EQ(rig.Host().TranscriptText().find("Warning File Exists"), std::string::npos);
  EXPECT_EQ(Bytes("C:\\BACK\\SURVEY.DAT"), source);
  EXPECT_EQ(g_runState, Idle);
}

// One file on one disk: its one progress line shows the percentage once,
// even where a whole block is followed by a read of nothing.
struct OneFileCase {
  const char* name;
  const char* path;
  std::uint64_t size;
  const char* progress;
};

class OneFileRoundTrip : public RoundTripTest, public ::testing::WithParamInterface<OneFileCase> {};

TEST_P(OneFileRoundTrip, IsRestoredByteForByteWithOneProgressLine) {
  const OneFileCase& c = GetParam();
  rig.AddDrive('A', "removable", "disk1");
  const std::string source = qvtest::SeededBytes(c.size, 4);
  rig.MakeFile(std::string("C:\\DATA\\") + c.path, source);
  Split({std::string("C:\\DATA\\") + c.path});

  ChooseDestination(rig.Host(), "C:");
  rig.Host().AnswerOk();
  rig.Drop({"A:\\QV_START.ZKV"});

  EXPECT_EQ(From(rig.Transcript(), "beep"),
            Lines({"beep", kDestinationDialog,
                   std::string("status: Disk: 00001 File: 001 of 001 (") + c.progress + ")",
                   "status: Updating Disk.. Please Wait.", "focus: main", "beep",
                   "status: Complete..", kCompletionBox}));
  EXPECT_TRUE(rig.Exists(std::string("C:\\") + c.path));
  EXPECT_EQ(Bytes(std::string("C:\\") + c.path), source);
}

INSTANTIATE_TEST_SUITE_P(RoundTrip, OneFileRoundTrip,
                         ::testing::Values(OneFileCase{"EmptyFile", "EMPTY.DAT", 0, "  0"},
                                           OneFileCase{"OneBlock", "BLOCK.DAT", 4096, "100"}),
                         [](const ::testing::TestParamInfo<OneFileCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
