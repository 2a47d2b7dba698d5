// Sets that cross between the systems: scripts/test gives the file to split
// (QUORVANE_CROSS_SOURCE), and asks for the Linux program's set of it on
// three floppy-sized disks (QUORVANE_CROSS_OUT) or gives the Windows
// program's set to restore (QUORVANE_CROSS_SET: folders disk1 to disk3).
// Without them these tests are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "restore/RestoreRig.h"

using namespace restoretest;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFloppyBytes = 1474560;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CrossSystemTest : public RigTest {};

TEST_F(CrossSystemTest, SetForTheOtherSystemSpansThreeFloppies) {
  const std::string source = Env("QUORVANE_CROSS_SOURCE");
  const std::string out = Env("QUORVANE_CROSS_OUT");
  if (source.empty() || out.empty())
    GTEST_SKIP() << "no set asked for (QUORVANE_CROSS_SOURCE, QUORVANE_CROSS_OUT)";
  rig.MakeFile("C:\\QV\\QUORVANE.EXE", ReadWhole(QUORVANE_PROGRAM));
  rig.SetProgramPath("C:\\QV\\QUORVANE.EXE");
  rig.AddDrive('A', "removable", "disk1", kFloppyBytes);
  const std::string name = fs::path(source).filename().string();
  rig.MakeFile("C:\\DATA\\" + name, ReadWhole(source));
  ChooseDestination(rig.Host(), "A:");
  rig.Host().AnswerOk();  // disk 1
  rig.Host().AnswerOk().Then([&] { rig.PutMedium('A', "disk2"); });
  rig.Host().AnswerOk().Then([&] { rig.PutMedium('A', "disk3"); });
  rig.Host().AnswerOk();  // "Copy Complete"
  rig.Drop({"C:\\DATA\\" + name});
  ASSERT_EQ(rig.Host().PendingAnswers(), 0u) << rig.Host().TranscriptText();
  ASSERT_TRUE(rig.Host().Failures().empty()) << rig.Host().TranscriptText();
  // The layout these tests mean: the file goes on to a third disk.
  ASSERT_TRUE(rig.Exists("A:\\QV_00003.ZKV") || rig.Exists("A:\\QV_00002.ZKV"));
  EXPECT_TRUE(rig.Exists("@disk1\\Quorvane.EXE"));
  for (const char* disk : {"disk1", "disk2", "disk3"}) {
    fs::create_directories(fs::path(out) / disk);
    fs::copy(rig.Folder(disk), fs::path(out) / disk,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
}

TEST_F(CrossSystemTest, SetOfTheOtherSystemRestores) {
  const std::string source = Env("QUORVANE_CROSS_SOURCE");
  const std::string set = Env("QUORVANE_CROSS_SET");
  if (source.empty() || set.empty())
    GTEST_SKIP() << "no set given (QUORVANE_CROSS_SOURCE, QUORVANE_CROSS_SET)";
  for (const char* disk : {"disk1", "disk2", "disk3"}) {
    fs::create_directories(rig.Folder(disk));
    fs::copy(fs::path(set) / disk, rig.Folder(disk), fs::copy_options::recursive);
  }
  rig.AddDrive('A', "removable", "disk1");
  // Disk 1 holds the other system's program: a Windows program file.
  EXPECT_EQ(ReadWhole(rig.Folder("disk1") + "/Quorvane.EXE").substr(0, 2), "MZ");
  rig.MakeFolder("C:\\BACK");
  ChooseDestination(rig.Host(), "C:", {"BACK"});
  rig.Host().AnswerOk().Then([&] { rig.PutMedium('A', "disk2"); });
  rig.Host().AnswerOk().Then([&] { rig.PutMedium('A', "disk3"); });
  rig.Host().AnswerOk();
  rig.Drop({"A:\\QV_START.ZKV"});
  EXPECT_EQ(rig.Host().PendingAnswers(), 0u) << rig.Host().TranscriptText();
  EXPECT_TRUE(InOrder(rig.Transcript(), {kDestinationDialog, kCompletionBox}))
      << rig.Host().TranscriptText();
  std::string back;
  rig.ReadFile("C:\\BACK\\" + fs::path(source).filename().string(), &back);
  EXPECT_TRUE(back == ReadWhole(source));
}

}  // namespace
