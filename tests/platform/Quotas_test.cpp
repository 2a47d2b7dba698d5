// What may refuse a write decides whether a file's blocks are gathered into
// large writes: nothing but a full medium, or a quota with room well beyond
// what is gathered, lets them gather; a quota near its limit, or a medium
// that cannot tell, gets every block at once. A refusal in the middle of a
// gather fails the file for good; one that comes block by block shows as a
// short count at its true byte. Both kinds of file that gather: a chunk made
// anew and a restored file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/disk/DiskHook.h"
#include "platform/disk/Dos.h"
#include "support/DiskFaults.h"
#include "support/DiskTest.h"

namespace {

constexpr std::size_t kBlock = 4096;
constexpr int kBlocks = 128;

// Answers what may refuse writes, and notes each write's size.
class QuotaAnswer : public DiskHook {
 public:
  QuotaAnswer(int kind, std::uint64_t room) : m_kind(kind), m_room(room) {
    m_below = SetDiskHook(this);
  }
  ~QuotaAnswer() override { SetDiskHook(m_below); }
  std::vector<std::size_t> writes;
  int asked = 0;           // what may refuse writes
  int looks = 0;           // free space
  std::uint64_t free = 0;  // 0: the medium's own answer

  int Quotas(const char*, int, std::uint64_t* room, std::uint64_t* largestFile) override {
    ++asked;
    *room = m_room;
    *largestFile = 0;
    return m_kind;
  }
  int FreeBytes(const char* root, int fd, std::uint64_t* bytes) override {
    ++looks;
    if (!free) return DiskHook::FreeBytes(root, fd, bytes);
    *bytes = free;
    return 1;
  }
  long WriteAt(const HookedFile& file, int fd, const void* bytes, std::size_t count,
               std::int64_t offset) override {
    writes.push_back(count);
    return DiskHook::WriteAt(file, fd, bytes, count, offset);
  }

 private:
  int m_kind;
  std::uint64_t m_room;
  DiskHook* m_below;
};

struct Case {
  const char* what;
  int kind;
  std::uint64_t room;
  bool gathers;
};
const Case kCases[] = {
    {"no quota on", kQuotasNone, 0, true},
    {"a quota with room", kQuotasOn, 1ull << 30, true},
    {"a quota near its limit", kQuotasOn, 1ull << 20, false},
    {"a medium that cannot tell", kQuotasUnknown, 0, false},
};

enum Opener { kChunk, kRestoredFile };

dos::FILE* OpenAs(Opener opener, const char* path) {
  if (opener == kChunk) return dos::fopen(path, "w+b");
  dos::MadeFile made;
  return dos::fopen_new(path, &made);
}

using QuotasTest = DiskTest;

TEST_F(QuotasTest, BlocksGatherOnlyWhereNothingUnseenCanRefuseThem) {
  MakeFolder("c");
  Drives("C=fixed:{}/c");
  const std::string block(kBlock, 'q');
  int row = 0;
  for (const Case& c : kCases) {
    for (Opener opener : {kChunk, kRestoredFile}) {
      SCOPED_TRACE(std::string(c.what) + (opener == kChunk ? ", a chunk" : ", a restored file"));
      // A medium of its own for each row: what may refuse writes is asked
      // once per medium.
      const std::string folder = "f" + std::to_string(row++);
      MakeFolder(folder);
      Drives("C=fixed:{}/" + folder);
      const std::string name = "F.DAT";
      QuotaAnswer answer(c.kind, c.room);
      dos::FILE* f = OpenAs(opener, ("C:\\" + name).c_str());
      ASSERT_NE(f, nullptr);
      for (int i = 0; i < kBlocks; ++i) ASSERT_EQ(dos::fwrite(block.data(), 1, kBlock, f), kBlock);
      EXPECT_EQ(dos::fclose(f), 0);
      EXPECT_EQ(ReadHostFile(folder + "/" + name).size(), kBlock * kBlocks);
      if (c.gathers)
        EXPECT_LT(answer.writes.size(), static_cast<std::size_t>(kBlocks / 16));
      else
        EXPECT_EQ(answer.writes.size(), static_cast<std::size_t>(kBlocks));
    }
  }
}

TEST_F(QuotasTest, ARefusalFailsAGatheredFileAndShowsAtItsByteOtherwise) {
  MakeFolder("c");
  Drives("C=fixed:{}/c");
  const std::string block(kBlock, 'r');
  constexpr std::uint64_t kLetThrough = 100000;
  int row = 0;
  for (const Case& c : kCases) {
    for (Opener opener : {kChunk, kRestoredFile}) {
      SCOPED_TRACE(std::string(c.what) + (opener == kChunk ? ", a chunk" : ", a restored file"));
      const std::string folder = "r" + std::to_string(row++);
      MakeFolder(folder);
      Drives("C=fixed:{}/" + folder);
      const std::string name = "R.DAT";
      QuotaAnswer answer(c.kind, c.room);
      dos::FILE* f = OpenAs(opener, ("C:\\" + name).c_str());
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(InjectWriteFault(("C:\\" + name).c_str(), kLetThrough, kWriteFaultNoRoom), 1);
      std::uint64_t reported = 0;
      bool shortCount = false;
      for (int i = 0; i < kBlocks && !shortCount; ++i) {
        const std::size_t n = dos::fwrite(block.data(), 1, kBlock, f);
        reported += n;
        shortCount = n < kBlock;
      }
      const int closed = dos::fclose(f);
      const std::uint64_t landed = ReadHostFile(folder + "/" + name).size();
      EXPECT_LE(landed, kLetThrough);
      if (c.gathers) {
        // Reported as written, then refused at the write-out: never a whole
        // file, and the close says so.
        EXPECT_EQ(closed, -1);
        EXPECT_LT(landed, reported);
      } else {
        EXPECT_TRUE(shortCount);
        EXPECT_EQ(reported, kLetThrough) << "the short count stands at the true byte";
        EXPECT_EQ(landed, kLetThrough);
        EXPECT_EQ(closed, 0);
      }
      ClearDiskFaults();
    }
  }
}

// What may refuse writes is asked again for each medium put in, but once
// for all the disks of a virtual set, which are folders of one filesystem.
TEST_F(QuotasTest, AskedForEachMediumAndOnceForAVirtualSet) {
  struct Row {
    const char* what;
    const char* capacity;
    int asked;
  };
  const Row rows[] = {{"media of their own", "", 3}, {"the disks of a virtual set", "@1457664", 1}};
  const std::string block(kBlock, 'm');
  int row = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    QuotaAnswer answer(kQuotasNone, 0);
    for (int disk = 0; disk < 3; ++disk) {
      const std::string folder = "m" + std::to_string(row) + "d" + std::to_string(disk);
      MakeFolder(folder);
      Drives("A=removable:{}/" + folder + r.capacity);
      dos::FILE* f = dos::fopen("A:\\QV_00001.ZKV", "w+b");
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(dos::fwrite(block.data(), 1, kBlock, f), kBlock);
      EXPECT_EQ(dos::fclose(f), 0);
      EXPECT_EQ(ReadHostFile(folder + "/QV_00001.ZKV"), block);
    }
    EXPECT_EQ(answer.asked, r.asked);
    ++row;
  }
}

