// The disk services read ahead underneath the engines' 4096-byte steps and
// write each block at once where a quota may refuse it; where the medium
// keeps none (FAT), a file made anew gathers its blocks. What a caller sees
// must be what the medium answers: a bad byte shows where it lies, a full or
// failing medium shows as a short count at the true byte, or, once bytes
// were gathered, fails the file for good; and the free space after a chunk
// is what plain write(2) calls leave.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/disk/DiskHook.h"
#include "platform/disk/Dos.h"
#include "support/DiskFaults.h"
#include "support/DiskTest.h"

namespace {

// What a medium made the writes of one file come to.
struct Fill {
  std::vector<std::size_t> counts;  // each write's count, up to the first short one
  std::size_t total = 0;
  int closeResult = -1;
  std::uint64_t freeAfter = 0;  // statvfs after the close
};

std::uint64_t FreeOn(const std::string& folder) {
  struct ::statvfs fs;
  if (::statvfs(folder.c_str(), &fs) != 0) return 0;
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// Laid over the hook the tests' drives and faults live in: notes each write
// that reaches a descriptor, answers whether the media keep quotas, and
// refuses, as FAT does, any byte past its largest file.
class WriteRecorder : public DiskHook {
 public:
  struct Write {
    std::size_t count;
    std::int64_t offset;
  };
  static constexpr int kAsTheHostSays = -1;
  explicit WriteRecorder(int keepsQuotas) : m_keepsQuotas(keepsQuotas) {
    m_below = SetDiskHook(this);
  }
  ~WriteRecorder() override { SetDiskHook(m_below); }

  std::vector<Write> writes;
  bool fatLimit = false;

  long WriteAt(const HookedFile& file, int fd, const void* bytes, std::size_t count,
               std::int64_t offset) override {
    writes.push_back({count, offset});
    constexpr std::int64_t kLargest = 0xFFFFFFFF;
    if (fatLimit && offset + static_cast<std::int64_t>(count) > kLargest) {
      if (offset >= kLargest) {
        errno = EFBIG;
        return -1;
      }
      count = static_cast<std::size_t>(kLargest - offset);
    }
    return DiskHook::WriteAt(file, fd, bytes, count, offset);
  }
  // 1: the medium cannot tell what may refuse a write (every write goes out
  // at once); 0: as FAT, nothing but a full medium.
  int Quotas(const char* root, int rootFd, std::uint64_t* room,
             std::uint64_t* largestFile) override {
    if (m_keepsQuotas == kAsTheHostSays) return DiskHook::Quotas(root, rootFd, room, largestFile);
    *room = 0;
    *largestFile = m_keepsQuotas ? 0 : 0xFFFFFFFFu;
    return m_keepsQuotas ? kQuotasUnknown : kQuotasNone;
  }

 private:
  int m_keepsQuotas;
  DiskHook* m_below;
};

// A chunk as the split writes it: a placeholder, data in 4096-byte blocks
// until one comes back short, then the header again over the placeholder.
struct Chunk {
  std::size_t reported = 0;  // data bytes the writes reported
  bool headerPlaced = false;
  int closeResult = -1;
};

Chunk WriteChunk(const char* dosPath, const std::string& data) {
  Chunk chunk;
  dos::FILE* f = dos::fopen(dosPath, "w+b");
  EXPECT_NE(f, nullptr) << dosPath;
  if (!f) return chunk;
  const std::string placeholder(308, '\0');
  if (dos::fwrite(placeholder.data(), 1, placeholder.size(), f) == placeholder.size())
    for (std::size_t done = 0; done < data.size();) {
      std::size_t n = std::min<std::size_t>(4096, data.size() - done);
      std::size_t placed = dos::fwrite(data.data() + done, 1, n, f);
      chunk.reported += placed;
      done += n;
      if (placed < n) break;
    }
  const std::string header(308, 'H');
  chunk.headerPlaced = dos::fseek(f, 0, dos::kSeekSet) == 0 &&
                       dos::fwrite(header.data(), 1, header.size(), f) == header.size();
  chunk.closeResult = dos::fclose(f);
  return chunk;
}

}  // namespace

class StreamBuffersTest : public DiskTest {
 protected:
  void SetUp() override {
    DiskTest::SetUp();
    MakeFolder("c");
    Drives("C=fixed:{}/c");
  }

