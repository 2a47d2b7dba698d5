// The split engine and the program copy on real files under the scripted
// host: chunk files byte for byte, chains that give back their sources, the
// free-space boundaries, short writes and the limits of a set.
#include "split/CopyToDisks.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/MainDialog.h"
#include "format/ChunkHeader.h"
#include "intake/CopyJob.h"
#include "intake/DropHandler.h"
#include "platform/disk/Dos.h"
#include "services/CopyServices.h"
#include "support/DestinationAnswer.h"
#include "support/DiskFaults.h"
#include "support/RigTest.h"

namespace {

constexpr std::uint64_t kFloppyBytes = 1457664;
const char kProgramPath[] = "C:\\QV\\QUORVANE.EXE";
const char kCompleteText[] =
    "REMOVE the disk and LABEL it.\nMake a note on the label/s of what is on the disk/s.\n\n"
    "To RECOVER the Quorvane/s.. Start Quorvane.. Place Disk 1 in a Drive and DRAG "
    "'QV_Start.ZKV' to Quorvane.\n\nIf the data is critical.. restoring it to another machine "
    "is the ONLY way to make sure that disks and data are functional.\n\nIf you use 95 long "
    "file names.. make a note of them...Quorvane truncates them to 3.1 names.\n\n"
    "Thank you for using this Brantilow Product";

WORD U16(const std::string& b, std::size_t at) {
  return static_cast<WORD>(static_cast<BYTE>(b[at]) | (static_cast<BYTE>(b[at + 1]) << 8));
}

void Put16(std::string& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// A finished header as the format lays it out, built from raw offsets rather
// than through the format's encoder.
std::string HeaderBytes(const std::string& source, unsigned disk, unsigned nextDisk,
                        const std::string& next, unsigned setId, std::uint32_t size, unsigned count,
                        unsigned index) {
  std::string b(308, '\0');
  b.replace(0, 6, "QV1.01");
  b.replace(7, source.size(), source);
  Put16(b, 262, disk);
  Put16(b, 264, nextDisk);
  b.replace(266, next.size(), next);
  Put16(b, 298, setId);
  Put16(b, 300, size & 0xFFFF);
  Put16(b, 302, size >> 16);
  Put16(b, 304, count);
  Put16(b, 306, index);
  return b;
}

std::string PlaceholderBytes() {
  std::string b(308, '\0');
  Put16(b, 298, 0xFFFF);
  return b;
}

std::string Status(const std::string& text) { return "status: " + text; }
std::string Box(const std::string& kind, const std::string& caption, const std::string& text,
                const std::string& answer) {
  return "box " + kind + " \"" + caption + "\": " + EscapeTranscriptText(text) + " -> " + answer;
}
std::string DiskPrompt(unsigned disk, const std::string& answer = "OK") {
  std::string text = "Please Insert Empty Disk " + std::to_string(disk) + " \nin Drive A \n";
  if (disk > 1) text += "\nDon't forget to LABEL disk " + std::to_string(disk - 1) + " ";
  return Box("question", "Disk Info", text, answer);
}

// Ignores SIGXFSZ and limits the size of every file this process writes, so
// that a write past the limit comes out short, as on a medium that refuses
// bytes while it reports room; undone at the end of the scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    ::signal(SIGXFSZ, m_oldHandler);
  }

 private:
  rlimit m_saved{};
  sighandler_t m_oldHandler = SIG_DFL;
};

class SplitTest : public RigTest {
 protected:
  void SetUp() override {
    program = qvtest::SeededBytes(6000, 99);
    rig.MakeFile(kProgramPath, program);
    rig.SetProgramPath(kProgramPath);
  }

  // A file of the rig folder `folder` by name, whichever disk is in the drive.
  std::string DiskFile(const std::string& folder, const std::string& name) {
    std::string bytes;
    FILE* f = std::fopen((rig.Folder(folder) + "/" + name).c_str(), "rb");
    if (f == nullptr) return "<missing>";
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
  }

  bool DiskHas(const std::string& folder, const std::string& name) {
    return ::access((rig.Folder(folder) + "/" + name).c_str(), F_OK) == 0;
  }

