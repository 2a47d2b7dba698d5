/*
 * Drives the dos:: file calls through drive letters that stand for folders on the host, and
 * compares what they report with what the host holds. Each test first lays out host files, links
 * or mounts, then opens, reads, writes, seeks or deletes by DOS path, and often reads the result
 * back from the host side. Refusals, short counts and the error and end marks get as much
 * attention as successes. Capacities, resource limits and injected faults set up the failures,
 * with the numbers chosen so that the exact short count can be worked out.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/disk/Dos.h"
#include "support/DiskFaults.h"
#include "support/DiskTest.h"
#include "support/HeldOpen.h"
#include "support/TestDrives.h"

// Gives the tests three kinds of drive: A: with a medium in, B: removable but empty, and C: fixed.
// Other letters, such as Q:, serve as drives that do not exist.
class FilesTest : public DiskTest {
 protected:
  void SetUp() override {
    DiskTest::SetUp();
    MakeFolder("a");
    MakeFolder("c");
    // The {} becomes the host folder that Host() and MakeFile() work in, so "a/X.DAT" made on the
    // host is A:\X.DAT here. B: has nothing after its colon, which makes it a drive without a
    // medium. A later call to Drives() in a test sets the letters anew.
    Drives("A=removable:{}/a;B=removable:;C=fixed:{}/c");
  }

  // Writes `bytes` through a new stream; returns the bytes that fwrite reported.
  std::size_t WriteThrough(const char* path, const char* mode, std::size_t bytes) {
    dos::FILE* f = dos::fopen(path, mode);
    if (!f) return 0;
    std::string data(bytes, 'q');
    std::size_t n = dos::fwrite(data.data(), 1, data.size(), f);
    dos::fclose(f);
    return n;
  }
};

TEST_F(FilesTest, ReadAndUpdateRefusals) {
  MakeFile("a/PLAIN.DAT", "hello");
  MakeFile("a/LOCKED.DAT", "keep", 0444);  // read-only even for root
  MakeFolder("a/FOLDER");
  ::mkfifo(Host("a/PIPE").c_str(), 0644);
  // The last path would lead back to PLAIN.DAT if ".." were followed on the host, so its refusal
  // is about the path itself and not about a file that is absent.
  const char* refused[] = {
      "A:\\MISSING.DAT",      "A:\\FOLDER", "A:\\LOCKED.DAT", "A:\\PIPE", "A:\\",
      "B:\\PLAIN.DAT",  // no medium in B:
      "Q:\\PLAIN.DAT",  // no drive
      "A:\\..\\a\\PLAIN.DAT",
  };
  for (const char* path : refused) {
    EXPECT_EQ(dos::fopen(path, "r+b"), nullptr) << path;
    EXPECT_EQ(dos::fopen_exclusive(path, "r+b"), nullptr) << path;
  }
  // Nor may a read-only file be emptied or appended to.
  EXPECT_EQ(dos::fopen("A:\\LOCKED.DAT", "w+b"), nullptr);
  EXPECT_EQ(dos::fopen("A:\\LOCKED.DAT", "ab"), nullptr);
  // An open that emptied the file before refusing would show here as lost contents.
  EXPECT_EQ(ReadHostFile("a/LOCKED.DAT"), "keep");
  // Reading still works, so the refusals above come from the modes that may write.
  dos::FILE* reading = dos::fopen("A:\\LOCKED.DAT", "rb");
  ASSERT_NE(reading, nullptr);
  dos::fclose(reading);

  // The name on the host is PLAIN.DAT: drive letter and file name are matched whatever their case,
  // even on a host filesystem that tells cases apart.
  dos::FILE* f = dos::fopen_exclusive("a:\\plain.dat", "r+b");
  ASSERT_NE(f, nullptr);
  // Zeroed, so that the five bytes read end in a null and can be compared as a string. Asking for
  // 308 bytes of a 5-byte file must set the end mark but not the error mark.
  char buffer[308] = {};
  EXPECT_EQ(dos::fread(buffer, 1, sizeof buffer, f), 5u);
  EXPECT_TRUE(dos::feof(f));
  EXPECT_FALSE(dos::ferror(f));
  EXPECT_EQ(std::string(buffer), "hello");
  EXPECT_EQ(dos::fclose(f), 0);
}

TEST_F(FilesTest, ModesCreateEmptyAndAppend) {
  MakeFile("a/OLD.DAT", "old contents");
  dos::FILE* f = dos::fopen("A:\\OLD.DAT", "w+b");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dos::fwrite("new", 1, 3, f), 3u);
  // The write left the position at 3, the end of the file; without going back to 0 the read would
  // find nothing.
  ASSERT_EQ(dos::fseek(f, 0, dos::kSeekSet), 0);
  char buffer[16] = {};
  // Three bytes of the 16 asked for: none of the 12 old bytes remain behind the new ones.
  EXPECT_EQ(dos::fread(buffer, 1, sizeof buffer, f), 3u);
  EXPECT_EQ(dos::fclose(f), 0);
  EXPECT_EQ(ReadHostFile("a/OLD.DAT"), "new");

  f = dos::fopen("A:\\MADE.DAT", "ab");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dos::fwrite("one", 1, 3, f), 3u);
  EXPECT_EQ(dos::fclose(f), 0);
  f = dos::fopen("A:\\MADE.DAT", "ab");
  ASSERT_NE(f, nullptr);
  // Standard C leaves the starting position of an append stream open; here it is the end of the
  // file, before anything has been written.
  EXPECT_EQ(dos::ftell(f), 3);
  EXPECT_EQ(dos::fwrite("two", 1, 3, f), 3u);
  EXPECT_EQ(dos::ftell(f), 6);
  EXPECT_EQ(dos::fread(buffer, 1, 1, f), 0u);  // append only: no reading
  EXPECT_EQ(dos::fclose(f), 0);
  EXPECT_EQ(ReadHostFile("a/MADE.DAT"), "onetwo");

  // "ab" on a missing folder, and on a drive without a medium, fail.
  EXPECT_EQ(dos::fopen("A:\\NOFOLDER\\X.DAT", "ab"), nullptr);
  EXPECT_EQ(dos::fopen("B:\\X.DAT", "ab"), nullptr);
  EXPECT_EQ(dos::fopen("A:\\X.DAT", "rw"), nullptr);  // no such mode
}

// A new file is made without a look at its name; a link found there only
// then is never followed, not even one that stays on the drive.
TEST_F(FilesTest, EmptyingOpenThroughALinkAtTheName) {
  MakeFolder("a/DATA");
  MakeFolder("outside");
  MakeFile("a/DATA/TARGET.DAT", "inside");
  MakeFile("outside/SECRET", "keep");
  // The three links differ in where they lead: to an existing file outside the drive, to a name
  // outside that does not exist yet, and to a file on the same drive.
  ASSERT_EQ(::symlink(Host("outside/SECRET").c_str(), Host("a/ESCAPE.DAT").c_str()), 0);
  ASSERT_EQ(::symlink(Host("outside/MADE").c_str(), Host("a/DANGLING.DAT").c_str()), 0);
  ASSERT_EQ(::symlink("DATA/TARGET.DAT", Host("a/WITHIN.DAT").c_str()), 0);
  struct Case {
    const char* path;
    bool opens;
  };
  const Case cases[] = {
      {"A:\\ESCAPE.DAT", false},   {"A:\\DANGLING.DAT", false},      {"A:\\WITHIN.DAT", false},
      {"A:\\DATA\\NEW.DAT", true}, {"A:\\NOFOLDER\\NEW.DAT", false},
  };
  for (const Case& c : cases) {
    dos::FILE* f = dos::fopen(c.path, "w+b");
    EXPECT_EQ(f != nullptr, c.opens) << c.path;
    if (f) dos::fclose(f);
  }
  // A null result alone would not prove the links were left alone. These checks show that the
  // outside file was not emptied, that nothing was created through the dangling link, and that the
  // file within the drive kept its bytes.
  EXPECT_EQ(ReadHostFile("outside/SECRET"), "keep");
  EXPECT_NE(::access(Host("outside/MADE").c_str(), F_OK), 0);
  EXPECT_EQ(ReadHostFile("a/DATA/TARGET.DAT"), "inside");
  EXPECT_EQ(ReadHostFile("a/DATA/NEW.DAT"), "");
}

TEST_F(FilesTest, ReadOnlyFilesystemOpensForReading) {
  if (!MountTmpfs("c/ro", "size=64k")) GTEST_SKIP() << "cannot mount a tmpfs here";
  // Made before the remount, since afterwards the filesystem takes no new files.
  MakeFile("c/ro/SET.ZKV", "chunk");
  ASSERT_TRUE(RemountReadOnly("c/ro", "size=64k"));

  // The same mode is refused for a file that is itself read-only, but a read-only filesystem lets
  // the open through. The refusal then comes at the first write, as a count of 0 with the error
  // mark set.
  dos::FILE* f = dos::fopen_exclusive("C:\\ro\\SET.ZKV", "r+b");
  ASSERT_NE(f, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(dos::fread(buffer, 1, sizeof buffer, f), 5u);
  EXPECT_EQ(std::string(buffer), "chunk");
  ASSERT_EQ(dos::fseek(f, 0, dos::kSeekSet), 0);
  EXPECT_EQ(dos::fwrite("X", 1, 1, f), 0u);
  EXPECT_TRUE(dos::ferror(f));
  dos::fclose(f);
  EXPECT_EQ(ReadHostFile("c/ro/SET.ZKV"), "chunk");
  // Emptying or creating needs a change to the filesystem at once, so these modes fail at the
  // open.
  EXPECT_EQ(dos::fopen("C:\\ro\\SET.ZKV", "w+b"), nullptr);
  EXPECT_EQ(dos::fopen("C:\\ro\\NEW.ZKV", "ab"), nullptr);
}

TEST_F(FilesTest, ExclusiveOpenFailsWhileAnotherProcessHoldsTheFile) {
  MakeFile("a/BUSY.DAT", "busy");
  qvtest::HeldOpen holder;
  ASSERT_TRUE(holder.Hold(Host("a/BUSY.DAT")));

  EXPECT_EQ(dos::fopen_exclusive("A:\\BUSY.DAT", "r+b"), nullptr);
  dos::FILE* shared = dos::fopen("A:\\BUSY.DAT", "r+b");  // sharing allowed
  EXPECT_NE(shared, nullptr);
  if (shared) dos::fclose(shared);

  ASSERT_TRUE(holder.Release());

  // The same call that failed above now succeeds, so the other process was what stood in its way.
  dos::FILE* f = dos::fopen_exclusive("A:\\BUSY.DAT", "r+b");
  ASSERT_NE(f, nullptr);
  dos::fclose(f);
}

TEST_F(FilesTest, VirtualDiskCutsWritesShortAtItsCapacity) {
  Drives("A=removable:{}/a@10240");
  // Room is counted in sectors of 512 bytes, so 1000 bytes take two sectors. That leaves 10240 -
  // 1024 = 9216 for NEW.DAT: two blocks of 4096, then 1024 of the third.
  MakeFile("a/OTHER.DAT", std::string(1000, 'o'));  // takes 1024

  dos::FILE* f = dos::fopen("A:\\NEW.DAT", "w+b");
  ASSERT_NE(f, nullptr);
  std::string block(4096, 'n');
  EXPECT_EQ(dos::fwrite(block.data(), 1, block.size(), f), 4096u);
  EXPECT_EQ(dos::fwrite(block.data(), 1, block.size(), f), 4096u);
  EXPECT_EQ(dos::fwrite(block.data(), 1, block.size(), f), 1024u);  // 9216 fit
  EXPECT_TRUE(dos::ferror(f));
  EXPECT_EQ(dos::fwrite(block.data(), 1, 1, f), 0u);
  // Rewriting bytes the file already has needs no room.
  ASSERT_EQ(dos::fseek(f, 0, dos::kSeekSet), 0);
  EXPECT_EQ(dos::fwrite(block.data(), 1, block.size(), f), 4096u);
  EXPECT_EQ(dos::fclose(f), 0);
  EXPECT_EQ(ReadHostFile("a/NEW.DAT").size(), 9216u);

  // The count is of whole items: 5316 bytes of room hold one item of 4096.
  ASSERT_EQ(dos::remove("A:\\NEW.DAT"), 0);
  // Removing the file gave its 9216 bytes back. After 13 items of 300 bytes, 9216 - 3900 = 5316
  // are left, so the second item of 4096 does not fit whole and is not counted.
  f = dos::fopen("A:\\NEW.DAT", "w+b");
  ASSERT_NE(f, nullptr);
  std::string items(8192, 'i');
  EXPECT_EQ(dos::fwrite(items.data(), 300, 13, f), 13u);  // 3900 bytes
  EXPECT_EQ(dos::fwrite(items.data(), 4096, 2, f), 1u);
  dos::fclose(f);
}

TEST_F(FilesTest, VirtualDiskCountsEveryStreamOnIt) {
  Drives("A=removable:{}/a@8192");
  std::string block(4096, 'b');
  dos::FILE* first = dos::fopen("A:\\ONE.DAT", "w+b");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(dos::fwrite(block.data(), 1, block.size(), first), 4096u);
  dos::FILE* second = dos::fopen("A:\\TWO.DAT", "w+b");
  ASSERT_NE(second, nullptr);
  // 4000 bytes take eight sectors, 4096 bytes, which together with the first file fills all 8192.
  EXPECT_EQ(dos::fwrite(block.data(), 1, 4000, second), 4000u);
  // The disk is now full to its last sector, as both streams see.
  EXPECT_EQ(dos::fwrite(block.data(), 1, 1000, first), 0u);
  // The second file may still grow into the rest of its own last sector: 4096 - 4000 = 96 bytes.
  // The first file ends exactly on a sector, so it gets none.
  EXPECT_EQ(dos::fwrite(block.data(), 1, 1000, second), 96u);
  // Starts at 1 so that the 0 below must have been written by the call. getdiskfree counts drives
  // from 1 for A:, while GetDriveType counts from 0.
  DWORD free = 1;
  EXPECT_EQ(dos::getdiskfree(1, &free), 1);
  EXPECT_EQ(free, 0u);
  dos::fclose(first);
  dos::fclose(second);

  // A deleted file gives its room back, also to a stream open meanwhile.
  dos::FILE* third = dos::fopen("A:\\TWO.DAT", "r+b");
  ASSERT_NE(third, nullptr);
  ASSERT_EQ(dos::remove("A:\\ONE.DAT"), 0);
  // Writing at the start would replace bytes the file already has and need no room. At the end,
  // the file must grow from 4096 to 8192, which takes the whole space the deleted file gave back.
  ASSERT_EQ(dos::fseek(third, 0, dos::kSeekEnd), 0);
  EXPECT_EQ(dos::fwrite(block.data(), 1, 4096, third), 4096u);
  dos::fclose(third);
}

TEST_F(FilesTest, FullFilesystemGivesShortCount) {
  if (!MountTmpfs("c/full", "size=64k")) GTEST_SKIP() << "cannot mount a tmpfs here";
  dos::FILE* f = dos::fopen("C:\\full\\BIG.DAT", "w+b");
  ASSERT_NE(f, nullptr);
  std::string block(4096, 'f');
  std::size_t total = 0, last = 4096;
  // Stops at the first short count. 64 blocks are 256 KiB, four times the size of the filesystem,
  // so a short count must come before the loop runs out.
  for (int i = 0; i < 64 && last == 4096; ++i) {
    last = dos::fwrite(block.data(), 1, block.size(), f);
    total += last;
  }
  EXPECT_LT(last, 4096u);
  EXPECT_GT(total, 0u);
  EXPECT_LT(total, 64u * 4096);
  EXPECT_TRUE(dos::ferror(f));
  // The shortage was already reported by fwrite, so the close has no delayed write left to fail.
  EXPECT_EQ(dos::fclose(f), 0);  // never a later error
  dos::Stat st;
  ASSERT_EQ(dos::stat("C:\\full\\BIG.DAT", &st), 0);
  // The counts added up must equal the size on disk: a short count is exact, not an estimate.
  EXPECT_EQ(st.size, total);
}

TEST_F(FilesTest, LargestFileSizeGivesShortCount) {
  // The file size limit stands in for a filesystem's largest file (4 GiB - 1
  // on FAT); set in a child, as it binds the whole process.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves by _exit, so it does not run the parent's test teardown or exit handlers.
  // Each exit code names the step that failed.
  if (child == 0) {
    struct rlimit limit = {10000, 10000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    dos::FILE* f = dos::fopen("A:\\LIMIT.DAT", "w+b");
    if (!f) ::_exit(1);
    std::string block(8192, 'l');
    if (dos::fwrite(block.data(), 1, block.size(), f) != 8192) ::_exit(2);
    // 10000 - 8192 = 1808 bytes still fit; the next write starts at the limit and gets 0.
    if (dos::fwrite(block.data(), 1, block.size(), f) != 1808) ::_exit(3);
    if (dos::fwrite(block.data(), 1, block.size(), f) != 0) ::_exit(4);
    if (dos::fclose(f) != 0) ::_exit(5);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The kernel sends SIGXFSZ for a write at the file size limit, and by default that kills the
  // process. A normal exit shows that fwrite turned it into a short count instead.
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadHostFile("a/LIMIT.DAT").size(), 10000u);
}

TEST_F(FilesTest, InjectedReadErrorStopsAtItsOffset) {
  std::string bytes(10000, 'r');
  MakeFile("a/SRC.DAT", bytes);
  ASSERT_EQ(InjectReadError("A:\\SRC.DAT", 5000), 1);
  dos::FILE* f = dos::fopen("A:\\SRC.DAT", "rb");
  ASSERT_NE(f, nullptr);
  char buffer[4096];
  EXPECT_EQ(dos::fread(buffer, 1, sizeof buffer, f), 4096u);
  EXPECT_FALSE(dos::ferror(f));
  // The first read covers bytes 0 to 4095, short of the fault. The second starts at 4096 and stops
  // at 5000, hence 904, with the error mark and not the end mark, so a caller can tell the two
  // apart.
  EXPECT_EQ(dos::fread(buffer, 1, sizeof buffer, f), 904u);
  EXPECT_TRUE(dos::ferror(f));
  EXPECT_FALSE(dos::feof(f));
  EXPECT_EQ(dos::fread(buffer, 1, sizeof buffer, f), 0u);  // the sector stays bad

  ClearDiskFaults();
  // The stream stayed at 5000, so this read goes on from there to 9096, although the error mark
  // was set before.
  EXPECT_EQ(dos::fread(buffer, 1, sizeof buffer, f), 4096u);
  // Faults reach streams already open, at bytes they have not read yet; a
  // host path names the file as well.
  ASSERT_EQ(dos::fseek(f, 9096, dos::kSeekSet), 0);
  // 9500 - 9096 = 404 bytes lie before the new fault.
  ASSERT_EQ(InjectReadError(Host("a/SRC.DAT").c_str(), 9500), 1);
  EXPECT_EQ(dos::fread(buffer, 1, sizeof buffer, f), 404u);  // from 9096
  EXPECT_TRUE(dos::ferror(f));
  dos::fclose(f);

  // Reads that stop before the offset, or at the end, are clean.
  ClearDiskFaults();
  ASSERT_EQ(InjectReadError("A:\\SRC.DAT", 20000), 1);
  f = dos::fopen("A:\\SRC.DAT", "rb");
  ASSERT_NE(f, nullptr);
  // Larger than the 10000-byte file, so the read runs into the end, well before the fault at
  // 20000.
  std::string all(12000, 0);
  EXPECT_EQ(dos::fread(all.data(), 1, all.size(), f), 10000u);
  EXPECT_TRUE(dos::feof(f));
  EXPECT_FALSE(dos::ferror(f));
  dos::fclose(f);
  EXPECT_EQ(InjectReadError("Q:\\SRC.DAT", 1), 0);
}

TEST_F(FilesTest, OffsetsBeyondFourGiB) {
  // 5368709127, which does not fit in 32 bits; cut down to them it would land near 1 GiB. The
  // shift is done on a 64-bit value because 5 << 30 overflows an int.
  const std::int64_t far = (std::int64_t{5} << 30) + 7;
  dos::FILE* f = dos::fopen("A:\\SPARSE.DAT", "w+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(dos::fseek(f, far, dos::kSeekSet), 0);
  ASSERT_EQ(dos::fwrite("XYZ", 1, 3, f), 3u);
  ASSERT_EQ(dos::fseek(f, 0, dos::kSeekEnd), 0);
  EXPECT_EQ(dos::ftell(f), far + 3);
  ASSERT_EQ(dos::fseek(f, -3, dos::kSeekCur), 0);
  char buffer[4] = {};
  EXPECT_EQ(dos::fread(buffer, 1, 3, f), 3u);
  EXPECT_STREQ(buffer, "XYZ");
  // A position before the start of the file is refused.
  EXPECT_NE(dos::fseek(f, -1, dos::kSeekSet), 0);
  dos::fclose(f);
  dos::Stat st;
  ASSERT_EQ(dos::stat("A:\\SPARSE.DAT", &st), 0);
  EXPECT_EQ(st.size, static_cast<std::uint64_t>(far + 3));
}

TEST_F(FilesTest, StatusExistenceAndDeletion) {
  MakeFile("a/FILE.DAT", "12345");
  MakeFile("a/LOCKED.DAT", "1", 0444);
  MakeFolder("a/DIR");
  dos::Stat st;
  ASSERT_EQ(dos::stat("a:\\file.dat", &st), 0);
  EXPECT_EQ(st.size, 5u);
  EXPECT_FALSE(st.folder);
  EXPECT_FALSE(st.readOnly);
  ASSERT_EQ(dos::stat("A:\\LOCKED.DAT", &st), 0);
  EXPECT_TRUE(st.readOnly);
  ASSERT_EQ(dos::stat("A:\\DIR", &st), 0);
  EXPECT_TRUE(st.folder);
  EXPECT_EQ(dos::stat("A:\\NONE.DAT", &st), -1);
  EXPECT_EQ(dos::stat("B:\\FILE.DAT", &st), -1);

  EXPECT_EQ(dos::exists("A:\\FILE.DAT"), 1);
  EXPECT_EQ(dos::exists("A:\\DIR"), 1);
  // The root of a drive exists as long as a medium is in it; the empty B: has none.
  EXPECT_EQ(dos::exists("A:\\"), 1);
  EXPECT_EQ(dos::exists("A:\\NONE.DAT"), 0);
  EXPECT_EQ(dos::exists("B:\\"), 0);

  // POSIX lets a read-only file be unlinked if its folder is writable; here the file's own
  // attribute refuses it, as DOS does.
  EXPECT_NE(dos::remove("A:\\LOCKED.DAT"), 0);
  EXPECT_NE(dos::remove("A:\\DIR"), 0);
  EXPECT_NE(dos::remove("A:\\NONE.DAT"), 0);
  EXPECT_EQ(dos::remove("A:\\FILE.DAT"), 0);
  EXPECT_EQ(dos::exists("A:\\FILE.DAT"), 0);
  EXPECT_EQ(dos::exists("A:\\LOCKED.DAT"), 1);

  // The attribute as a user sets it: the file then refuses writing, and back.
  MakeFile("a/TOGGLE.DAT", "t");
  ASSERT_EQ(SetFileReadOnly("A:\\TOGGLE.DAT", 1), 1);
  EXPECT_EQ(dos::fopen("A:\\TOGGLE.DAT", "r+b"), nullptr);
  // Set by DOS path, cleared by host path: both name the same file.
  ASSERT_EQ(SetFileReadOnly(Host("a/TOGGLE.DAT").c_str(), 0), 1);
  dos::FILE* f = dos::fopen("A:\\TOGGLE.DAT", "r+b");
  EXPECT_NE(f, nullptr);
  if (f) dos::fclose(f);
  EXPECT_EQ(SetFileReadOnly("A:\\NONE.DAT", 1), 0);
}

// One file under any of its names (another case, a hard link) is one
// identity; another file with equal bytes is another; and a stream owned by
// dos::File is closed when its owner goes.
TEST_F(FilesTest, IdentityAndTheOwnedStream) {
  MakeFile("c/SAME.DAT", "bytes");
  MakeFile("c/OTHER.DAT", "bytes");
  ASSERT_EQ(::link(Host("c/SAME.DAT").c_str(), Host("c/LINK.DAT").c_str()), 0);
  dos::FileId same, lower, linked, other;
  {
    // Four streams are open at once, so each identity is taken while its file is in use. The ids
    // are compared after the block, when the streams are closed, as they are plain values that
    // outlast them.
    dos::File a("C:\\SAME.DAT", "rb"), b("c:\\same.dat", "ab"), c("C:\\LINK.DAT", "rb"),
        d("C:\\OTHER.DAT", "rb");
    ASSERT_TRUE(a && b && c && d);
    ASSERT_EQ(dos::identity(a, &same), 0);
    ASSERT_EQ(dos::identity(b, &lower), 0);
    ASSERT_EQ(dos::identity(c, &linked), 0);
    ASSERT_EQ(dos::identity(d, &other), 0);
    EXPECT_EQ(dos::fwrite("+", 1, 1, b), 1u);
    EXPECT_EQ(b.Close(), 0);
    // A second Close is harmless and reports success again.
    EXPECT_EQ(b.Close(), 0);  // closed already
  }
  EXPECT_EQ(same, lower);
  EXPECT_EQ(same, linked);
  EXPECT_FALSE(same == other);
  EXPECT_EQ(dos::identity(nullptr, &same), -1);
  EXPECT_EQ(ReadHostFile("c/SAME.DAT"), "bytes+");

  // Gone with its owner: the file can be held exclusively again.
  { dos::File held("C:\\OTHER.DAT", "r+b"); }
  dos::FILE* again = dos::fopen_exclusive("C:\\OTHER.DAT", "r+b");
  EXPECT_NE(again, nullptr);
  if (again) dos::fclose(again);
}

TEST_F(FilesTest, ChangingTheMedium) {
  MakeFolder("disk1");
  MakeFolder("disk2");
  MakeFile("disk1/QV_START.ZKV", "1");
  MakeFile("disk2/QV_00001.ZKV", "2");
  ASSERT_EQ(SetDriveMedium('A', Host("disk1").c_str()), 1);
  EXPECT_EQ(dos::exists("A:\\QV_START.ZKV"), 1);
  // The letter may be given in either case. The new folder replaces the old one whole, so the
  // first disk's file is gone from A: at once.
  ASSERT_EQ(SetDriveMedium('a', Host("disk2").c_str()), 1);
  EXPECT_EQ(dos::exists("A:\\QV_START.ZKV"), 0);
  EXPECT_EQ(dos::exists("A:\\QV_00001.ZKV"), 1);
  // A null folder takes the medium out but leaves the drive: its type stays removable while its
  // files can no longer be found.
  ASSERT_EQ(SetDriveMedium('A', nullptr), 1);  // taken out
  EXPECT_EQ(GetDriveType(0), DRIVE_REMOVABLE);
  EXPECT_EQ(dos::exists("A:\\QV_00001.ZKV"), 0);
  EXPECT_EQ(dos::fopen("A:\\QV_00001.ZKV", "rb"), nullptr);

  // A letter that was no drive becomes a removable one.
  EXPECT_EQ(GetDriveType(5), DRIVE_NO_ROOT_DIR);
  ASSERT_EQ(SetDriveMedium('F', Host("disk1").c_str()), 1);
  EXPECT_EQ(GetDriveType(5), DRIVE_REMOVABLE);
  EXPECT_EQ(dos::exists("F:\\QV_START.ZKV"), 1);
  // A medium must be an absolute host path, and the drive must be a letter; each call here breaks
  // one of these rules.
  EXPECT_EQ(SetDriveMedium('F', "relative"), 0);
  EXPECT_EQ(SetDriveMedium('!', "/"), 0);
}
