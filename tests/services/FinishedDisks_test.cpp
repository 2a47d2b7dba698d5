// Which disks the engines let go, and when: a disk the run has finished with
// goes away when the next disk is first asked for and when the split is
// complete, never at the prompts that repeat, and never while the run still
// reads or writes on that drive. The transcript stays as it was: the
// stand-in of the media service only keeps what it was asked.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "restore/RestoreRig.h"
#include "services/MediumServices.h"
#include "support/MediaStandIn.h"

using namespace restoretest;

namespace {

constexpr std::uint64_t kDiskBytes = 20000;

class FinishedDisksTest : public RigTest {
 protected:
  void SetUp() override {
    rig.MakeFile("C:\\QV\\QUORVANE.EXE", qvtest::SeededBytes(1000, 99));
    rig.SetProgramPath("C:\\QV\\QUORVANE.EXE");
  }

  // The folders let go so far, as rig folder names.
  std::vector<std::string> Released() {
    std::vector<std::string> names;
    for (const std::string& folder : qvtest::ReleasedMedia()) {
      std::string name = folder.substr(folder.rfind('/') + 1);
      names.push_back(name);
    }
    return names;
  }

  // An answer OK that notes, when it is given, which disks had gone by then
  // under `label`, then runs `then`.
  void OkNoting(const std::string& label, std::function<void()> then = {}) {
    rig.Host().AnswerOk().Then([this, label, then] {
      seen.push_back(label + ":");
      for (const std::string& name : Released()) seen.back() += " " + name;
      if (then) then();
    });
  }