  // The free bytes of drive A with rig folder `folder` as its medium.
  DWORD FreeWith(const std::string& folder) {
    rig.PutMedium('A', folder);
    DWORD free = 0;
    EXPECT_EQ(dos::getdiskfree(1, &free), 1);
    return free;
  }

  // Follows the chain from QV_START.ZKV on disks named diskN, checks that
  // every chunk lies on the disk its header names, that sequence numbers run
  // on without gaps, that disk numbers stay or rise by one and that one set
  // identifier holds throughout; returns the data of every file in order.
  std::vector<std::string> FollowChain(const std::string& diskPrefix = "disk") {
    std::vector<std::string> files;
    unsigned disk = 1;
    std::string name = "QV_START.ZKV";
    int setId = -1;
    std::string lastSource;
    for (unsigned sequence = 0;; ++sequence) {
      std::string chunk = DiskFile(diskPrefix + std::to_string(disk), name);
      ChunkHeader h;
      if (ReadChunkHeader(reinterpret_cast<const BYTE*>(chunk.data()), chunk.size(), &h) !=
          HeaderRead::Whole) {
        ADD_FAILURE() << "chunk " << name << " on disk " << disk << " is missing or short";
        return files;
      }
      EXPECT_STREQ(h.magic, "QV1.01");
      EXPECT_EQ(h.diskNumber, disk) << name;
      if (setId < 0) setId = h.setId;
      EXPECT_EQ(h.setId, setId) << name;
      EXPECT_LE(h.setId, 32767);
      if (h.sourcePath != lastSource || files.empty()) {
        EXPECT_EQ(h.fileIndex, files.size()) << name;
        files.emplace_back();
        lastSource = h.sourcePath;
      }
      files.back() += chunk.substr(308);
      char expectedNext[kChunkPathBytes];
      MakeChunkName('A', static_cast<WORD>(sequence + 1), expectedNext);
      EXPECT_STREQ(h.nextChunkPath, expectedNext) << name;
      if (h.nextDiskNumber == kEndMark) return files;
      EXPECT_TRUE(h.nextDiskNumber == disk || h.nextDiskNumber == disk + 1) << name;
      disk = h.nextDiskNumber;
      name = std::string(h.nextChunkPath).substr(3);
    }
  }

  void ChooseDriveA() { rig.Host().AnswerDialog(DestinationAnswer("A:")); }

  std::string program;
};

// The two-file example (its transcript is the scenario split/two-files):
// both headers byte for byte.
TEST_F(SplitTest, TwoSmallFilesOnOneDisk) {
  rig.AddDrive('A', "removable", "disk1");
  rig.MakeFile("C:\\DATA\\TEN.DAT", "0123456789");
  rig.MakeFile("C:\\DATA\\TWENTY.DAT", "abcdefghijklmnopqrst");
  ChooseDriveA();
  rig.Host().AnswerOk();
  rig.Host().AnswerOk();
  rig.Drop({"C:\\DATA\\TEN.DAT", "C:\\DATA\\TWENTY.DAT"});

  EXPECT_EQ(g_runState, Idle);

  std::string start = DiskFile("disk1", "QV_START.ZKV");
  std::string second = DiskFile("disk1", "QV_00001.ZKV");
  ASSERT_EQ(start.size(), 318u);
  ASSERT_EQ(second.size(), 328u);
  WORD setId = U16(start, 298);
  EXPECT_LE(setId, 32767);
  EXPECT_EQ(start.substr(0, 308),
            HeaderBytes("C:\\DATA\\TEN.DAT", 1, 1, "A:\\QV_00001.ZKV", setId, 10, 2, 0));
  EXPECT_EQ(start.substr(308), "0123456789");
  EXPECT_EQ(second.substr(0, 308),
            HeaderBytes("C:\\DATA\\TWENTY.DAT", 1, 0xFFFF, "A:\\QV_00002.ZKV", setId, 20, 2, 1));
  EXPECT_EQ(second.substr(308), "abcdefghijklmnopqrst");
  EXPECT_FALSE(DiskHas("disk1", "QV_00002.ZKV"));
}

