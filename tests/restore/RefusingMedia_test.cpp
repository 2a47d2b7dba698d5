// Sets written to media that refuse writes while their free space still
// reads high (over a quota, or failing): every chunk the chain names exists
// and is complete, and the set restores byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "restore/RestoreRig.h"
#include "support/DiskFaults.h"

using namespace restoretest;

namespace {

struct Refusal {
  int kind;
  std::uint64_t afterBytes;  // on every disk
};

std::string Folder(int disk) { return "disk" + std::to_string(disk); }

// Answers every box OK until the run completes or fails; a box that asks for
// disk N by `prompt` ("Please Insert Empty Disk " or "Please Insert Disk ")
// gets disk N put in, through `insert`.
void AnswerEveryBox(qvtest::Rig& rig, const std::string& prompt,
                    const std::function<void(int)>& insert, int* boxes) {
  rig.Host().AnswerOk().Then([&rig, prompt, insert, boxes] {
    const std::string& shown = rig.Transcript().back();
    std::size_t at = shown.find(prompt);
    if (at != std::string::npos) insert(std::atoi(shown.c_str() + at + prompt.size()));
    const bool last =
        shown.find(" Complete\":") != std::string::npos || shown.rfind("box error", 0) == 0;
    if (!last && ++*boxes < 100) AnswerEveryBox(rig, prompt, insert, boxes);
  });
}

// Follows the chain from disk 1's start file; "" and a message when a link
// is broken, else the data it gives back. *disks: the disks it passed.
std::string FollowChain(qvtest::Rig& rig, int* disks, std::string* problem) {
  std::string data;
  int disk = 1;
  std::string name = "QV_START.ZKV";
  WORD setId = 0;
  for (int sequence = 0; sequence < 1000; ++sequence) {
    std::string bytes;
    std::string path = Folder(disk);  // built by appends: GCC 12 warns falsely (-Wrestrict)
    path.insert(0, 1, '@');
    path += '\\';
    path += name;
    if (!rig.ReadFile(path, &bytes)) {
      *problem = "disk " + std::to_string(disk) + " has no " + name;
      return "";
    }
    ChunkHeader h;
    if (ReadChunkHeader(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), &h) !=
        HeaderRead::Whole) {
      *problem = name + " on disk " + std::to_string(disk) + " is cut short";
      return "";
    }
    if (sequence == 0) setId = h.setId;
    if (std::memcmp(h.magic, kFormatTag, kFormatTagBytes) != 0 || h.setId != setId ||
        h.setId == kNoSetId || h.diskNumber != disk) {
      *problem = name + " on disk " + std::to_string(disk) + " has no finished header of the set";
      return "";
    }
    data += bytes.substr(kChunkHeaderSize);
    *disks = disk;
    if (h.nextDiskNumber == kEndMark) return data;
    if (h.nextDiskNumber != disk && h.nextDiskNumber != disk + 1) {
      *problem = name + " names disk " + std::to_string(h.nextDiskNumber);
      return "";
    }
    disk = h.nextDiskNumber;
    name = std::string(h.nextChunkPath).substr(3);
  }
  *problem = "the chain does not end";
  return "";
}

}  // namespace

// Two files, 5000 and 35000 bytes, behind a program of 1000 bytes: disk 1
// holds 6308 bytes once the first file's chunk is written.
class RefusingMediaSplit {
 public:
  explicit RefusingMediaSplit(const Refusal& refusal) : m_refusal(refusal) {
    rig.MakeFile("C:\\QV\\QUORVANE.EXE", qvtest::SeededBytes(1000, 99));
    rig.SetProgramPath("C:\\QV\\QUORVANE.EXE");
    rig.MakeFile("C:\\DATA\\FIRST.DAT", first);
    rig.MakeFile("C:\\DATA\\SECOND.DAT", second);
    rig.AddDrive('A', "removable", Folder(1));
    InjectWriteFault(rig.Folder(Folder(1)).c_str(), refusal.afterBytes, refusal.kind);
  }

  // Every disk put in refuses writes in the same way.
  void Split() {
    boxes = 0;
    ChooseDestination(rig.Host(), "A:");
    AnswerEveryBox(
        rig, "Please Insert Empty Disk ",
        [this](int disk) {
          if (disk == 1) return;
          rig.PutMedium('A', Folder(disk));
          InjectWriteFault(rig.Folder(Folder(disk)).c_str(), m_refusal.afterBytes, m_refusal.kind);
        },
        &boxes);
    rig.Drop({"C:\\DATA\\FIRST.DAT", "C:\\DATA\\SECOND.DAT"});
  }

  qvtest::Rig rig;
  const std::string first = qvtest::SeededBytes(5000, 11);
  const std::string second = qvtest::SeededBytes(35000, 12);
  int boxes = 0;

 private:
  Refusal m_refusal;
};