  std::vector<std::string> seen;
};

// Three disks of 20000 bytes, the third too full at first: disk N-1 goes at
// the first "Please Insert Empty Disk N", nothing more at "Too LITTLE
// space", the last disk at "Copy Complete".
TEST_F(FinishedDisksTest, SplitLetsEachDiskGoWhenTheNextIsAskedFor) {
  rig.AddDrive('A', "removable", "disk1", kDiskBytes);
  rig.MakeFile("C:\\DATA\\SURVEY.DAT", qvtest::SeededBytes(40000, 3));
  rig.MakeFile("@disk3\\FILL.DAT", qvtest::SeededBytes(kDiskBytes - 1000, 4));
  ChooseDestination(rig.Host(), "A:");
  OkNoting("disk 1");
  OkNoting("disk 2", [&] { rig.PutMedium('A', "disk2"); });
  OkNoting("disk 3", [&] { rig.PutMedium('A', "disk3"); });
  OkNoting("too little", [&] { std::remove((rig.Folder("disk3") + "/FILL.DAT").c_str()); });
  OkNoting("complete");
  rig.Drop({"C:\\DATA\\SURVEY.DAT"});

  ASSERT_EQ(rig.Host().PendingAnswers(), 0u) << rig.Host().TranscriptText();
  EXPECT_NE(rig.Host().TranscriptText().find("Too LITTLE space on Disk 3"), std::string::npos)
      << rig.Host().TranscriptText();
  EXPECT_EQ(seen, Lines({"disk 1:", "disk 2: disk1", "disk 3: disk1 disk2",
                         "too little: disk1 disk2", "complete: disk1 disk2 disk3"}));
}

// A split whose file lies on the drive it writes to keeps reading it there:
// the disk stays.
TEST_F(FinishedDisksTest, SplitKeepsTheDiskItReadsFrom) {
  rig.AddDrive('A', "removable", "disk1");
  rig.MakeFile("A:\\SURVEY.DAT", qvtest::SeededBytes(3000, 5));
  ChooseDestination(rig.Host(), "A:");
  rig.Host().AnswerOk();  // disk 1
  OkNoting("complete");
  rig.Drop({"A:\\SURVEY.DAT"});
  EXPECT_EQ(seen, Lines({"complete:"}));
}

// A disk 1 without room for the program's copy goes at "Need More Space",
// where the user takes it out.
TEST_F(FinishedDisksTest, SplitLetsTheDiskTooSmallGoAtNeedMoreSpace) {
  rig.AddDrive('A', "removable", "disk1", kDiskBytes);
  rig.MakeFile("@disk1\\FILL.DAT", qvtest::SeededBytes(14500, 4));  // 5152 bytes free
  rig.MakeFile("C:\\DATA\\SURVEY.DAT", qvtest::SeededBytes(3000, 5));
  ChooseDestination(rig.Host(), "A:");
  OkNoting("disk 1");
  OkNoting("need more space", [&] { rig.PutMedium('A', "disk2"); });
  OkNoting("complete");
  rig.Drop({"C:\\DATA\\SURVEY.DAT"});

  ASSERT_EQ(rig.Host().PendingAnswers(), 0u) << rig.Host().TranscriptText();
  EXPECT_NE(rig.Host().TranscriptText().find("Need More Space"), std::string::npos)
      << rig.Host().TranscriptText();
  EXPECT_EQ(seen, Lines({"disk 1:", "need more space: disk1", "complete: disk1 disk2"}));
}

class FinishedRestoreTest : public FinishedDisksTest {
 protected:
  // A three-disk set of SURVEY.DAT in rig folders disk1 to disk3, disk 1 in
  // A: again; nothing let go yet.
  void MakeSet() {
    rig.AddDrive('A', "removable", "disk1", kDiskBytes);
    rig.MakeFile("C:\\DATA\\SURVEY.DAT", qvtest::SeededBytes(40000, 3));
    ChooseDestination(rig.Host(), "A:");
    rig.Host().AnswerOk();
    rig.Host().AnswerOk().Then([&] { rig.PutMedium('A', "disk2"); });
    rig.Host().AnswerOk().Then([&] { rig.PutMedium('A', "disk3"); });
    rig.Host().AnswerOk();  // Copy Complete
    rig.Drop({"C:\\DATA\\SURVEY.DAT"});
    ASSERT_EQ(rig.Host().PendingAnswers(), 0u) << rig.Host().TranscriptText();
    rig.Host().ClearTranscript();
    rig.PutMedium('A', "disk1");
    qvtest::ForgetReleasedMedia();
  }
};

// Disk N-1 goes at "Please Insert Disk N"; not at the "Could Not Open"
// prompt that follows when the wrong disk is in; the last disk at "Quorvane
// Restore Complete..".
TEST_F(FinishedRestoreTest, RestoreLetsEachDiskGoWhenTheNextIsAskedFor) {
  MakeSet();
  rig.MakeFolder("C:\\BACK");
  ChooseDestination(rig.Host(), "C:", {"BACK"});
  OkNoting("disk 2");  // the wrong disk stays in
  OkNoting("could not open", [&] { rig.PutMedium('A', "disk2"); });
  OkNoting("disk 3", [&] { rig.PutMedium('A', "disk3"); });
  OkNoting("complete");
  rig.Drop({"A:\\QV_START.ZKV"});

  ASSERT_EQ(rig.Host().PendingAnswers(), 0u) << rig.Host().TranscriptText();
  EXPECT_NE(rig.Host().TranscriptText().find("Could Not Open file"), std::string::npos)
      << rig.Host().TranscriptText();
  EXPECT_EQ(seen, Lines({"disk 2: disk1", "could not open: disk1", "disk 3: disk1 disk2",
                         "complete: disk1 disk2 disk3"}));
  std::string restored;
  rig.ReadFile("C:\\BACK\\SURVEY.DAT", &restored);
  EXPECT_TRUE(restored == qvtest::SeededBytes(40000, 3));
}

// A restore writing into a folder on the drive it reads from keeps that
// drive's disk (the destination dialog offers no such drive today, so the
// services are asked directly).
TEST_F(FinishedDisksTest, RestoreKeepsTheDriveItWritesTo) {
  rig.AddDrive('A', "removable", "disk1");
  rig.AddDrive('B', "removable", "disk2");
  ReleaseFinishedDisk('A', "a:\\BACK\\*.*");
  EXPECT_EQ(Released(), Lines({}));
  ReleaseFinishedDisk('a', "B:\\BACK\\*.*");
  EXPECT_EQ(Released(), Lines({"disk1"}));
}

}  // namespace