// Only a short read ends a file: a size that is a multiple of the block ends
// with one further, empty read. One pump follows every read and one ends
// the chunk.
TEST_F(SplitTest, ReadsEndOnlyAtAShortRead) {
  for (std::size_t size : {0u, 10u, 4096u, 4097u, 8192u}) {
    SCOPED_TRACE(size);
    const std::string folder = "disk" + std::to_string(size);
    rig.AddDrive('A', "removable", folder);
    rig.MakeFile("A:\\BIN\\Q.EXE", program);  // runs from A: no program copy
    rig.SetProgramPath("A:\\BIN\\Q.EXE");
    const std::string data = qvtest::SeededBytes(size, 5);
    rig.MakeFile("C:\\DATA\\F.DAT", data);
    ChooseDriveA();
    rig.Host().AnswerOk();
    rig.Host().AnswerOk();
    const unsigned pumpsBefore = rig.Host().PumpCount();
    rig.Drop({"C:\\DATA\\F.DAT"});
    EXPECT_EQ(rig.Host().PumpCount() - pumpsBefore, size / 4096 + 1 + 1);
    const std::string chunk = DiskFile(folder, "QV_START.ZKV");
    ASSERT_EQ(chunk.size(), 308 + size);
    EXPECT_TRUE(chunk.substr(308) == data);
    EXPECT_EQ(U16(chunk, 264), 0xFFFF);
  }
}

// A file of several megabytes across floppy-sized disks, a new medium put in
// at every prompt: every disk but the last is full, and the chain gives
// back the files.
TEST_F(SplitTest, LargeFileAcrossFloppies) {
  rig.AddDrive('A', "removable", "disk1", kFloppyBytes);
  const std::string data = qvtest::SeededBytes(4500000, 17);
  const std::string small = qvtest::SeededBytes(3000, 18);
  rig.MakeFile("C:\\DATA\\BIG.DAT", data);
  rig.MakeFile("C:\\DATA\\SMALL.DAT", small);
  ChooseDriveA();
  rig.Host().AnswerOk();  // disk 1
  for (int disk = 2; disk <= 4; ++disk)
    rig.Host().AnswerOk().Then([this, disk] { rig.PutMedium('A', "disk" + std::to_string(disk)); });
  rig.Host().AnswerOk();  // Copy Complete
  rig.Drop({"C:\\DATA\\BIG.DAT", "C:\\DATA\\SMALL.DAT"});
  EXPECT_EQ(rig.Host().PendingAnswers(), 0u);
  EXPECT_EQ(g_runState, Idle);

  std::vector<std::string> files = FollowChain();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0] == data) << "the chain does not give back BIG.DAT";
  EXPECT_TRUE(files[1] == small);
  for (int disk = 1; disk <= 3; ++disk)
    EXPECT_LT(FreeWith("disk" + std::to_string(disk)), 4712u) << disk;
  EXPECT_EQ(DiskFile("disk1", "Quorvane.EXE"), program);
  EXPECT_FALSE(DiskHas("disk2", "Quorvane.EXE"));
}

// A write that comes out short while the disk still has room: the next chunk
// continues the file at the first byte not written, on the same disk.
TEST_F(SplitTest, ShortWritesWithRoomLeftContinueOnTheSameDisk) {
  rig.AddDrive('A', "removable", "disk1");
  rig.MakeFile("A:\\BIN\\Q.EXE", program);
  rig.SetProgramPath("A:\\BIN\\Q.EXE");
  const std::string data = qvtest::SeededBytes(12000, 3);
  rig.MakeFile("C:\\DATA\\F.DAT", data);
  ChooseDriveA();
  rig.Host().AnswerOk();
  rig.Host().AnswerOk();
  {
    FileSizeLimit limit(308 + 5000);
    rig.Drop({"C:\\DATA\\F.DAT"});
  }
  std::vector<std::string> boxes;
  for (const std::string& line : rig.Transcript())
    if (line.rfind("box", 0) == 0) boxes.push_back(line);
  EXPECT_EQ(boxes, Lines({DiskPrompt(1), Box("notice", "Copy Complete", kCompleteText, "OK")}));
  EXPECT_EQ(DiskFile("disk1", "QV_START.ZKV").size(), 5308u);
  EXPECT_EQ(DiskFile("disk1", "QV_00001.ZKV").size(), 5308u);
  EXPECT_EQ(DiskFile("disk1", "QV_00002.ZKV").size(), 2308u);
  std::vector<std::string> files = FollowChain();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0] == data);
}

