#include "support/DiskFaults.h"

#include <dirent.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/disk/Dos.h"
#include "platform/disk/Drives.h"
#include "support/DiskTest.h"
#include "support/TestDrives.h"

class DiskFaultsTest : public DiskTest {
 protected:
  void SetUp() override {
    DiskTest::SetUp();
    MakeFolder("a");
    MakeFolder("a/SUB");
    MakeFolder("b");
    MakeFolder("disk2");
    Drives("A=removable:{}/a;B=removable:{}/b;C=fixed:{}/a");
  }

  DWORD Free(unsigned drive) {
    DWORD free = 0;
    EXPECT_EQ(dos::getdiskfree(drive, &free), 1);
    return free;
  }
};

// Each step writes `bytes` to a file (opened once, appended to) and expects
// the count placed.
struct WriteStep {
  const char* path;
  std::size_t bytes;
  std::size_t placed;
};

struct WriteFaultCase {
  const char* name;
  const char* where;  // the fault's path; {} is the test folder
  std::uint64_t after;
  int kind;
  std::vector<WriteStep> steps;
  bool aFull;  // A: reads 0 free afterwards
};

TEST_F(DiskFaultsTest, WritesAreRefusedOnceTheirBytesReachTheLimit) {
  const WriteFaultCase cases[] = {
      {"folder, no room: shared by its files",
       "A:\\",
       1000,
       kWriteFaultNoRoom,
       {{"A:\\ONE.DAT", 600, 600},
        {"A:\\TWO.DAT", 600, 400},
        {"A:\\ONE.DAT", 10, 0},
        {"A:\\SUB\\IN.DAT", 10, 10},  // not directly in the folder
        {"B:\\OTHER.DAT", 10, 10}},
       true},
      {"folder, failing medium",
       "A:\\",
       1000,
       kWriteFaultIo,
       {{"A:\\ONE.DAT", 4096, 1000}, {"A:\\TWO.DAT", 1, 0}},
       true},
      {"folder, largest file size: no lack of room",
       "A:\\",
       1000,
       kWriteFaultTooBig,
       {{"A:\\ONE.DAT", 4096, 1000}},
       false},
      {"one file only",
       "A:\\ONE.DAT",
       100,
       kWriteFaultNoRoom,
       {{"A:\\ONE.DAT", 300, 100}, {"A:\\TWO.DAT", 300, 300}},
       true},
      {"nothing at all", "A:\\", 0, kWriteFaultNoRoom, {{"A:\\ONE.DAT", 1, 0}}, true},
      {"by host path", "{}/a", 50, kWriteFaultIo, {{"A:\\ONE.DAT", 80, 50}}, true},
      {"exactly the limit is no refusal",
       "A:\\",
       500,
       kWriteFaultNoRoom,
       {{"A:\\ONE.DAT", 500, 500}},
       false},
      {"a folder without files yet",
       "A:\\SUB",
       5,
       kWriteFaultNoRoom,
       {{"A:\\SUB\\NEW.DAT", 9, 5}},
       true},
  };
  for (const WriteFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh medium for each case: a refusal marks its medium full for good.
    ASSERT_EQ(SetDriveMedium('A', nullptr), 1);
    ASSERT_EQ(SetDriveMedium('A', Host("a").c_str()), 1);
    std::string where = c.where;
    if (where.rfind("{}", 0) == 0) where = disks.Root() + where.substr(2);
    ASSERT_EQ(InjectWriteFault(where.c_str(), c.after, c.kind), 1);
    std::vector<std::pair<std::string, dos::FILE*>> open;
    for (const WriteStep& step : c.steps) {
      dos::FILE* f = nullptr;
      for (auto& [path, stream] : open)
        if (path == step.path) f = stream;
      if (!f) {
        f = dos::fopen(step.path, "ab");
        ASSERT_NE(f, nullptr) << step.path;
        open.emplace_back(step.path, f);
      }
      std::string bytes(step.bytes, 'w');
      EXPECT_EQ(dos::fwrite(bytes.data(), 1, bytes.size(), f), step.placed) << step.path;
      EXPECT_EQ(dos::ferror(f) != 0, step.placed < step.bytes) << step.path;
    }
    EXPECT_EQ(Free(1) == 0, c.aFull);
    EXPECT_NE(Free(2), 0u);  // the other medium keeps its room
    for (auto& [path, stream] : open)
      EXPECT_EQ(dos::fclose(stream), 0) << path;  // never a later error
    ClearDiskFaults();
    for (const char* name :
         {"a/ONE.DAT", "a/TWO.DAT", "a/SUB/IN.DAT", "a/SUB/NEW.DAT", "b/OTHER.DAT"})
      ::unlink(Host(name).c_str());
  }
}