// A chunk made right after a look at the drive's free space takes that
// look; once anything was written since, it looks again, so that a medium
// nearly filled in between gets its blocks one at a time and a refusal
// shows at its byte.
TEST_F(QuotasTest, AFreeSpaceLookServesOnlyUntilTheNextWrite) {
  struct Row {
    const char* what;
    bool writtenBetween;
    int looks;  // at the free space, or -1: one for each block
    bool gathers;
  };
  const Row rows[] = {{"nothing written in between", false, 1, true},
                      {"a file written in between", true, -1, false}};
  const std::string block(kBlock, 'w');
  int row = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string folder = "w" + std::to_string(row++);
    MakeFolder("c");
    MakeFolder(folder);
    Drives("C=fixed:{}/c;A=removable:{}/" + folder);
    QuotaAnswer answer(kQuotasNone, 0);
    answer.free = 1ull << 30;
    DWORD free = 0;
    ASSERT_EQ(dos::getdiskfree(1, &free), 1);
    if (r.writtenBetween) {
      dos::FILE* other = dos::fopen("C:\\OTHER.DAT", "wb");
      ASSERT_NE(other, nullptr);
      EXPECT_EQ(dos::fwrite("other", 1, 5, other), 5u);
      EXPECT_EQ(dos::fclose(other), 0);
      answer.free = 1ull << 20;  // the medium filled up since
    }
    answer.writes.clear();
    dos::FILE* f = dos::fopen("A:\\QV_00001.ZKV", "w+b");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < kBlocks; ++i) ASSERT_EQ(dos::fwrite(block.data(), 1, kBlock, f), kBlock);
    EXPECT_EQ(dos::fclose(f), 0);
    EXPECT_EQ(ReadHostFile(folder + "/QV_00001.ZKV").size(), kBlock * kBlocks);
    if (r.looks >= 0) {
      EXPECT_EQ(answer.looks, r.looks);
    }
    if (r.gathers)
      EXPECT_LT(answer.writes.size(), static_cast<std::size_t>(kBlocks / 16));
    else
      EXPECT_EQ(answer.writes.size(), static_cast<std::size_t>(kBlocks));
  }
}

// The host's own answer for the test folder's filesystem, which has no
// quota on (or no quota support): nothing but a full medium refuses there.
TEST_F(QuotasTest, TheHostTellsWhenNoQuotaIsOn) {
  MakeFolder("c");
  Drives("C=fixed:{}/c");
  DWORD free = 0;
  ASSERT_EQ(dos::getdiskfree(3, &free), 1);
  dos::FILE* f = dos::fopen("C:\\HOST.DAT", "w+b");
  ASSERT_NE(f, nullptr);
  dos::fclose(f);
  std::uint64_t room = 0, largest = 0;
  const std::string folder = Host("c");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int kind = SystemDisk().Quotas(folder.c_str(), fd, &room, &largest);
  ::close(fd);
  EXPECT_NE(kind, kQuotasUnknown) << "this kernel answers whether quotas are on";
}

}  // namespace