// A medium that refuses every data byte while it reports room: its disk
// counts as full, and the next chunk asks for the next disk instead of
// filling this one with empty chunks.
TEST_F(SplitTest, ChunkThatPlacedNothingAsksForTheNextDisk) {
  rig.AddDrive('A', "removable", "disk1");
  rig.MakeFile("A:\\BIN\\Q.EXE", program);
  rig.SetProgramPath("A:\\BIN\\Q.EXE");
  rig.MakeFile("C:\\DATA\\F.DAT", qvtest::SeededBytes(100, 3));
  ChooseDriveA();
  rig.Host().AnswerOk();
  rig.Host().AnswerCancel();
  // An engine that kept to the disk would go on without asking: stop it.
  rig.Host().OnPump(20, [&] { rig.PressExit(); });
  {
    FileSizeLimit limit(308);  // the placeholder fits, no data byte does
    rig.Drop({"C:\\DATA\\F.DAT"});
  }
  const std::vector<std::string>& t = rig.Transcript();
  std::vector<std::string> boxes;
  for (const std::string& line : t)
    if (line.rfind("box", 0) == 0) boxes.push_back(line);
  EXPECT_EQ(boxes, Lines({DiskPrompt(1), DiskPrompt(2, "Cancel")}));
  EXPECT_EQ(g_runState, Idle);
  std::string start = DiskFile("disk1", "QV_START.ZKV");
  ASSERT_EQ(start.size(), 308u);
  EXPECT_EQ(U16(start, 262), 1);
  EXPECT_EQ(U16(start, 264), 2);
  EXPECT_FALSE(DiskHas("disk1", "QV_00001.ZKV"));
}

// A file over 4 GiB (sparse, so the test stays small): its header holds the
// size at 0xFFFFFFFF rather than wrapped, and its data start at byte 0.
TEST_F(SplitTest, FileOverFourGiB) {
  rig.AddDrive('A', "removable", "disk1", 20000);
  rig.MakeFile("A:\\BIN\\Q.EXE", program);
  rig.SetProgramPath("A:\\BIN\\Q.EXE");
  const std::string head = qvtest::SeededBytes(30000, 6);
  rig.MakeFile("C:\\DATA\\HUGE.DAT", head);
  ASSERT_EQ(::truncate(rig.HostPath("C:\\DATA\\HUGE.DAT").c_str(), (5LL << 30) + 7), 0);
  ChooseDriveA();
  rig.Host().AnswerOk();
  rig.Host().AnswerCancel();  // disk 2
  rig.Drop({"C:\\DATA\\HUGE.DAT"});
  const std::string chunk = DiskFile("disk1", "QV_START.ZKV");
  ASSERT_GT(chunk.size(), 308u);
  EXPECT_EQ(U16(chunk, 300), 0xFFFF);
  EXPECT_EQ(U16(chunk, 302), 0xFFFF);
  EXPECT_EQ(U16(chunk, 264), 2);
  EXPECT_TRUE(chunk.substr(308) == head.substr(0, chunk.size() - 308));
}