TEST_F(DiskFaultsTest, BytesWrittenAgainInPlaceStillLand) {
  ASSERT_EQ(InjectWriteFault("A:\\", 1000, kWriteFaultNoRoom), 1);
  dos::FILE* f = dos::fopen("A:\\CHUNK.ZKV", "w+b");
  ASSERT_NE(f, nullptr);
  std::string placeholder(308, '\0');
  std::string data(4096, 'd');
  EXPECT_EQ(dos::fwrite(placeholder.data(), 1, placeholder.size(), f), 308u);
  EXPECT_EQ(dos::fwrite(data.data(), 1, data.size(), f), 692u);
  // The finished header over the placeholder takes no new room; past the end
  // of the file nothing more goes.
  std::string header(308, 'H');
  ASSERT_EQ(dos::fseek(f, 0, dos::kSeekSet), 0);
  EXPECT_EQ(dos::fwrite(header.data(), 1, header.size(), f), 308u);
  ASSERT_EQ(dos::fseek(f, 900, dos::kSeekSet), 0);
  EXPECT_EQ(dos::fwrite(data.data(), 1, 200, f), 100u);
  EXPECT_EQ(dos::fclose(f), 0);
  EXPECT_EQ(ReadHostFile("a/CHUNK.ZKV"), header + std::string(592, 'd') + std::string(100, 'd'));
}

TEST_F(DiskFaultsTest, RefusedMediumReadsFullUntilItChangesOrLosesAFileNotItsOwn) {
  MakeFile("a/OLD.DAT", "old");
  const DWORD before = Free(1);
  ASSERT_NE(before, 0u);

  auto refuse = [&] {
    ASSERT_EQ(InjectWriteFault("A:\\", 0, kWriteFaultNoRoom), 1);
    dos::FILE* f = dos::fopen("A:\\NEW.DAT", "ab");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos::fwrite("x", 1, 1, f), 0u);
    dos::fclose(f);
  };

  // Another medium in the drive reads its own room; so does the first one put
  // back, as a medium newly put in.
  refuse();
  EXPECT_EQ(Free(1), 0u);
  EXPECT_EQ(Free(3), before) << "C: shares the folder but is another drive";
  ASSERT_EQ(SetDriveMedium('A', Host("disk2").c_str()), 1);
  EXPECT_NE(Free(1), 0u);
  ASSERT_EQ(SetDriveMedium('A', Host("a").c_str()), 1);
  EXPECT_NE(Free(1), 0u);

  // Putting the same medium in again changes nothing.
  ASSERT_EQ(InjectWriteFault("A:\\", 0, kWriteFaultIo), 1);
  dos::FILE* f = dos::fopen("A:\\NEW.DAT", "ab");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dos::fwrite("x", 1, 1, f), 0u);
  dos::fclose(f);
  ASSERT_EQ(SetDriveMedium('A', Host("a").c_str()), 1);
  EXPECT_EQ(Free(1), 0u);

  // Room made behind the program's back does not end an injected refusal.
  MakeFile("a/OLD.DAT", "");
  EXPECT_EQ(Free(1), 0u);

  // A file of the program's own taken off it (the chunk whose header found
  // no room) gives no room the refusal did not count already.
  ASSERT_EQ(dos::remove("A:\\NEW.DAT"), 0);
  EXPECT_EQ(Free(1), 0u);

  // A file removed from it that the program did not make gives it room again.
  ASSERT_EQ(dos::remove("A:\\OLD.DAT"), 0);
  EXPECT_NE(Free(1), 0u);

  // A refusal outlives the faults that made it, as any refusal of the
  // medium does; another medium ends it.
  refuse();
  ASSERT_EQ(Free(1), 0u);
  ClearDiskFaults();
  ASSERT_EQ(SetDriveMedium('A', Host("disk2").c_str()), 1);
  EXPECT_NE(Free(1), 0u);
}