  // Writes blocks of `block` bytes through a stream until one comes back short.
  Fill FillThroughStream(const std::string& folder, std::size_t block) {
    Fill fill;
    std::string dosPath = "C:\\" + folder + "\\FILL.DAT";
    dos::FILE* f = dos::fopen(dosPath.c_str(), "w+b");
    EXPECT_NE(f, nullptr) << dosPath;
    if (!f) return fill;
    std::string data = qvtest::SeededBytes(block, 3);
    // Bounded, so that writes taken beyond the medium's room fail the test.
    for (std::size_t n = block; n == block && fill.total < 64 * 1024 * 1024;) {
      n = dos::fwrite(data.data(), 1, block, f);
      fill.counts.push_back(n);
      fill.total += n;
    }
    EXPECT_TRUE(dos::ferror(f));
    fill.closeResult = dos::fclose(f);
    fill.freeAfter = FreeOn(Host("c/" + folder));
    return fill;
  }

  // The same with plain write(2) calls: what the medium itself answers.
  Fill FillDirectly(const std::string& folder, std::size_t block) {
    Fill fill;
    int fd = ::open(Host("c/" + folder + "/FILL.DAT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    std::string data = qvtest::SeededBytes(block, 3);
    for (std::size_t n = block; n == block;) {
      ssize_t placed = ::write(fd, data.data(), block);
      n = placed < 0 ? 0 : static_cast<std::size_t>(placed);
      fill.counts.push_back(n);
      fill.total += n;
    }
    fill.closeResult = ::close(fd);
    fill.freeAfter = FreeOn(Host("c/" + folder));
    return fill;
  }
};

// A bad byte inside the window that is read ahead: the bytes before it come,
// then the error. A medium that fails once the stream holds the window gives
// the bytes it already read, and fails at the first read past them.
TEST_F(StreamBuffersTest, ReadErrorInsideTheReadAheadWindow) {
  const std::string bytes = qvtest::SeededBytes(3 * 256 * 1024 + 1000, 1);
  MakeFile("c/SRC.DAT", bytes);
  struct Case {
    const char* name;
    std::uint64_t badByte;
    int blocksBeforeInjection;  // -1: injected before the open
    std::uint64_t errorAt;      // 0: at the bad byte
  };
  const Case cases[] = {
      {"inside the first window", 3 * 4096 + 100, -1, 0},
      {"on a block boundary", 20 * 4096, -1, 0},
      {"first byte of the second window", 4096 + 256 * 1024, -1, 0},
      {"last byte of the file", bytes.size() - 1, -1, 0},
      // The window is read from the second block on.
      {"after the window was filled", 40 * 4096 + 7, 3, 4096 + 256 * 1024},
      {"in the block about to be read", 5 * 4096 + 1, 5, 4096 + 256 * 1024},
      {"past the window already read", 4096 + 256 * 1024 + 9, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearDiskFaults();
    if (c.blocksBeforeInjection < 0) {
      ASSERT_EQ(InjectReadError("C:\\SRC.DAT", c.badByte), 1);
    }
    dos::FILE* f = dos::fopen("C:\\SRC.DAT", "r+b");
    ASSERT_NE(f, nullptr);
    std::string got;
    char buffer[4096];
    std::size_t n = sizeof buffer;
    for (int block = 0; n == sizeof buffer; ++block) {
      if (block == c.blocksBeforeInjection) {
        ASSERT_EQ(InjectReadError("C:\\SRC.DAT", c.badByte), 1);
      }
      n = dos::fread(buffer, 1, sizeof buffer, f);
      got.append(buffer, n);
      if (n == sizeof buffer) {
        EXPECT_FALSE(dos::ferror(f));
      }
    }
    const std::uint64_t errorAt = c.errorAt ? c.errorAt : c.badByte;
    EXPECT_EQ(got.size(), errorAt);
    EXPECT_TRUE(got == bytes.substr(0, errorAt)) << "the bytes before the error differ";
    EXPECT_TRUE(dos::ferror(f));
    EXPECT_FALSE(dos::feof(f));
    EXPECT_EQ(dos::ftell(f), static_cast<std::int64_t>(errorAt));
    EXPECT_EQ(dos::fread(buffer, 1, sizeof buffer, f), 0u);  // the sector stays bad
    dos::fclose(f);
  }
}

// Read in order to the end: the end shows as it does without read-ahead, and
// a seek or a write forgets what was read ahead, so changed bytes are seen.
TEST_F(StreamBuffersTest, ReadAheadEndsAndForgetsAsADirectReadWould) {
  const std::string bytes = qvtest::SeededBytes(64 * 4096, 2);  // a whole number of blocks
  MakeFile("c/SRC.DAT", bytes);
  dos::FILE* f = dos::fopen("C:\\SRC.DAT", "r+b");
  ASSERT_NE(f, nullptr);
  char buffer[4096];
  std::string got;
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(dos::fread(buffer, 1, sizeof buffer, f), sizeof buffer);
    got.append(buffer, sizeof buffer);
  }
  EXPECT_TRUE(got == bytes);
  EXPECT_FALSE(dos::feof(f));  // a full block never ends the file
  EXPECT_EQ(dos::fread(buffer, 1, sizeof buffer, f), 0u);
  EXPECT_TRUE(dos::feof(f));
  EXPECT_FALSE(dos::ferror(f));

  // Another writer changes bytes this stream has read ahead; a seek finds them.
  ASSERT_EQ(dos::fseek(f, 0, dos::kSeekSet), 0);
  ASSERT_EQ(dos::fread(buffer, 1, sizeof buffer, f), sizeof buffer);
  ASSERT_EQ(dos::fread(buffer, 1, sizeof buffer, f), sizeof buffer);  // now reading ahead
  int fd = ::open(Host("c/SRC.DAT").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "OUTSIDE", 7, 4 * 4096), 7);
  ::close(fd);
  ASSERT_EQ(dos::fseek(f, 4 * 4096, dos::kSeekSet), 0);
  ASSERT_EQ(dos::fread(buffer, 1, 7, f), 7u);
  EXPECT_EQ(std::string(buffer, 7), "OUTSIDE");

  // A write through another stream of the same file lands in the window
  // this one read ahead; reading on in order finds it.
  ASSERT_EQ(dos::fseek(f, 6 * 4096, dos::kSeekSet), 0);
  ASSERT_EQ(dos::fread(buffer, 1, sizeof buffer, f), sizeof buffer);
  ASSERT_EQ(dos::fread(buffer, 1, sizeof buffer, f), sizeof buffer);  // reading ahead from 7 * 4096
  dos::FILE* other = dos::fopen("C:\\SRC.DAT", "r+b");
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(dos::fseek(other, 8 * 4096, dos::kSeekSet), 0);
  ASSERT_EQ(dos::fwrite("OTHER", 1, 5, other), 5u);
  ASSERT_EQ(dos::fread(buffer, 1, 5, f), 5u);  // at 8 * 4096
  EXPECT_EQ(std::string(buffer, 5), "OTHER");
  // And a write through this stream, read back after a seek.
  ASSERT_EQ(dos::fwrite("SELF", 1, 4, f), 4u);  // at 8 * 4096 + 5
  ASSERT_EQ(dos::fseek(f, 8 * 4096, dos::kSeekSet), 0);
  ASSERT_EQ(dos::fread(buffer, 1, 9, f), 9u);
  EXPECT_EQ(std::string(buffer, 9), "OTHERSELF");
  EXPECT_EQ(dos::fclose(other), 0);
  EXPECT_EQ(dos::fclose(f), 0);
  std::string expected = bytes;
  expected.replace(4 * 4096, 7, "OUTSIDE");
  expected.replace(8 * 4096, 9, "OTHERSELF");
  EXPECT_TRUE(ReadHostFile("c/SRC.DAT") == expected);
}

// Writes until a real small filesystem is full, in blocks that do and do not
// divide its size. Each ends at the byte where write(2) itself stops, with a
// clean close, the reported bytes in the file and the same free space.
TEST_F(StreamBuffersTest, WritesReachAFullFilesystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  struct Case {
    const char* name;
    const char* size;
    std::size_t block;
  };
  const Case cases[] = {
      {"whole blocks", "size=1m", 4096},
      {"blocks across pages", "size=1100k", 3000},
      {"small filesystem", "size=200k", 3000},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string viaStream = "s" + std::to_string(n), direct = "d" + std::to_string(n);
    ++n;
    if (!MountTmpfs("c/" + viaStream, c.size) || !MountTmpfs("c/" + direct, c.size))
      GTEST_SKIP() << "this process may not mount a tmpfs";
    Fill stream = FillThroughStream(viaStream, c.block);
    Fill plain = FillDirectly(direct, c.block);
    EXPECT_EQ(stream.counts, plain.counts);
    EXPECT_EQ(stream.total, plain.total);
    EXPECT_EQ(stream.closeResult, 0);  // never a later error
    EXPECT_EQ(ReadHostFile("c/" + viaStream + "/FILL.DAT").size(), stream.total);
    EXPECT_EQ(stream.freeAfter, plain.freeAfter);
    EXPECT_LT(stream.freeAfter, 4096u);
  }
}

// The split measures the free space while the chunk is still open, then
// rewrites its header and closes it. Each of those must find what plain
// write(2) calls of the same bytes leave, whatever length the chunk has.
TEST_F(StreamBuffersTest, FreeSpaceAfterAChunkAsWithPlainWrites) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  if (!MountTmpfs("c/held", "size=2m") || !MountTmpfs("c/plain", "size=2m"))
    GTEST_SKIP() << "this process may not mount a tmpfs";
  Drives("C=fixed:{}/c;D=fixed:{}/c/held;E=fixed:{}/c/plain");
  const std::size_t lengths[] = {0, 1, 3788, 4096, 300000, 262144 - 308, 1457664 - 308, 1800000};
  const std::string data = qvtest::SeededBytes(1800000, 4);
  for (std::size_t length : lengths)
    for (bool probeOpen : {true, false}) {
      SCOPED_TRACE("chunk of " + std::to_string(length) + " data bytes" +
                   (probeOpen ? "" : ", not measured while open"));
      DWORD openFree[2] = {}, closedFree[2] = {};
      const char* drives[2] = {"D:\\CHUNK.DAT", "E:\\CHUNK.DAT"};
      for (int i = 0; i < 2; ++i) {
        if (i == 1) {
          // The same bytes by plain write(2), in one piece.
          std::string whole = std::string(308, 'H') + data.substr(0, length);
          int fd = ::open(Host("c/plain/CHUNK.DAT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          ASSERT_GE(fd, 0);
          ASSERT_EQ(::write(fd, whole.data(), whole.size()), static_cast<ssize_t>(whole.size()));
          if (probeOpen) {
            ASSERT_EQ(dos::getdiskfree(4 + i, &openFree[i]), 1);
          }
          ASSERT_EQ(::close(fd), 0);
          ASSERT_EQ(dos::getdiskfree(4 + i, &closedFree[i]), 1);
          continue;
        }
        dos::FILE* f = dos::fopen(drives[i], "w+b");
        ASSERT_NE(f, nullptr);
        std::string header(308, '\0');
        ASSERT_EQ(dos::fwrite(header.data(), 1, header.size(), f), header.size());
        for (std::size_t done = 0; done < length;) {
          std::size_t n = std::min<std::size_t>(4096, length - done);
          ASSERT_EQ(dos::fwrite(data.data() + done, 1, n, f), n);
          done += n;
        }
        if (probeOpen) {
          ASSERT_EQ(dos::getdiskfree(4 + i, &openFree[i]), 1);
        }
        header.assign(308, 'H');
        ASSERT_EQ(dos::fseek(f, 0, dos::kSeekSet), 0);
        ASSERT_EQ(dos::fwrite(header.data(), 1, header.size(), f), header.size());
        ASSERT_EQ(dos::fclose(f), 0);
        ASSERT_EQ(dos::getdiskfree(4 + i, &closedFree[i]), 1);
        EXPECT_TRUE(ReadHostFile("c/held/CHUNK.DAT") == header + data.substr(0, length));
      }
      EXPECT_EQ(openFree[0], openFree[1]);
      EXPECT_EQ(closedFree[0], closedFree[1]);
      ASSERT_EQ(dos::remove("D:\\CHUNK.DAT"), 0);
      ASSERT_EQ(dos::remove("E:\\CHUNK.DAT"), 0);
    }
}

// A medium that fails from byte N on (the descriptor's pwrite refused, as a
// failing stick does): the count reported is the count in the file, at its
// true byte, whatever the block size; the header written again over bytes
// already there still lands, and the file holds exactly what was reported.
TEST_F(StreamBuffersTest, WriteRefusedAtTheDescriptorShowsAtItsByte) {
  const std::string data = qvtest::SeededBytes(300000, 6);
  const std::size_t failAt[] = {308, 4096, 100000, 262144 + 17};
  for (std::size_t limit : failAt) {
    SCOPED_TRACE("medium fails after " + std::to_string(limit) + " bytes");
    ClearDiskFaults();
    MakeFolder("c/m" + std::to_string(limit));
    std::string dosPath = "C:\\m" + std::to_string(limit) + "\\CHUNK.DAT";
    ASSERT_EQ(InjectWriteFault(Host("c/m" + std::to_string(limit)).c_str(), limit, kWriteFaultIo),
              1);
    dos::FILE* f = dos::fopen(dosPath.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    std::size_t reported = 0;
    for (std::size_t done = 0; done < data.size();) {
      std::size_t n = std::min<std::size_t>(4096, data.size() - done);
      std::size_t placed = dos::fwrite(data.data() + done, 1, n, f);
      reported += placed;
      done += n;
      if (placed < n) break;
    }
    EXPECT_EQ(reported, limit);
    EXPECT_TRUE(dos::ferror(f));
    ASSERT_EQ(dos::fseek(f, 0, dos::kSeekSet), 0);
    EXPECT_EQ(dos::fwrite("FINISHED", 1, 8, f), 8u);
    EXPECT_EQ(dos::fclose(f), 0);
    std::string expected = data.substr(0, limit);
    expected.replace(0, 8, "FINISHED");
    EXPECT_TRUE(ReadHostFile("c/m" + std::to_string(limit) + "/CHUNK.DAT") == expected)
        << "the file is not what was reported";
  }
  ClearDiskFaults();
}

// A virtual disk's capacity cuts the writes short at its byte, and the file
// holds exactly what was reported, also where the writes are gathered.
TEST_F(StreamBuffersTest, VirtualDiskFillsToItsCapacity) {
  for (bool keepsQuotas : {true, false}) {
    SCOPED_TRACE(keepsQuotas ? "may keep quotas" : "keeps none");
    std::string folder = keepsQuotas ? "plain" : "fat";
    MakeFolder(folder);
    Drives("A=removable:{}/" + folder + "@1457664");
    WriteRecorder recorder(keepsQuotas);
    MakeFile(folder + "/Quorvane.EXE", std::string(300000, 'p'));  // takes 300032
    dos::FILE* f = dos::fopen("A:\\QV_START.ZKV", "w+b");
    ASSERT_NE(f, nullptr);
    const std::string block = qvtest::SeededBytes(4096, 5);
    std::size_t total = 0, n = block.size();
    while (n == block.size() && total < 2 * 1457664) {
      n = dos::fwrite(block.data(), 1, block.size(), f);
      total += n;
    }
    EXPECT_EQ(total, 1457664u - 300032);
    EXPECT_TRUE(dos::ferror(f));
    DWORD free = 1;
    ASSERT_EQ(dos::getdiskfree(1, &free), 1);
    EXPECT_EQ(free, 0u);
    ASSERT_EQ(dos::fseek(f, 0, dos::kSeekSet), 0);
    EXPECT_EQ(dos::fwrite("HEADER", 1, 6, f), 6u);  // in place: needs no room
    EXPECT_EQ(dos::fclose(f), 0);
    std::string expected;
    while (expected.size() < total) expected += block;
    expected.resize(total);
    expected.replace(0, 6, "HEADER");
    EXPECT_TRUE(ReadHostFile(folder + "/QV_START.ZKV") == expected)
        << "the file is not what was reported";
  }
}

// A chunk made anew goes to the medium block by block where a quota could
// refuse a block while the free space reads high, so that the refusal shows
// at its true byte; where the medium keeps no quotas it goes out in large
// writes. Either way the file holds what was reported, on a folder and on a
// virtual disk alike.
TEST_F(StreamBuffersTest, ChunksGatherOnlyWhereNoQuotaCanRefuseThem) {
  struct Case {
    const char* name;
    bool keepsQuotas;
    bool virtualDisk;
  };
  const Case cases[] = {
      {"a folder that may keep quotas", true, false},
      {"a folder that keeps none", false, false},
      {"a virtual disk that may keep quotas", true, true},
      {"a virtual disk that keeps none", false, true},
  };
  const std::string data = qvtest::SeededBytes(1200000, 8);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "c/g" + std::to_string(n++);
    MakeFolder(folder);
    Drives(std::string("C=fixed:{}/c;A=removable:{}/") + folder +
           (c.virtualDisk ? "@1457664" : ""));
    WriteRecorder recorder(c.keepsQuotas);
    Chunk chunk = WriteChunk("A:\\QV_START.ZKV", data);
    EXPECT_EQ(chunk.reported, data.size());
    EXPECT_TRUE(chunk.headerPlaced);
    EXPECT_EQ(chunk.closeResult, 0);
    EXPECT_TRUE(ReadHostFile(folder + "/QV_START.ZKV") == std::string(308, 'H') + data)
        << "the file is not what was reported";
    std::size_t largest = 0;
    for (const WriteRecorder::Write& w : recorder.writes) largest = std::max(largest, w.count);
    if (c.keepsQuotas) {
      EXPECT_EQ(largest, 4096u);
      EXPECT_EQ(recorder.writes.size(), 1 + (data.size() + 4095) / 4096 + 1);
    } else {
      EXPECT_GE(largest, 200000u);
      EXPECT_LE(recorder.writes.size(), 8u);
    }
  }
}

// Where gathered bytes are refused when they go out (a failing medium whose
// room still reads high), no count can take back the blocks already
// reported: the file fails from then on. The header never lands over the
// missing data, the close fails, the medium counts as full, and the file
// holds exactly the bytes that reached it.
TEST_F(StreamBuffersTest, GatheredChunkRefusedWhenItGoesOut) {
  const std::string data = qvtest::SeededBytes(600000, 9);
  const std::size_t failAt[] = {308, 4096 + 308, 100000, 262144 + 17};
  for (std::size_t limit : failAt) {
    SCOPED_TRACE("medium fails after " + std::to_string(limit) + " bytes");
    ClearDiskFaults();
    const std::string folder = "c/f" + std::to_string(limit);
    MakeFolder(folder);
    Drives("C=fixed:{}/c;A=removable:{}/" + folder);
    ASSERT_EQ(InjectWriteFault(Host(folder).c_str(), limit, kWriteFaultIo), 1);
    WriteRecorder recorder(false);
    Chunk chunk = WriteChunk("A:\\QV_START.ZKV", data);
    EXPECT_FALSE(chunk.headerPlaced);
    EXPECT_EQ(chunk.closeResult, -1);
    DWORD free = 1;
    EXPECT_EQ(dos::getdiskfree(1, &free), 1);
    EXPECT_EQ(free, 0u);
    const std::string expected = (std::string(308, '\0') + data).substr(0, limit);
    EXPECT_TRUE(ReadHostFile(folder + "/QV_START.ZKV") == expected)
        << "the file holds other bytes than reached it";
  }
  ClearDiskFaults();
}

// FAT holds no file past 4 GiB - 1 bytes. On a medium that keeps no quotas
// the write that would pass it goes out alone, so it comes back short at
// that byte, the stream stays sound and its header still lands: the next
// chunk follows on the same disk.
TEST_F(StreamBuffersTest, GatheredChunkStopsAtTheLargestFatFile) {
  MakeFolder("big");
  Drives("C=fixed:{}/c;A=removable:{}/big");
  WriteRecorder recorder(false);
  recorder.fatLimit = true;
  dos::FILE* f = dos::fopen("A:\\QV_START.ZKV", "w+b");
  ASSERT_NE(f, nullptr);
  const std::int64_t start = 0xFFFFFFFFll - 600000 - 1000;
  ASSERT_EQ(dos::fseek(f, start, dos::kSeekSet), 0);
  const std::string block = qvtest::SeededBytes(4096, 10);
  std::uint64_t reported = 0;
  for (std::size_t n = block.size(); n == block.size() && reported < 1000000;) {
    n = dos::fwrite(block.data(), 1, block.size(), f);
    reported += n;
  }
  EXPECT_EQ(reported, 600000u + 1000);
  ASSERT_EQ(dos::fseek(f, 0, dos::kSeekSet), 0);
  EXPECT_EQ(dos::fwrite("HEADER", 1, 6, f), 6u);
  EXPECT_EQ(dos::fclose(f), 0);
  struct ::stat st;
  ASSERT_EQ(::stat(Host("big/QV_START.ZKV").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0xFFFFFFFFll);
  bool gathered = false;
  for (const WriteRecorder::Write& w : recorder.writes) {
    gathered = gathered || w.count > 4096;
    if (w.offset + static_cast<std::int64_t>(w.count) > 0xFFFFFFFFll) {
      EXPECT_LE(w.count, 4096u) << "a gathered write passed the largest file";
    }
  }
  EXPECT_TRUE(gathered);
  ::unlink(Host("big/QV_START.ZKV").c_str());
}

// A real FAT medium, mounted through FUSE, where every write is a request to
// the daemon: the host's filesystem answers that it keeps no quotas, while
// the test folder's may keep them, and a chunk goes out in large writes and
// holds what was reported.
TEST_F(StreamBuffersTest, ChunkOnFatThroughFuseGoesOutInLargeWrites) {
  if (!disks.MountFatThroughFuse("fat", 16 * 1024 * 1024))
    GTEST_SKIP() << "cannot mount FAT through FUSE here: root, /dev/fuse, fusefat and mkfs.fat "
                    "are needed (scripts/deps --test installs the programs)";
  {
    const int fat = ::open(Host("fat").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::uint64_t room = 0, largest = 0;
    EXPECT_EQ(SystemDisk().Quotas(Host("fat").c_str(), fat, &room, &largest), kQuotasNone);
    EXPECT_EQ(largest, 0xFFFFFFFFu);
    ::close(fat);
  }
  Drives("C=fixed:{}/c;A=removable:{}/fat");
  WriteRecorder recorder(WriteRecorder::kAsTheHostSays);
  const std::string data = qvtest::SeededBytes(1200000, 11);
  Chunk chunk = WriteChunk("A:\\QV_START.ZKV", data);
  EXPECT_EQ(chunk.reported, data.size());
  EXPECT_TRUE(chunk.headerPlaced);
  EXPECT_EQ(chunk.closeResult, 0);
  EXPECT_EQ(dos::commit(0), 0);
  EXPECT_TRUE(ReadHostFile("fat/QV_START.ZKV") == std::string(308, 'H') + data)
      << "the file is not what was reported";
  std::size_t largest = 0;
  for (const WriteRecorder::Write& w : recorder.writes) largest = std::max(largest, w.count);
  EXPECT_GE(largest, 200000u);
}