// A read error in the middle of a file, and Exit during a block: the chunk
// keeps its placeholder, all zeros but setId 0xFFFF, so that no reader takes
// it for a finished header of the set, and the data written so far.
TEST_F(SplitTest, ChunkCutShortKeepsItsPlaceholder) {
  const std::string data = qvtest::SeededBytes(10000, 4);
  rig.MakeFile("C:\\DATA\\F.DAT", data);
  for (bool exitPressed : {false, true}) {
    SCOPED_TRACE(exitPressed ? "Exit" : "read error");
    const std::string folder = exitPressed ? "exit" : "error";
    rig.AddDrive('A', "removable", folder);
    rig.MakeFile("A:\\BIN\\Q.EXE", program);  // no program copy: the first pump follows block 1
    rig.SetProgramPath("A:\\BIN\\Q.EXE");
    ChooseDriveA();
    rig.Host().AnswerOk();
    if (exitPressed) {
      rig.Host().OnPump(rig.Host().PumpCount() + 1, [&] { rig.PressExit(); });
    } else {
      rig.Host().AnswerOk();
      // The classification reads only the first 308 bytes: the copy alone meets it.
      InjectReadError("C:\\DATA\\F.DAT", 5000);
    }
    rig.Drop({"C:\\DATA\\F.DAT"});
    ClearDiskFaults();
    EXPECT_EQ(g_runState, exitPressed ? StopRequested : Idle);
    const std::string chunk = DiskFile(folder, "QV_START.ZKV");
    ASSERT_EQ(chunk.size(), 308u + 4096u);
    EXPECT_EQ(chunk.substr(0, 308), PlaceholderBytes());
    EXPECT_TRUE(chunk.substr(308) == data.substr(0, 4096));
  }
}

// A program copy cut short by the disk is a failed copy, not a copy.
TEST_F(SplitTest, ProgramCopyCutShort) {
  rig.AddDrive('A', "removable", "disk1");
  rig.MakeFile("C:\\DATA\\F.DAT", "0123456789");
  ChooseDriveA();
  rig.Host().AnswerOk();
  rig.Host().AnswerOk();
  {
    FileSizeLimit limit(5000);
    rig.Drop({"C:\\DATA\\F.DAT"});
  }
  const std::vector<std::string>& t = rig.Transcript();
  ASSERT_GE(t.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(t.end() - 4, t.end()),
            Lines({Status("Copying Quorvane.EXE"), Status("Destination Disk Problem."),
                   Box("error", "Fatal Error", "Error Writing File... Disk may be faulty.", "OK"),
                   Status("Quorvane.EXE Copy Failed..")}));
  EXPECT_EQ(g_runState, Idle);
  EXPECT_TRUE(DiskFile("disk1", "Quorvane.EXE") == program.substr(0, 5000));
  EXPECT_FALSE(DiskHas("disk1", "QV_START.ZKV"));
}

// The set's limits: no chunk sequence past 65535 and no disk 65535 (which
// would read as the end mark); the run stops as for a chunk that cannot be
// created, and QV_START.ZKV is never written again.
// Those lie tens of thousands of disks away: the run starts there, on the
// job a drop of `paths` makes.
void SplitFrom(qvtest::Rig& rig, const std::vector<std::string>& paths, DWORD firstDisk,
               DWORD firstSequence) {
  CMainDialog* mainWindow = rig.MainWindow();
  ASSERT_NE(mainWindow, nullptr);
  CCopyJob job;
  job.count = static_cast<WORD>(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i)
    std::snprintf(job.paths[i], sizeof job.paths[i], "%s", paths[i].c_str());
  ASSERT_EQ(job.ClassifyDrop(), PlainFiles);
  g_pActiveJob = &job;
  CopyToDisksFrom(job, mainWindow, firstDisk, firstSequence);
  g_pActiveJob = nullptr;
}