// A stick that ran full is swapped for another at the same mount point
// before the free space was read: the new one reads its own room, whatever
// mount id the kernel gives it.
TEST_F(DiskFaultsTest, RefusalOfOneMediumNeverSticksToTheNext) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  MakeFolder("media");
  SetMountInfoSource(nullptr);
  SetMediaFolder(Host("media").c_str());
  struct Reset {
    ~Reset() { SetMediaFolder(nullptr); }
  } reset;
  Drives("C=fixed:{}/a");
  DriveSlot slot;
  ASSERT_EQ(ResolveDrive(0, &slot), 1);
  if (!slot.root.empty()) GTEST_SKIP() << "this machine has removable media mounted";
  if (!disks.MountImage("media/stick", "ext2", 256 * 1024)) GTEST_SKIP() << "cannot mount an image";
  ASSERT_EQ(ResolveDrive(0, &slot), 1);
  ASSERT_EQ(slot.root, Host("media/stick"));

  dos::FILE* f = dos::fopen("A:\\FILL.DAT", "wb");
  ASSERT_NE(f, nullptr);
  std::string block(4096, 'f');
  while (dos::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  dos::fclose(f);
  ASSERT_EQ(::umount2(Host("media/stick").c_str(), MNT_DETACH), 0);
  ASSERT_TRUE(disks.MountImage("media/stick2", "ext2", 256 * 1024));
  ASSERT_EQ(
      ::mount(Host("media/stick2").c_str(), Host("media/stick").c_str(), nullptr, MS_BIND, nullptr),
      0);
  ASSERT_EQ(::umount2(Host("media/stick2").c_str(), MNT_DETACH), 0);
  EXPECT_GT(Free(1), 100000u);
  ::umount2(Host("media/stick").c_str(), MNT_DETACH);
}

// A real medium that refused reads full until room is made on it, by the
// program or behind its back (the user deleting files to "Fix it and
// CONTINUE..").
TEST_F(DiskFaultsTest, RealRefusalLastsUntilRoomIsMade) {
  if (!MountTmpfs("small", "size=256k")) GTEST_SKIP() << "may not mount a tmpfs";
  Drives("A=removable:{}/small;C=fixed:{}/a");
  auto fill = [&] {
    dos::FILE* f = dos::fopen("A:\\FILL.DAT", "w+b");
    ASSERT_NE(f, nullptr);
    std::string block(65536, 'f');
    while (dos::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    EXPECT_TRUE(dos::ferror(f));
    EXPECT_EQ(dos::fclose(f), 0);
  };
  fill();
  EXPECT_EQ(Free(1), 0u);
  EXPECT_EQ(Free(1), 0u);
  ASSERT_EQ(::truncate(Host("small/FILL.DAT").c_str(), 0), 0);
  EXPECT_GT(Free(1), 200000u);

  MakeFile("small/SPARE.DAT", std::string(8192, 's'));
  fill();
  EXPECT_EQ(Free(1), 0u);
  ASSERT_EQ(dos::remove("A:\\SPARE.DAT"), 0);
  EXPECT_GT(Free(1), 0u);
}

TEST_F(DiskFaultsTest, LargestFileSizeLeavesTheMediumItsRoom) {
  const DWORD before = Free(1);
  // The file size limit binds the whole process: set in a child.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit = {5000, 5000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    dos::FILE* f = dos::fopen("A:\\LIMIT.DAT", "w+b");
    if (!f) ::_exit(1);
    std::string block(8192, 'l');
    if (dos::fwrite(block.data(), 1, block.size(), f) != 5000) ::_exit(2);
    dos::fclose(f);
    DWORD free = 0;
    if (dos::getdiskfree(1, &free) != 1 || free == 0) ::_exit(3);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(before, 0u);
}

// A close does not wait for the medium; the commit of the medium does, and
// tells when a file written there did not reach it.
TEST_F(DiskFaultsTest, FailedCommitMakesTheCommitOfItsMediumFail) {
  struct Case {
    const char* where;
    const char* path;
    bool write;
    unsigned drive;  // the drive committed
    int commitResult;
  };
  const Case cases[] = {
      {"A:\\ONE.DAT", "A:\\ONE.DAT", true, 1, -1},
      {"A:\\ONE.DAT", "A:\\TWO.DAT", true, 1, 0},   // another file
      {"A:\\ONE.DAT", "A:\\ONE.DAT", false, 1, 0},  // nothing to commit
      {"A:\\", "A:\\TWO.DAT", true, 1, -1},         // every file in the folder
      {"A:\\", "A:\\SUB\\IN.DAT", true, 1, 0},      // not directly in it
      {"A:\\", "B:\\OTHER.DAT", true, 2, 0},
      {"A:\\", "A:\\TWO.DAT", true, 2, 0},  // another drive's commit leaves it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.where) + " " + c.path + " committing drive " +
                 std::to_string(c.drive));
    ASSERT_EQ(InjectCommitFailure(c.where), 1);
    dos::FILE* f = dos::fopen(c.path, "w+b");
    ASSERT_NE(f, nullptr);
    if (c.write) {
      EXPECT_EQ(dos::fwrite("kept", 1, 4, f), 4u);
      EXPECT_FALSE(dos::ferror(f));
    }
    EXPECT_EQ(dos::fclose(f), 0);
    EXPECT_EQ(dos::commit(c.drive), c.commitResult);
    dos::FILE* back = dos::fopen(c.path, "rb");
    ASSERT_NE(back, nullptr);
    char bytes[8] = {};
    EXPECT_EQ(dos::fread(bytes, 1, sizeof bytes, back), c.write ? 4u : 0u);  // the bytes stay
    dos::fclose(back);
    ClearDiskFaults();
    dos::commit(1);
    dos::commit(2);
  }
  // Cleared, the commit works again; a file committed once is not again.
  dos::FILE* f = dos::fopen("A:\\ONE.DAT", "w+b");
  ASSERT_NE(f, nullptr);
  dos::fwrite("x", 1, 1, f);
  EXPECT_EQ(dos::fclose(f), 0);
  EXPECT_EQ(dos::commit(1), 0);
  ASSERT_EQ(InjectCommitFailure("A:\\ONE.DAT"), 1);
  EXPECT_EQ(dos::commit(1), 0);
  // Another medium in the drive: what went to the one taken out is lost.
  f = dos::fopen("A:\\ONE.DAT", "w+b");
  ASSERT_NE(f, nullptr);
  dos::fwrite("y", 1, 1, f);
  EXPECT_EQ(dos::fclose(f), 0);
  ClearDiskFaults();
  ASSERT_EQ(SetDriveMedium('A', Host("disk2").c_str()), 1);
  EXPECT_EQ(dos::commit(1), -1);
}