TEST(RefusingMediaTest, ChainNamesCompleteChunksAndRestores) {
  const Refusal cases[] = {
      {kWriteFaultNoRoom, 1500}, {kWriteFaultNoRoom, 4096},  {kWriteFaultNoRoom, 4404},
      {kWriteFaultNoRoom, 6308},  // the next file's header finds no room
      {kWriteFaultNoRoom, 6400},  // ... only part of it
      {kWriteFaultNoRoom, 9000}, {kWriteFaultNoRoom, 15000}, {kWriteFaultNoRoom, 60000},
      {kWriteFaultIo, 1500},     {kWriteFaultIo, 6400},      {kWriteFaultIo, 12000},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE((c.kind == kWriteFaultIo ? "failing after " : "over quota after ") +
                 std::to_string(c.afterBytes));
    RefusingMediaSplit split(c);
    qvtest::Rig& rig = split.rig;
    split.Split();
    EXPECT_TRUE(InOrder(rig.Transcript(), {"status: Complete.."})) << rig.Host().TranscriptText();
    EXPECT_EQ(g_runState, Idle);

    int disks = 0;
    std::string problem;
    EXPECT_TRUE(FollowChain(rig, &disks, &problem) == split.first + split.second) << problem;
    if (c.afterBytes < 40000) {
      EXPECT_GT(disks, 1);
    }

    // And the restore gives the files back.
    ClearDiskFaults();
    rig.PutMedium('A', Folder(1));
    rig.MakeFolder("C:\\BACK");
    rig.Host().ClearTranscript();
    ASSERT_EQ(rig.Host().PendingAnswers(), 0u);
    split.boxes = 0;
    ChooseDestination(rig.Host(), "C:", {"BACK"});
    AnswerEveryBox(
        rig, "Please Insert Disk ", [&](int disk) { rig.PutMedium('A', Folder(disk)); },
        &split.boxes);
    rig.Drop({"A:\\QV_START.ZKV"});
    EXPECT_TRUE(InOrder(rig.Transcript(), {kCompletionBox})) << rig.Host().TranscriptText();
    std::string restored;
    EXPECT_EQ(rig.ReadFile("C:\\BACK\\FIRST.DAT", &restored), 1);
    EXPECT_TRUE(restored == split.first);
    EXPECT_EQ(rig.ReadFile("C:\\BACK\\SECOND.DAT", &restored), 1);
    EXPECT_TRUE(restored == split.second);
    for (const std::string& failure : rig.Host().Failures()) ADD_FAILURE() << failure;
  }
}

// Disk 1 takes the program but not the start file's header: no set can
// begin there, and the run ends as on a write error, with nothing shown as
// complete.
TEST(RefusingMediaTest, StartFileWithoutRoomForItsHeaderEndsTheRun) {
  RefusingMediaSplit split({kWriteFaultNoRoom, 1100});
  split.Split();
  const std::vector<std::string>& t = split.rig.Transcript();
  EXPECT_TRUE(
      InOrder(t, {"status: Destination Disk Problem.",
                  "box error \"Fatal Error\": Error Writing File... Disk may be faulty. -> OK"}))
      << split.rig.Host().TranscriptText();
  EXPECT_FALSE(InOrder(t, {"status: Complete.."}));
  EXPECT_EQ(g_runState, Idle);
}

// A chunk cut short at the largest file size leaves the medium its room: the
// next chunk follows on the same disk, without a prompt.
TEST(RefusingMediaTest, LargestFileSizeContinuesOnTheSameDisk) {
  qvtest::Rig rig;
  const std::string source = qvtest::SeededBytes(20000, 12);
  rig.MakeFile("C:\\QV\\QUORVANE.EXE", qvtest::SeededBytes(1000, 99));
  rig.SetProgramPath("C:\\QV\\QUORVANE.EXE");
  rig.MakeFile("C:\\DATA\\SURVEY.DAT", source);
  rig.AddDrive('A', "removable", Folder(1));
  // Every chunk file may hold 8000 bytes.
  for (const char* name : {"QV_START.ZKV", "QV_00001.ZKV", "QV_00002.ZKV"})
    ASSERT_EQ(
        InjectWriteFault((rig.Folder(Folder(1)) + "/" + name).c_str(), 8000, kWriteFaultTooBig), 1);
  ChooseDestination(rig.Host(), "A:");
  rig.Host().AnswerOk();  // disk 1
  rig.Host().AnswerOk();  // Copy Complete
  rig.Drop({"C:\\DATA\\SURVEY.DAT"});
  EXPECT_EQ(rig.Host().PendingAnswers(), 0u);
  EXPECT_EQ(g_runState, Idle);
  int disks = 0;
  std::string problem;
  EXPECT_TRUE(FollowChain(rig, &disks, &problem) == source) << problem;
  EXPECT_EQ(disks, 1);
  std::string third;
  EXPECT_EQ(rig.ReadFile("A:\\QV_00002.ZKV", &third), 1);
  EXPECT_EQ(third.size(), kChunkHeaderSize + 20000 - 2 * (8000 - kChunkHeaderSize));
  EXPECT_TRUE(rig.Host().Failures().empty());
}
