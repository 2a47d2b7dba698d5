// Sets written to media that refuse writes while their free space still
// reads high (over a quota, or failing): every chunk the chain names exists
// and is complete, and the set restores byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/DiskFaults.h"
#include "restore/RestoreBench.h"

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
void AnswerEveryBox(qvtest::Bench& bench, const std::string& prompt,
                    const std::function<void(int)>& insert, int* boxes) {
  bench.Host().AnswerOk().Then([&bench, prompt, insert, boxes] {
    const std::string& shown = bench.Transcript().back();
    std::size_t at = shown.find(prompt);
    if (at != std::string::npos) insert(std::atoi(shown.c_str() + at + prompt.size()));
    const bool last =
        shown.find(" Complete\":") != std::string::npos || shown.rfind("box error", 0) == 0;
    if (!last && ++*boxes < 100) AnswerEveryBox(bench, prompt, insert, boxes);
  });
}

// Follows the chain from disk 1's start file; "" and a message when a link
// is broken, else the data it gives back. *disks: the disks it passed.
std::string FollowChain(qvtest::Bench& bench, int* disks, std::string* problem) {
  std::string data;
  int disk = 1;
  std::string name = "QV_START.ZKV";
  WORD setId = 0;
  for (int sequence = 0; sequence < 1000; ++sequence) {
    std::string bytes;
    if (!bench.ReadFile("@" + Folder(disk) + "\\" + name, &bytes)) {
      *problem = "disk " + std::to_string(disk) + " has no " + name;
      return "";
    }
    if (bytes.size() < kChunkHeaderSize) {
      *problem = name + " on disk " + std::to_string(disk) + " is cut short";
      return "";
    }
    ChunkHeader h;
    DecodeChunkHeader(reinterpret_cast<const BYTE*>(bytes.data()), &h);
    if (sequence == 0) setId = h.setId;
    if (std::memcmp(h.magic, kFormatTag, kFormatTagBytes) != 0 || h.setId != setId ||
        h.setId == 0xFFFF || h.diskNumber != disk) {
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

TEST(RefusingMediaTest, ChainNamesCompleteChunksAndRestores) {
  const Refusal cases[] = {
      {kWriteFaultNoRoom, 1100},  {kWriteFaultNoRoom, 1500}, {kWriteFaultNoRoom, 4096},
      {kWriteFaultNoRoom, 4404},  {kWriteFaultNoRoom, 9000}, {kWriteFaultNoRoom, 15000},
      {kWriteFaultNoRoom, 60000}, {kWriteFaultIo, 1500},     {kWriteFaultIo, 12000},
  };
  const std::string source = qvtest::SeededBytes(40000, 11);
  for (const Refusal& c : cases) {
    SCOPED_TRACE((c.kind == kWriteFaultIo ? "failing after " : "over quota after ") +
                 std::to_string(c.afterBytes));
    qvtest::Bench bench;
    bench.MakeFile("C:\\QV\\QUORVANE.EXE", qvtest::SeededBytes(1000, 99));
    bench.SetProgramPath("C:\\QV\\QUORVANE.EXE");
    bench.MakeFile("C:\\DATA\\SURVEY.DAT", source);
    bench.AddDrive('A', "removable", Folder(1));
    ASSERT_EQ(InjectWriteFault(bench.Folder(Folder(1)).c_str(), c.afterBytes, c.kind), 1);

    int boxes = 0;
    ChooseDestination(bench.Host(), "A:");
    AnswerEveryBox(
        bench, "Please Insert Empty Disk ",
        [&](int disk) {
          if (disk == 1) return;
          bench.PutMedium('A', Folder(disk));
          InjectWriteFault(bench.Folder(Folder(disk)).c_str(), c.afterBytes, c.kind);
        },
        &boxes);
    bench.Drop({"C:\\DATA\\SURVEY.DAT"});
    EXPECT_TRUE(InOrder(bench.Transcript(), {"status: Complete.."}))
        << bench.Host().TranscriptText();
    EXPECT_EQ(g_runState, Idle);

    int disks = 0;
    std::string problem;
    EXPECT_TRUE(FollowChain(bench, &disks, &problem) == source) << problem;
    if (c.afterBytes < source.size()) EXPECT_GT(disks, 1);

    // And the restore gives the file back.
    ClearDiskFaults();
    bench.PutMedium('A', Folder(1));
    bench.MakeFolder("C:\\BACK");
    bench.Host().ClearTranscript();
    ASSERT_EQ(bench.Host().PendingAnswers(), 0u);
    boxes = 0;
    ChooseDestination(bench.Host(), "C:", {"BACK"});
    AnswerEveryBox(
        bench, "Please Insert Disk ", [&](int disk) { bench.PutMedium('A', Folder(disk)); },
        &boxes);
    bench.Drop({"A:\\QV_START.ZKV"});
    EXPECT_TRUE(InOrder(bench.Transcript(), {kCompletionBox})) << bench.Host().TranscriptText();
    std::string restored;
    EXPECT_EQ(bench.ReadFile("C:\\BACK\\SURVEY.DAT", &restored), 1);
    EXPECT_TRUE(restored == source);
    EXPECT_TRUE(bench.Host().Failures().empty()) << bench.Host().Failures()[0];
  }
}

// A chunk cut short at the largest file size leaves the medium its room: the
// next chunk follows on the same disk, without a prompt.
TEST(RefusingMediaTest, LargestFileSizeContinuesOnTheSameDisk) {
  qvtest::Bench bench;
  const std::string source = qvtest::SeededBytes(20000, 12);
  bench.MakeFile("C:\\QV\\QUORVANE.EXE", qvtest::SeededBytes(1000, 99));
  bench.SetProgramPath("C:\\QV\\QUORVANE.EXE");
  bench.MakeFile("C:\\DATA\\SURVEY.DAT", source);
  bench.AddDrive('A', "removable", Folder(1));
  // Every chunk file may hold 8000 bytes.
  for (const char* name : {"QV_START.ZKV", "QV_00001.ZKV", "QV_00002.ZKV"})
    ASSERT_EQ(
        InjectWriteFault((bench.Folder(Folder(1)) + "/" + name).c_str(), 8000, kWriteFaultTooBig),
        1);
  ChooseDestination(bench.Host(), "A:");
  bench.Host().AnswerOk();  // disk 1
  bench.Host().AnswerOk();  // Copy Complete
  bench.Drop({"C:\\DATA\\SURVEY.DAT"});
  EXPECT_EQ(bench.Host().PendingAnswers(), 0u);
  EXPECT_EQ(g_runState, Idle);
  int disks = 0;
  std::string problem;
  EXPECT_TRUE(FollowChain(bench, &disks, &problem) == source) << problem;
  EXPECT_EQ(disks, 1);
  std::string third;
  EXPECT_EQ(bench.ReadFile("A:\\QV_00002.ZKV", &third), 1);
  EXPECT_EQ(third.size(), kChunkHeaderSize + 20000 - 2 * (8000 - kChunkHeaderSize));
  EXPECT_TRUE(bench.Host().Failures().empty());
}
