/*
 * Checks the services a copy run calls on: the free-space probe against drives laid out by each
 * test, and the status line, message boxes and busy timer against a scripted host. The probe tests
 * look at both the return value and the job's free field. The status tests queue the answers a box
 * will need, call the service and compare the host's transcript, which SetUp empties so that it
 * starts with the test's own lines.
 */
#include "services/CopyServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/DiskTest.h"
#include "app/MainDialog.h"
#include "intake/CopyJob.h"
#include "platform/disk/Drives.h"
#include "platform/disk/Module.h"
#include "platform/window/Wnd.h"
#include "support/DiskFaults.h"
#include "support/ScriptedHost.h"

using Lines = std::vector<std::string>;

class ProbeFreeSpaceTest : public DiskTest {};

TEST_F(ProbeFreeSpaceTest, LetterCaseReachesTheSameDrive) {
  MakeFolder("a");
  Drives("A=removable:{}/a@1457664");
  for (char letter : {'a', 'A'}) {
    CCopyJob job;
    job.free = 7;
    EXPECT_EQ(ProbeFreeSpace(job, letter), 1) << letter;
    EXPECT_EQ(job.free, 1457664u) << letter;
  }
}

TEST_F(ProbeFreeSpaceTest, UnqueryableDrivesGiveZero) {
  Drives("A=removable:;C=fixed:/");  // A: is a slot without a medium
  for (char letter : {'a', 'B', 'q', '?'}) {
    CCopyJob job;
    // A nonzero start value shows that a failing probe writes 0 itself instead of leaving the
    // field as it was.
    job.free = 12345;
    EXPECT_EQ(ProbeFreeSpace(job, letter), 0) << letter;
    EXPECT_EQ(job.free, 0u) << letter;
  }
}

TEST_F(ProbeFreeSpaceTest, VirtualDiskLosesEachFileRoundedUpTo512) {
  MakeFolder("a");
  Drives("A=removable:{}/a@1457664");
  CCopyJob job;
  MakeFile("a/one", std::string(1, 'x'));      // 512
  MakeFile("a/two", std::string(513, 'x'));    // 1024
  MakeFile("a/three", std::string(512, 'x'));  // 512
  ASSERT_EQ(ProbeFreeSpace(job, 'A'), 1);
  // The files hold 1026 bytes but cost 512 + 1024 + 512 = 2048, so 1455616 remain.
  EXPECT_EQ(job.free, 1457664u - 2048u);
}

TEST_F(ProbeFreeSpaceTest, MoreThan4GiBFreeIsHeldAt0xFFFFFFFF) {
  if (!MountTmpfs("big", "size=8g")) GTEST_SKIP() << "cannot mount a tmpfs here";
  Drives("D=fixed:{}/big");
  CCopyJob job;
  ASSERT_EQ(ProbeFreeSpace(job, 'd'), 1);
  // 8 GiB is 2^33 bytes; cut to 32 bits that would be 0 and an empty disk would look full.
  EXPECT_EQ(job.free, 0xFFFFFFFFu);
}

// The status line and the progress comparison, as the user sees them.
class StatusTest : public ::testing::Test {
 protected:
  ScriptedHost host{kStatusLineId};
  CMainDialog main;
  void SetUp() override { host.ClearTranscript(); }
};

// ShowProgress compares with the last line kept in `progress`, not with the status line. The third
// call therefore adds nothing although EndOfChunkStep has put another text there, and the fixed
// text stays until the count changes to 2.
TEST_F(StatusTest, EqualProgressIsNotShownAgainEvenAfterAFixedText) {
  ProgressLine progress;
  ShowProgress(&main, progress, 1, 1, 1, 4096, 8192);
  ShowProgress(&main, progress, 1, 1, 1, 8192, 8192);
  EndOfChunkStep(&main);
  ShowProgress(&main, progress, 1, 1, 1, 8192, 8192);  // same text as the last progress line
  ShowProgress(&main, progress, 1, 1, 2, 0, 10);
  EXPECT_EQ(host.Transcript(), (Lines{
                                   "status: Disk: 00001 File: 001 of 001 ( 50)",
                                   "status: Disk: 00001 File: 001 of 001 (100)",
                                   "status: Updating Disk.. Please Wait.",
                                   "focus: main",
                                   "status: Disk: 00001 File: 001 of 002 (  0)",
                               }));
  EXPECT_STREQ(main.statusLine.WindowText().c_str(), "Disk: 00001 File: 001 of 002 (  0)");
}

TEST_F(StatusTest, FixedTextsAreShownEveryTime) {
  ShowStatus(&main, "New Disk..");
  ShowStatus(&main, "New Disk..");
  EXPECT_EQ(host.Transcript(), (Lines{"status: New Disk..", "status: New Disk.."}));
}

TEST_F(StatusTest, BoxKindsAndBeep) {
  // Answers are queued ahead and taken in order, one for each box; the beep takes none.
  host.AnswerOk();
  host.AnswerCancel();
  host.AnswerOk();
  host.AnswerCancel();
  Beep();
  EXPECT_EQ(ShowBox(&main, kNoticeBox, "C1", "notice"), IDOK);
  EXPECT_EQ(ShowBox(&main, kQuestionBox, "C2", "question"), IDCANCEL);
  EXPECT_EQ(ShowBox(&main, kErrorBox, "C3", "error\nline"), IDOK);
  EXPECT_EQ(ShowBox(&main, kWarningBox, "C4", "warning"), IDCANCEL);
  EXPECT_EQ(host.Transcript(), (Lines{
                                   "beep",
                                   "box notice \"C1\": notice -> OK",
                                   "box question \"C2\": question -> Cancel",
                                   "box error \"C3\": error\\nline -> OK",
                                   "box warning \"C4\": warning -> Cancel",
                               }));
  EXPECT_TRUE(host.Failures().empty());
}

TEST_F(StatusTest, BusyTimerRunsBetweenStartAndStop) {
  EXPECT_FALSE(host.TimerRunning(main, kBusyTimerId));
  StartBusyTimer(&main);
  EXPECT_TRUE(host.TimerRunning(main, kBusyTimerId));
  StopBusyTimer(&main);
  EXPECT_FALSE(host.TimerRunning(main, kBusyTimerId));
}
