// The program users run, as the split copies it onto disk 1 of a set of
// 1.44 MB disks: it fits, with room left on that disk for data.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "support/DestinationAnswer.h"
#include "support/RigTest.h"

namespace {

constexpr std::uint64_t kFloppyBytes = 1457664;

// A file that cannot be opened reads as an empty string, so callers must check the size before
// they trust a comparison.
std::string ReadHostFile(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

class ProgramOnFloppy : public RigTest {};

TEST_F(ProgramOnFloppy, DiskOneHoldsTheProgramAndData) {
#ifdef QUORVANE_SANITIZED
  // GTEST_SKIP returns from the test body, so nothing below runs in such a build.
  GTEST_SKIP() << "a sanitizer build's program is not the program users run";
#endif
  const std::string program = ReadHostFile(QUORVANE_PROGRAM);
  ASSERT_FALSE(program.empty()) << QUORVANE_PROGRAM;
  rig.MakeFile("C:\\QV\\QUORVANE.EXE", program);
  rig.SetProgramPath("C:\\QV\\QUORVANE.EXE");
  rig.AddDrive('A', "removable", "disk1", kFloppyBytes);
  // Twice the disk's capacity, 2915328 bytes, so the data must run past disk 1 even if the program
  // took no room there.
  const std::string data = qvtest::SeededBytes(2 * kFloppyBytes, 5);
  rig.MakeFile("C:\\DATA\\SURVEY.DAT", data);

  // The answers are queued before Drop, in the order the boxes ask for them.
  rig.Host().AnswerDialog(DestinationAnswer("A:"));
  rig.Host().AnswerOk();  // disk 1
  // `disk` is captured by value because the callback runs during Drop, after this loop has ended.
  for (int disk = 2; disk <= 4; ++disk)
    rig.Host().AnswerOk().Then([this, disk] { rig.PutMedium('A', "disk" + std::to_string(disk)); });
  rig.Host().AnswerOk();  // Copy Complete
  rig.Drop({"C:\\DATA\\SURVEY.DAT"});

  for (const std::string& line : rig.Transcript()) {
    EXPECT_EQ(line.find("Need More Space"), std::string::npos) << line;
    EXPECT_EQ(line.find("Copy Failed"), std::string::npos) << line;
  }
  ASSERT_FALSE(rig.Transcript().empty());
  EXPECT_NE(rig.Transcript().back().find("\"Copy Complete\""), std::string::npos)
      << rig.Transcript().back();

  const std::string disk1 = rig.Folder("disk1");
  // EXPECT_TRUE on == keeps a mismatch from printing both binaries.
  EXPECT_TRUE(ReadHostFile(disk1 + "/Quorvane.EXE") == program)
      << "the copy on disk 1 differs from the program";
  std::string start = ReadHostFile(disk1 + "/QV_START.ZKV");
  // Data starts at offset 308. This demands at least one byte of it and keeps size() - 308 from
  // wrapping below zero.
  ASSERT_GT(start.size(), 308u);
  EXPECT_TRUE(start.compare(308, std::string::npos, data, 0, start.size() - 308) == 0);
  std::printf("program %zu bytes; disk 1 took %zu bytes of data\n", program.size(),
              start.size() - 308);
}

}  // namespace
