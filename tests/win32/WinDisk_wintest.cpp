// The Win32 disk backend under the DOS services, on folders of the rig's own
// and, where scripts/test maps one, a real floppy-sized medium.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/disk/Dos.h"
#include "platform/disk/Module.h"
#include "platform/win32/WinDiskHook.h"
#include "platform/win32/WinDrives.h"
#include "win32/WinRig.h"

namespace fs = std::filesystem;
using wintest::SeededBytes;
using wintest::WinRig;

namespace {

// Gives the tests a fresh rig with a plain file, a read-only file and a folder on drive A, the
// entries that the expectations below count on by name, size and attribute.
class WinDiskTest : public ::testing::Test {
 protected:
  // The mode test calls this again before each case, so it has to bear repeating. The folder may
  // already exist, and LOCKED.DAT may already be read-only: whether or not it can be rewritten, it
  // still holds "locked".
  void SetUp() override {
    rig.AddDrive('A', "removable", "disk1");
    rig.MakeFile("A:\\PLAIN.DAT", "plain");
    rig.MakeFile("A:\\LOCKED.DAT", "locked");
    rig.SetReadOnly("A:\\LOCKED.DAT", true);
    fs::create_directories(rig.HostPath("A:\\FOLDER"));
  }
  WinRig rig;
};

// Each mode string on each kind of entry: whether it opens, and what it
// leaves of the file. A read-only file is refused for writing even to an
// administrator (and to root under Wine, which would allow it).
TEST_F(WinDiskTest, ModeStringsOpenWhatTheirDispositionSays) {
  // The rows for FOLDER and the root have "<missing>" in the last field merely to fill it; the
  // loop does not compare it for them.
  struct Case {
    const char* path;
    const char* mode;
    bool opens;
    const char* after;  // the file's bytes afterwards
  } cases[] = {
      {"A:\\PLAIN.DAT", "rb", true, "plain"},
      {"A:\\PLAIN.DAT", "r+b", true, "plain"},
      {"A:\\PLAIN.DAT", "w+b", true, ""},
      {"A:\\PLAIN.DAT", "ab", true, "plain"},
      {"A:\\MISSING.DAT", "rb", false, "<missing>"},
      {"A:\\MISSING.DAT", "r+b", false, "<missing>"},
      {"A:\\MISSING.DAT", "w+b", true, ""},
      {"A:\\MISSING.DAT", "ab", true, ""},
      {"A:\\LOCKED.DAT", "rb", true, "locked"},
      {"A:\\LOCKED.DAT", "r+b", false, "locked"},
      {"A:\\LOCKED.DAT", "w+b", false, "locked"},
      {"A:\\LOCKED.DAT", "ab", false, "locked"},
      {"A:\\FOLDER", "rb", false, "<missing>"},
      {"A:\\FOLDER", "w+b", false, "<missing>"},
      {"A:\\", "rb", false, "<missing>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.mode);
    // Puts "plain" back, since an earlier "w+b" row has emptied PLAIN.DAT.
    SetUp();
    dos::FILE* stream = dos::fopen(c.path, c.mode);
    EXPECT_EQ(stream != nullptr, c.opens);
    if (stream) {
      EXPECT_EQ(dos::fclose(stream), 0);
    }
    if (std::string(c.path) != "A:\\FOLDER" && std::string(c.path) != "A:\\") {
      EXPECT_EQ(rig.ReadFile(c.path), c.after);
    }
    // "w+b" and "ab" create this file, and the rows after them expect it to be absent at first.
    // Removing a file that does not exist is no error here.
    fs::remove(rig.HostPath("A:\\MISSING.DAT"));
  }
}

// Reading 60000 bytes from offset 50000 of a 100000-byte file gives 50000 and sets end of file but
// not the error flag. Seeking -10 from the end then lands on 99990, which also shows that the seek
// works after end of file was met.
TEST_F(WinDiskTest, WritesReadsAndSeeksAtSixtyFourBitOffsets) {
  dos::File file("A:\\DATA.BIN", "w+b");
  ASSERT_TRUE(file);
  const std::string bytes = SeededBytes(100000, 1);
  EXPECT_EQ(dos::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  EXPECT_EQ(dos::ftell(file), 100000);
  ASSERT_EQ(dos::fseek(file, 50000, dos::kSeekSet), 0);
  std::string back(60000, '\0');
  EXPECT_EQ(dos::fread(back.data(), 1, back.size(), file), 50000u);
  EXPECT_TRUE(dos::feof(file));
  EXPECT_FALSE(dos::ferror(file));
  EXPECT_EQ(back.substr(0, 50000), bytes.substr(50000));
  ASSERT_EQ(dos::fseek(file, -10, dos::kSeekEnd), 0);
  EXPECT_EQ(dos::ftell(file), 99990);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(dos::commit(1), 0);
  EXPECT_EQ(rig.ReadFile("A:\\DATA.BIN"), bytes);

  // The stream starts at the end without a seek, so the three bytes follow the 100000 already
  // there.
  dos::File append("A:\\DATA.BIN", "ab");
  EXPECT_EQ(dos::fwrite("xyz", 1, 3, append), 3u);
  append.Close();
  EXPECT_EQ(rig.ReadFile("A:\\DATA.BIN"), bytes + "xyz");
}

TEST_F(WinDiskTest, PathsNeverLeaveTheirDrive) {
  rig.MakeFile("C:\\OUTSIDE.DAT", "x");
  // FOLDER\..\.. climbs one level more than it went down, so it passes the root. In the last path
  // the escape \x01 ends before the N, which is no hex digit, and leaves a control character in
  // the name.
  for (const char* path : {"A:\\..\\OUTSIDE.DAT", "A:\\FOLDER\\..\\..\\OUTSIDE.DAT",
                           "A:\\PLAIN.DAT:stream", "A:\\A/B", "A:\\BAD\x01NAME"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(dos::fopen(path, "rb"), nullptr);
    EXPECT_EQ(dos::exists(path), 0);
  }
  // One step down and one up stays within the drive, so ".." as such is not refused.
  EXPECT_EQ(dos::exists("A:\\FOLDER\\..\\PLAIN.DAT"), 1);
  EXPECT_EQ(dos::exists("a:\\plain.dat"), 1);  // names ignore case
}

TEST_F(WinDiskTest, ExclusiveOpenFailsWhileTheFileIsOpen) {
  dos::File holder("A:\\PLAIN.DAT", "rb");
  ASSERT_TRUE(holder);
  EXPECT_EQ(dos::fopen_exclusive("A:\\PLAIN.DAT", "rb"), nullptr);
  // The exclusive open succeeds once the last other stream on the file is closed, even though that
  // stream was open just for reading.
  holder.Close();
  dos::FILE* alone = dos::fopen_exclusive("A:\\PLAIN.DAT", "rb");
  ASSERT_NE(alone, nullptr);
  // While held exclusively, nobody else opens it either.
  EXPECT_EQ(dos::fopen("A:\\PLAIN.DAT", "rb"), nullptr);
  dos::fclose(alone);
}

// The same file is reached by its plain path, by another spelling that goes through FOLDER and
// back, and by an open stream; the three identities must be equal, or a copy could not recognise
// its own source.
TEST_F(WinDiskTest, IdentityTellsFilesApartWhateverTheirName) {
  dos::FileId a, b, c;
  ASSERT_EQ(dos::file_identity("A:\\PLAIN.DAT", &a), 0);
  ASSERT_EQ(dos::file_identity("a:\\folder\\..\\plain.dat", &b), 0);
  ASSERT_EQ(dos::file_identity("A:\\LOCKED.DAT", &c), 0);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  dos::File stream("A:\\PLAIN.DAT", "rb");
  dos::FileId d;
  ASSERT_EQ(dos::identity(stream, &d), 0);
  EXPECT_EQ(a, d);
  // A copy never empties its own source.
  EXPECT_EQ(dos::fopen_apart("A:\\PLAIN.DAT", "w+b", &a, 1), nullptr);
  EXPECT_EQ(rig.ReadFile("A:\\PLAIN.DAT"), "plain");
}

TEST_F(WinDiskTest, SearchGivesNamesAttributesAndDotsInNameOrder) {
  rig.MakeFile("A:\\FOLDER\\b.txt", "bb");
  rig.MakeFile("A:\\FOLDER\\A.TXT", "a");
  rig.MakeFile("A:\\FOLDER\\.hidden", "h");
  fs::create_directories(rig.HostPath("A:\\FOLDER\\SUB"));
  // Walks a search to its end, which is the first nonzero result, and writes an entry as
  // name/attributes/size. LOCKED.DAT/1/6 is thus a read-only file of six bytes.
  auto list = [](const char* pattern, unsigned attributes) {
    std::vector<std::string> names;
    dos::find_t entry;
    for (unsigned r = dos::_dos_findfirst(pattern, attributes, &entry); r == 0;
         r = dos::_dos_findnext(&entry))
      names.push_back(std::string(entry.name) + "/" + std::to_string(entry.attrib) + "/" +
                      std::to_string(entry.size));
    return names;
  };
  // The order goes by character code: dots first, then capitals, then small letters, so SUB comes
  // before b.txt. Attribute 16 is a folder and 2 a hidden file.
  EXPECT_EQ(list("A:\\FOLDER\\*.*", dos::_A_SUBDIR | dos::_A_HIDDEN),
            (std::vector<std::string>{"./16/0", "../16/0", ".hidden/2/1", "A.TXT/0/1", "SUB/16/0",
                                      "b.txt/0/2"}));
  // The pattern ignores case and so finds b.txt, but the name comes back as it is stored.
  EXPECT_EQ(list("A:\\FOLDER\\*.TXT", 0), (std::vector<std::string>{"A.TXT/0/1", "b.txt/0/2"}));
  // With no attributes asked for, FOLDER is left out, while the read-only file is still listed.
  // The root has no dot entries.
  EXPECT_EQ(list("A:\\*.*", 0), (std::vector<std::string>{"LOCKED.DAT/1/6", "PLAIN.DAT/0/5"}));
  EXPECT_EQ(list("A:\\NOWHERE\\*.*", 0), std::vector<std::string>{});
  char name[256];
  ASSERT_EQ(dos::find_entry("A:\\FOLDER\\B.TXT", name, sizeof name), 1);
  EXPECT_STREQ(name, "b.txt");
}

TEST_F(WinDiskTest, RemoveKeepsFoldersAndReadOnlyFiles) {
  EXPECT_NE(dos::remove("A:\\LOCKED.DAT"), 0);
  EXPECT_NE(dos::remove("A:\\FOLDER"), 0);
  EXPECT_EQ(dos::remove("A:\\PLAIN.DAT"), 0);
  EXPECT_EQ(dos::exists("A:\\PLAIN.DAT"), 0);
  EXPECT_EQ(dos::exists("A:\\LOCKED.DAT"), 1);
  dos::Stat status;
  ASSERT_EQ(dos::stat("A:\\LOCKED.DAT", &status), 0);
  EXPECT_TRUE(status.readOnly);
  EXPECT_EQ(status.size, 6u);
}

// GetDriveType counts drives from 0, so A is 0 and D is 3, whereas getdiskfree and getmedium count
// from 1, so B is 1 for the one and 2 for the others.
TEST_F(WinDiskTest, DrivesWithGapsStillListEveryDrive) {
  rig.AddDrive('D', "fixed", "d");
  // Letters the rig does not lay over keep the system's; the letters after
  // the last drive are none.
  EXPECT_EQ(GetDriveType(0), DRIVE_REMOVABLE);
  EXPECT_EQ(GetDriveType(2), DRIVE_FIXED);
  EXPECT_EQ(GetDriveType(3), DRIVE_FIXED);
  // The last letter depends on the system the test runs on: no drive at all and a fixed drive (3)
  // are both accepted.
  EXPECT_EQ(GetDriveType(25), GetDriveType(25) == DRIVE_NO_ROOT_DIR ? DRIVE_NO_ROOT_DIR : 3u);
  SetWinDriveOverride("B=removable:");
  UINT previous = GetDriveType(1);
  EXPECT_EQ(previous, DRIVE_REMOVABLE);
  DWORD free = 0;
  EXPECT_EQ(dos::getdiskfree(2, &free), 0);  // no medium in B:
  EXPECT_EQ(dos::fopen("B:\\X", "w+b"), nullptr);
  EXPECT_EQ(dos::getmedium(2), 0u);
}

// A medium's number follows the folder in the drive: it changes with disk2, comes back with disk1,
// and is not 0, the value an empty drive gives. NEW.DAT was written to disk1, so committing while
// disk2 is in must fail.
TEST_F(WinDiskTest, MediaAreToldApartAndCommitsFailForAnotherMedium) {
  const std::uint64_t first = dos::getmedium(1);
  EXPECT_NE(first, 0u);
  dos::File file("A:\\NEW.DAT", "w+b");
  dos::fwrite("abc", 1, 3, file);
  file.Close();
  rig.PutMedium('A', "disk2");
  EXPECT_NE(dos::getmedium(1), first);
  EXPECT_EQ(dos::commit(1), -1);
  rig.PutMedium('A', "disk1");
  EXPECT_EQ(dos::getmedium(1), first);
  EXPECT_EQ(dos::commit(1), 0);  // forgotten either way
}

// The disk goes out of scope before the fixture's rig, so its destructor has taken the hook away
// by the time the rig commits what is left.
TEST_F(WinDiskTest, ReadErrorAndCommitFailureShowWhereTheyHappen) {
  wintest::FailingDisk disk;
  SetWinDiskHook(&disk);
  rig.MakeFile("A:\\BIG.DAT", SeededBytes(10000, 2));
  disk.failReadsAt = 4000;
  dos::File in("A:\\BIG.DAT", "rb");
  char buffer[10000];
  // The bytes in front of the fault are still delivered: 4000 of 10000, with the error flag set
  // and not end of file, which is how a caller tells a bad medium from a short file.
  EXPECT_EQ(dos::fread(buffer, 1, sizeof buffer, in), 4000u);
  EXPECT_TRUE(dos::ferror(in));
  EXPECT_FALSE(dos::feof(in));
  in.Close();

  disk.failFlush = true;
  dos::File out("A:\\OUT.DAT", "w+b");
  EXPECT_EQ(dos::fwrite("abc", 1, 3, out), 3u);
  EXPECT_EQ(out.Close(), 0);  // the close does not wait for the medium
  EXPECT_EQ(dos::commit(1), -1);
  // The failed commit has dropped its pending work, so a new write and commit must succeed once
  // the fault is gone.
  disk.failFlush = false;
  dos::File again("A:\\OUT.DAT", "w+b");
  dos::fwrite("abc", 1, 3, again);
  again.Close();
  EXPECT_EQ(dos::commit(1), 0);
  SetWinDiskHook(nullptr);
}

TEST_F(WinDiskTest, ModulePathIsTheProgramsDosPath) {
  char path[300];
  // Lays a letter over the folder of the running test program, so that its path can be told as a
  // DOS path. The test leaves open which letter is reported.
  rig.PutSystemFolder('P', fs::path(ProgramHostPath()).parent_path().string());
  const DWORD n = GetModuleFileName(path, sizeof path);
  ASSERT_GT(n, 3u);
  EXPECT_EQ(std::string(path).substr(1, 2), ":\\");
  dos::Stat status;
  ASSERT_EQ(dos::stat(path, &status), 0);
  EXPECT_GT(status.size, 1000u);
  EXPECT_EQ(GetModuleFileName(path, 3), 0u);  // does not fit
}

// A floppy-sized medium that scripts/test maps onto a drive letter
// (QUORVANE_WIN_FULL_DRIVE): a write that passes its room stops at the byte
// where the medium is full, and the medium then reads full.
TEST(WinFullDiskTest, FullMediumShowsAsAShortCountAtItsTrueByte) {
  const char* letter = std::getenv("QUORVANE_WIN_FULL_DRIVE");
  if (!letter || !*letter) GTEST_SKIP() << "no floppy-sized drive mapped (QUORVANE_WIN_FULL_DRIVE)";
  const std::string path = std::string(1, letter[0]) + ":\\FULL.DAT";
  // Turns the letter into the drive number counted from 1, so 'A' gives 1; the variable must hold
  // a capital.
  const unsigned drive = static_cast<unsigned>(letter[0] - 'A' + 1);
  DWORD before = 0;
  ASSERT_EQ(dos::getdiskfree(drive, &before), 1);
  // The write below is 2000000 bytes long, so less room than this makes sure that it runs into the
  // end of the medium.
  ASSERT_LT(before, 2000000u);
  const std::string bytes = SeededBytes(2000000, 5);
  dos::File file(path.c_str(), "w+b");
  ASSERT_TRUE(file);
  const std::size_t put = dos::fwrite(bytes.data(), 1, bytes.size(), file);
  EXPECT_LT(put, bytes.size());
  EXPECT_GT(put, 0u);
  EXPECT_FALSE(dos::ferror(file));  // a full disk is a short count, not a fault
  ASSERT_EQ(dos::fseek(file, 0, dos::kSeekEnd), 0);
  EXPECT_EQ(dos::ftell(file), static_cast<std::int64_t>(put));  // every byte counted is there
  std::string back(put, '\0');
  dos::fseek(file, 0, dos::kSeekSet);
  EXPECT_EQ(dos::fread(back.data(), 1, put, file), put);
  EXPECT_EQ(back, bytes.substr(0, put));
  file.Close();
  EXPECT_EQ(dos::commit(drive), 0);
  // Starts at a value other than the expected 0, so that the zero has to come from the call.
  DWORD after = 1;
  EXPECT_EQ(dos::getdiskfree(drive, &after), 1);
  EXPECT_EQ(after, 0u);
  EXPECT_EQ(dos::remove(path.c_str()), 0);
}

}  // namespace
