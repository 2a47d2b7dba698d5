/*
 * Checks that making a DOS path executable changes the host file's mode, and that a missing file,
 * a folder or an unknown drive returns 0.
 */
#include "platform/disk/DosExec.h"

#include <sys/stat.h>
#include <unistd.h>

#include "support/DiskTest.h"

class DosExecTest : public DiskTest {
 protected:
  // The base goes first: it creates the temporary folder that the next calls build in.
  void SetUp() override {
    DiskTest::SetUp();
    MakeFolder("a");
    Drives("A=removable:{}/a");
  }

  mode_t ModeOf(const std::string& relative) {
    struct stat status;
    EXPECT_EQ(::stat(Host(relative).c_str(), &status), 0);
    return status.st_mode & 07777;
  }
};

TEST_F(DosExecTest, ExecuteWhereverReadIsAllowed) {
  struct Case {
    mode_t before;
    mode_t after;
  };
  // Execute follows read for each class: 0640 becomes 0750, and others stay at 0.
  const Case cases[] = {{0644, 0755}, {0600, 0700}, {0640, 0750}, {0444, 0555}, {0755, 0755}};
  for (const Case& c : cases) {
    ::unlink(Host("a/Quorvane.EXE").c_str());  // the last case's file may be read-only to its owner
    MakeFile("a/Quorvane.EXE", "program", c.before);
    EXPECT_EQ(dos::make_executable("a:\\quorvane.exe"), 1) << std::oct << c.before;
    EXPECT_EQ(ModeOf("a/Quorvane.EXE"), c.after) << std::oct << c.before;
  }
}

TEST_F(DosExecTest, RefusesWhatIsNoFileOnADrive) {
  MakeFolder("a/FOLDER");
  EXPECT_EQ(dos::make_executable("A:\\MISSING.EXE"), 0);
  EXPECT_EQ(dos::make_executable("A:\\FOLDER"), 0);
  EXPECT_EQ(dos::make_executable("Q:\\Quorvane.EXE"), 0);
  EXPECT_EQ(ModeOf("a/FOLDER"), 0755u);
}