TEST_F(DiskFaultsTest, FaultsNeedAPlace) {
  EXPECT_EQ(InjectWriteFault("Q:\\X.DAT", 0, kWriteFaultNoRoom), 0);  // no drive
  EXPECT_EQ(InjectWriteFault(nullptr, 0, kWriteFaultNoRoom), 0);
  EXPECT_EQ(InjectWriteFault("A:\\X.DAT", 0, 0), 0);  // no such kind
  EXPECT_EQ(InjectWriteFault("A:\\X.DAT", 0, 4), 0);
  EXPECT_EQ(InjectCommitFailure("Q:\\X.DAT"), 0);
  Drives("A=removable:;C=fixed:{}/a");
  EXPECT_EQ(InjectWriteFault("A:\\X.DAT", 0, kWriteFaultIo), 0);  // no medium
  EXPECT_EQ(InjectCommitFailure("A:\\"), 0);
}

namespace {

// This process's descriptors open on `host` (a removed file shows as
// "HOST (deleted)").
int DescriptorsOn(const std::string& host) {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  while (struct dirent* entry = ::readdir(dir)) {
    char target[4096];
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    if (std::string(target).rfind(host, 0) == 0) ++count;
  }
  ::closedir(dir);
  return count;
}

}  // namespace

// Between a close and the commit of its medium, a file made anew may stay
// open for that commit; after the commit nothing of the medium is open, and
// a file removed before it gives its room back at once.
TEST_F(DiskFaultsTest, NothingStaysOpenOnAMediumOnceCommittedOrRemoved) {
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removed before the commit" : "committed");
    for (const char* name : {"A:\\ONE.DAT", "A:\\TWO.DAT"}) {
      dos::FILE* f = dos::fopen(name, "w+b");
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(dos::fwrite("kept", 1, 4, f), 4u);
      EXPECT_EQ(dos::fclose(f), 0);
    }
    if (remove) {
      EXPECT_EQ(dos::remove("A:\\ONE.DAT"), 0);
      EXPECT_EQ(DescriptorsOn(Host("a/ONE.DAT")), 0);
    }
    EXPECT_EQ(dos::commit(1), 0);
    EXPECT_EQ(DescriptorsOn(Host("a/")), 0);
    EXPECT_EQ(ReadHostFile("a/TWO.DAT"), "kept");
    dos::remove("A:\\ONE.DAT");
    dos::remove("A:\\TWO.DAT");
  }
}