TEST_F(SplitTest, StopsBeforeTheSequenceRunsOut) {
  rig.AddDrive('A', "removable", "disk1");
  rig.MakeFile("A:\\QV_START.ZKV", "an older start file");
  for (const char* name : {"C:\\DATA\\ONE.DAT", "C:\\DATA\\TWO.DAT", "C:\\DATA\\THREE.DAT"})
    rig.MakeFile(name, "0123456789");
  ChooseDriveA();
  rig.Host().AnswerOk();
  rig.Host().AnswerOk();
  SplitFrom(rig, {"C:\\DATA\\ONE.DAT", "C:\\DATA\\TWO.DAT", "C:\\DATA\\THREE.DAT"}, 1, 65534);

  const std::vector<std::string>& t = rig.Transcript();
  ASSERT_GE(t.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(t.end() - 4, t.end()),
            Lines({Status("Updating Disk.. Please Wait."), "focus: main", "beep",
                   Box("error", "Fatal Error", "Cant Create Destination file.", "OK")}));
  EXPECT_EQ(g_runState, Idle);
  EXPECT_EQ(DiskFile("disk1", "QV_START.ZKV"), "an older start file");
  std::string last = DiskFile("disk1", "QV_65535.ZKV");
  ASSERT_EQ(last.size(), 318u);
  EXPECT_EQ(U16(last, 306), 1);  // TWO.DAT
  EXPECT_NE(U16(last, 264), 0xFFFF);
  EXPECT_EQ(DiskFile("disk1", "QV_65534.ZKV").size(), 318u);
}

TEST_F(SplitTest, StopsBeforeTheDiskNumberRunsOut) {
  rig.AddDrive('A', "removable", "disk1", 20000);
  const std::string data = qvtest::SeededBytes(30000, 8);
  rig.MakeFile("C:\\DATA\\F.DAT", data);
  ChooseDriveA();
  rig.Host().AnswerOk();
  rig.Host().AnswerOk();
  SplitFrom(rig, {"C:\\DATA\\F.DAT"}, 65534, 7);

  std::vector<std::string> boxes;
  for (const std::string& line : rig.Transcript())
    if (line.rfind("box", 0) == 0) boxes.push_back(line);
  EXPECT_EQ(boxes, Lines({DiskPrompt(65534),
                          Box("error", "Fatal Error", "Cant Create Destination file.", "OK")}));
  EXPECT_EQ(g_runState, Idle);
  std::string chunk = DiskFile("disk1", "QV_00007.ZKV");
  ASSERT_GT(chunk.size(), 308u);
  EXPECT_EQ(U16(chunk, 262), 65534);
  EXPECT_EQ(U16(chunk, 264), 65534);  // not the end mark: the set is not complete
  EXPECT_TRUE(chunk.substr(308) == data.substr(0, chunk.size() - 308));
}

// On real media: a 1.44 MB tmpfs as drive A and a second one as the next
// disk, where only the real short write shows that a disk is full.
TEST_F(SplitTest, RealFloppySizedMedia) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  struct Mounts {
    std::vector<std::string> points;
    ~Mounts() {
      for (const std::string& m : points) ::umount2(m.c_str(), MNT_DETACH);
    }
  } mounts;
  for (const char* name : {"tmpfs1", "tmpfs2", "tmpfs3"}) {
    std::string point = rig.Folder(name);
    if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1474560") != 0)
      GTEST_SKIP() << "this process may not mount a tmpfs";
    mounts.points.push_back(point);
  }
  rig.AddDrive('A', "removable", "tmpfs1");
  DWORD free = 0;
  ASSERT_EQ(dos::getdiskfree(1, &free), 1);
  EXPECT_EQ(free, 1474560u);

  const std::string data = qvtest::SeededBytes(3000000, 21);
  rig.MakeFile("C:\\DATA\\BIG.DAT", data);
  ChooseDriveA();
  rig.Host().AnswerOk();
  rig.Host().AnswerOk().Then([&] { rig.PutMedium('A', "tmpfs2"); });
  rig.Host().AnswerOk().Then([&] { rig.PutMedium('A', "tmpfs3"); });
  rig.Host().AnswerOk();
  rig.Drop({"C:\\DATA\\BIG.DAT"});
  EXPECT_EQ(rig.Host().PendingAnswers(), 0u);

  std::vector<std::string> files = FollowChain("tmpfs");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0] == data) << "the chain does not give back BIG.DAT";
  EXPECT_EQ(DiskFile("tmpfs1", "Quorvane.EXE"), program);
  EXPECT_LT(FreeWith("tmpfs1"), 4712u);
  EXPECT_LT(FreeWith("tmpfs2"), 4712u);
}

}  // namespace
