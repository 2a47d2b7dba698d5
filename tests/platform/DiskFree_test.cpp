#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <string>

#include "platform/disk/Dos.h"
#include "platform/types/UserWaits.h"
#include "support/DiskTest.h"
#include "support/TestDrives.h"

using DiskFreeTest = DiskTest;

TEST_F(DiskFreeTest, VirtualFloppyLosesEachFileRoundedTo512) {
  MakeFolder("a");
  Drives("A=removable:{}/a@1457664");
  DWORD free = 0;
  ASSERT_EQ(dos::getdiskfree(1, &free), 1);
  EXPECT_EQ(free, 1457664u);

  MakeFile("a/ONE.DAT", "1");  // 1 byte takes 512
  ASSERT_EQ(dos::getdiskfree(1, &free), 1);
  EXPECT_EQ(free, 1457664u - 512);
  MakeFile("a/TWO.DAT", std::string(513, '2'));  // takes 1024
  MakeFile("a/THREE.DAT", std::string(1024, '3'));
  MakeFile("a/EMPTY.DAT", "");
  ASSERT_EQ(dos::getdiskfree(1, &free), 1);
  // The empty file takes nothing, so 1457664 - 2560 leaves 1455104.
  EXPECT_EQ(free, 1457664u - 512 - 1024 - 1024);

  // Only the root's files count, and written bytes count at once.
  MakeFolder("a/SUB");
  MakeFile("a/SUB/INNER.DAT", std::string(4096, 'i'));
  dos::FILE* f = dos::fopen("A:\\FOUR.DAT", "w+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(dos::fwrite("four", 1, 4, f), 4u);
  ASSERT_EQ(dos::getdiskfree(1, &free), 1);
  // SUB and its 4096 bytes cost nothing; the four bytes take 512 though the file is still open.
  EXPECT_EQ(free, 1457664u - 512 - 1024 - 1024 - 512);
  dos::fclose(f);
}

TEST_F(DiskFreeTest, LargeFilesystemIsHeldAtFourGiB) {
  std::string root;
  if (MountTmpfs("big", "size=8g")) {
    root = Host("big");
  } else {
    struct statvfs fs;
    // Widened before multiplying, so the product cannot wrap in 32 bits.
    if (::statvfs("/", &fs) != 0 ||
        static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize <= 0xFFFFFFFFull)
      GTEST_SKIP() << "no filesystem with more than 4 GiB free";
    root = "/";
  }
  ASSERT_EQ(SetDriveOverride(("D=fixed:" + root).c_str()), 1);
  DWORD free = 0;
  ASSERT_EQ(dos::getdiskfree(4, &free), 1);
  EXPECT_EQ(free, 0xFFFFFFFFu);
}

TEST_F(DiskFreeTest, DrivesThatCannotBeQueriedFail) {
  MakeFolder("c");
  Drives("A=removable:;C=fixed:{}/c;D=fixed:{}/gone");
  struct Case {
    unsigned drive;
    const char* why;
  };
  const Case cases[] = {
      {1, "no medium"},       {2, "empty removable slot of the host table"},
      {4, "root missing"},    {5, "no drive"},
      {0, "no drive number"}, {27, "beyond Z:"},
  };
  for (const Case& c : cases) {
    DWORD free = 12345;
    EXPECT_EQ(dos::getdiskfree(c.drive, &free), 0) << c.why;
  }
  DWORD free = 0;
  // C: comes from the same table, so the zeros above are due to the drives, not to a rejected
  // table.
  EXPECT_EQ(dos::getdiskfree(3, &free), 1);
}

// A: given another folder at the same place whose last change falls in the
// same clock tick as the first one's (here: the very same time): the new
// folder is another disk, told by its identity, not by its time.
TEST_F(DiskFreeTest, AnotherFolderInTheSamePlaceIsAnotherVirtualDisk) {
  MakeFolder("a");
  Drives("A=removable:{}/a@1457664");
  MakeFile("a/BIG.DAT", std::string(1000000, 'b'));
  DWORD free = 0;
  ASSERT_EQ(dos::getdiskfree(1, &free), 1);
  EXPECT_EQ(free, 1457664u - 1000448);
  struct ::stat first;
  ASSERT_EQ(::stat(Host("a").c_str(), &first), 0);
  NotifyUserWaits();  // the swap comes while a box is up
  ASSERT_EQ(::rename(Host("a").c_str(), Host("a.old").c_str()), 0);
  MakeFolder("a");
  const struct ::timespec times[2] = {first.st_atim, first.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, Host("a").c_str(), times, 0), 0);
  ASSERT_EQ(dos::getdiskfree(1, &free), 1);
  EXPECT_EQ(free, 1457664u) << "the folder taken away still counts";
}
