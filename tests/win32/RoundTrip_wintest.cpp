// Splits and restores by the Windows program's logic under the scripted host,
// on the Win32 disk backend: what the user sees is what the Linux program
// shows, and sets cross between the systems (scripts/test gives the other
// system's set and floppy-sized media through the environment).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/MainDialog.h"
#include "services/CopyServices.h"
#include "support/DestinationAnswer.h"
#include "win32/WinRig.h"

namespace fs = std::filesystem;
using wintest::SeededBytes;
using wintest::WinRig;

namespace {

constexpr char kDestinationDialog[] = "dialog \"Destination Drive Selection\" -> OK";
constexpr char kCompletionBox[] =
    "box question \"Restore Complete\": Quorvane Restore Complete.. -> OK";

std::vector<std::string> From(const std::vector<std::string>& t, const std::string& from) {
  return std::vector<std::string>(std::find(t.begin(), t.end(), from), t.end());
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The transcript the Linux program's RoundTripTest shows for the same run.
TEST(WinRoundTripTest, TwoSmallFilesShowWhatTheLinuxProgramShows) {
  WinRig rig;
  rig.MakeFile("C:\\QV\\QUORVANE.EXE", SeededBytes(1000, 99));
  rig.SetProgramPath("C:\\QV\\QUORVANE.EXE");
  rig.AddDrive('A', "removable", "disk1");
  rig.MakeFile("C:\\DATA\\REPORT.DOC", SeededBytes(10, 1));
  rig.MakeFile("C:\\DATA\\LETTER.TXT", SeededBytes(20, 2));
  rig.Host().AnswerDialog(DestinationAnswer("A:"));
  rig.Host().AnswerOk();  // disk 1
  rig.Host().AnswerOk();  // "Copy Complete"
  rig.Drop({"C:\\DATA\\REPORT.DOC", "C:\\DATA\\LETTER.TXT"});
  ASSERT_EQ(rig.Host().PendingAnswers(), 0u) << rig.Host().TranscriptText();
  EXPECT_EQ(rig.ReadFile("A:\\QUORVANE.EXE"), SeededBytes(1000, 99));
  rig.Host().ClearTranscript();

  rig.Host().AnswerDialog(DestinationAnswer("C:"));
  rig.Host().AnswerOk();
  rig.Drop({"A:\\QV_START.ZKV"});
  EXPECT_EQ(
      From(rig.Host().Transcript(), "beep"),
      (std::vector<std::string>{
          "beep", kDestinationDialog, "status: Disk: 00001 File: 001 of 002 ( 91)",
          "status: Updating Disk.. Please Wait.", "focus: main",
          "status: Disk: 00001 File: 002 of 002 ( 95)", "status: Updating Disk.. Please Wait.",
          "focus: main", "beep", "status: Complete..", kCompletionBox}))
      << rig.Host().TranscriptText();
  EXPECT_EQ(rig.ReadFile("C:\\REPORT.DOC"), SeededBytes(10, 1));
  EXPECT_EQ(rig.ReadFile("C:\\LETTER.TXT"), SeededBytes(20, 2));
  EXPECT_EQ(g_runState, Idle);
}

// A read error in the middle of a chunk and a commit that fails take the
// ways out they take on Linux: a faulty source disk, a faulty destination.
TEST(WinRoundTripTest, ReadErrorAndFailedCommitEndAsOnLinux) {
  WinRig rig;
  rig.MakeFile("C:\\QV\\QUORVANE.EXE", SeededBytes(1000, 99));
  rig.SetProgramPath("C:\\QV\\QUORVANE.EXE");
  rig.AddDrive('A', "removable", "disk1");
  rig.MakeFile("C:\\DATA\\SURVEY.DAT", SeededBytes(10000, 4));
  {
    wintest::FailingDisk disk;
    disk.failFlush = true;
    rig.Host().AnswerDialog(DestinationAnswer("A:"));
    rig.Host().AnswerOk();  // disk 1
    rig.Host().AnswerOk();  // the fault
    rig.Drop({"C:\\DATA\\SURVEY.DAT"});
  }
  const std::vector<std::string> split = rig.Host().Transcript();
  ASSERT_GE(split.size(), 4u) << rig.Host().TranscriptText();
  EXPECT_EQ(std::vector<std::string>(split.end() - 4, split.end()),
            (std::vector<std::string>{
                "status: Copying Quorvane.EXE", "status: Destination Disk Problem.",
                "box error \"Fatal Error\": Error Writing File... Disk may be faulty. -> OK",
                "status: Quorvane.EXE Copy Failed.."}))
      << rig.Host().TranscriptText();

  rig.Host().ClearTranscript();
  rig.Host().AnswerDialog(DestinationAnswer("A:"));
  rig.Host().AnswerOk();  // disk 1
  rig.Host().AnswerOk();  // "Copy Complete"
  rig.Drop({"C:\\DATA\\SURVEY.DAT"});
  ASSERT_EQ(rig.Host().PendingAnswers(), 0u) << rig.Host().TranscriptText();
  rig.Host().ClearTranscript();
  {
    wintest::FailingDisk disk;
    disk.failReadsAt = 2000;  // past the header, inside the data
    rig.Host().AnswerDialog(DestinationAnswer("C:"));
    rig.Host().AnswerOk();  // the fault
    rig.Drop({"A:\\QV_START.ZKV"});
  }
  const std::vector<std::string>& t = rig.Host().Transcript();
  ASSERT_GE(t.size(), 2u) << rig.Host().TranscriptText();
  EXPECT_EQ(t[t.size() - 2], "status: Source Disk Problem.");
  EXPECT_EQ(
      t.back(),
      "box error \"Fatal Error\": Error Reading Source File... Disk may be faulty.\\n\\nFiles "
      "already FULLY recovered have been restored. -> OK");
  EXPECT_EQ(g_runState, Idle);
}

// Three floppy-sized media (QUORVANE_WIN_FLOPPIES: their roots, separated
// by ';'), the file to split (QUORVANE_CROSS_SOURCE) and the Windows program
// file (QUORVANE_WIN_PROGRAM_FILE): the set is written with the program
// itself on disk 1, and restored again byte for byte.
TEST(WinCrossSystemTest, FileSpanningThreeFloppiesCarriesTheProgramAndRestores) {
  const std::string floppies = Env("QUORVANE_WIN_FLOPPIES");
  const std::string source = Env("QUORVANE_CROSS_SOURCE");
  const std::string program = Env("QUORVANE_WIN_PROGRAM_FILE");
  if (floppies.empty() || source.empty() || program.empty())
    GTEST_SKIP() << "no floppy-sized media mapped (QUORVANE_WIN_FLOPPIES, QUORVANE_CROSS_SOURCE, "
                    "QUORVANE_WIN_PROGRAM_FILE)";
  std::vector<std::string> disks;
  for (std::size_t at = 0; at <= floppies.size();) {
    std::size_t end = std::min(floppies.find(';', at), floppies.size());
    disks.push_back(floppies.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(disks.size(), 3u);
  WinRig rig;
  rig.PutSystemFolder('Q', fs::path(program).parent_path().string());
  rig.SetProgramPath(("Q:\\" + fs::path(program).filename().string()).c_str());
  rig.PutSystemFolder('S', fs::path(source).parent_path().string());
  rig.AddDrive('A', "removable", "");
  rig.PutSystemFolder('A', disks[0]);
  const std::string sourceDos = "S:\\" + fs::path(source).filename().string();

  rig.Host().AnswerDialog(DestinationAnswer("A:"));
  rig.Host().AnswerOk();  // disk 1
  rig.Host().AnswerOk().Then([&] { rig.PutSystemFolder('A', disks[1]); });
  rig.Host().AnswerOk().Then([&] { rig.PutSystemFolder('A', disks[2]); });
  rig.Host().AnswerOk();  // "Copy Complete"
  rig.Drop({sourceDos});
  ASSERT_EQ(rig.Host().PendingAnswers(), 0u) << rig.Host().TranscriptText();
  EXPECT_TRUE(rig.Host().Failures().empty()) << rig.Host().TranscriptText();

  // Disk 1 carries the program itself, a Windows program file.
  const std::string copy = ReadWhole(fs::path(disks[0]) / "Quorvane.EXE");
  EXPECT_EQ(copy, ReadWhole(program));
  EXPECT_EQ(copy.substr(0, 2), "MZ");
  EXPECT_TRUE(fs::exists(fs::path(disks[2]) / "QV_00003.ZKV") ||
              fs::exists(fs::path(disks[2]) / "QV_00002.ZKV"));

  rig.Host().ClearTranscript();
  rig.PutSystemFolder('A', disks[0]);
  fs::create_directories(rig.HostPath("C:\\BACK"));
  rig.Host().AnswerDialog(DestinationAnswer("C:", {"BACK"}));
  rig.Host().AnswerOk().Then([&] { rig.PutSystemFolder('A', disks[1]); });
  rig.Host().AnswerOk().Then([&] { rig.PutSystemFolder('A', disks[2]); });
  rig.Host().AnswerOk();
  rig.Drop({"A:\\QV_START.ZKV"});
  EXPECT_EQ(rig.Host().PendingAnswers(), 0u) << rig.Host().TranscriptText();
  EXPECT_TRUE(rig.ReadFile("C:\\BACK\\" + fs::path(source).filename().string()) ==
              ReadWhole(source));
}

// A set the Linux program wrote (QUORVANE_CROSS_SET: folders disk1, disk2
// and disk3) restores with the Windows program, byte for byte.
TEST(WinCrossSystemTest, SetOfTheOtherSystemRestores) {
  const std::string set = Env("QUORVANE_CROSS_SET");
  const std::string source = Env("QUORVANE_CROSS_SOURCE");
  if (set.empty() || source.empty())
    GTEST_SKIP() << "no set of the other system given (QUORVANE_CROSS_SET, QUORVANE_CROSS_SOURCE)";
  WinRig rig;
  const auto disk = [&](int n) { return (fs::path(set) / ("disk" + std::to_string(n))).string(); };
  rig.AddDrive('A', "removable", "");
  rig.PutSystemFolder('A', disk(1));
  fs::create_directories(rig.HostPath("C:\\BACK"));
  rig.Host().AnswerDialog(DestinationAnswer("C:", {"BACK"}));
  rig.Host().AnswerOk().Then([&] { rig.PutSystemFolder('A', disk(2)); });
  rig.Host().AnswerOk().Then([&] { rig.PutSystemFolder('A', disk(3)); });
  rig.Host().AnswerOk();
  rig.Drop({"A:\\QV_START.ZKV"});
  EXPECT_EQ(rig.Host().PendingAnswers(), 0u) << rig.Host().TranscriptText();
  EXPECT_TRUE(rig.Host().Failures().empty()) << rig.Host().TranscriptText();
  EXPECT_TRUE(From(rig.Host().Transcript(), kCompletionBox).size() == 1)
      << rig.Host().TranscriptText();
  EXPECT_TRUE(rig.ReadFile("C:\\BACK\\" + fs::path(source).filename().string()) ==
              ReadWhole(source));
}

}  // namespace
