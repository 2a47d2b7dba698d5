// Damaged and hostile chunk files: each is taken as a faulty source disk and
// nothing is written outside the chosen folder.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "restore/RestoreRig.h"

using namespace restoretest;

namespace {

struct DamagedCase {
  const char* name;
  // The chunk files of disk 1, by name.
  std::vector<std::pair<std::string, std::string>> files;
  // Whether the start file is sound, so the destination dialog comes first and
  // its data reach the chosen folder before the damage is met.
  bool dialog;
};

void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

ChunkSpec Start(const std::string& source, const std::string& next, WORD nextDisk = 1) {
  ChunkSpec c;
  c.sourcePath = source;
  c.nextDisk = nextDisk;
  c.nextPath = next;
  c.fileSize = 10;
  c.data = qvtest::SeededBytes(10, 5);
  return c;
}

std::string Bytes(const ChunkSpec& c) { return ChunkFileBytes(c); }

std::vector<DamagedCase> Cases() {
  ChunkSpec second = Start("C:\\DATA\\LETTER.TXT", "A:\\QV_START.ZKV");
  second.fileIndex = 1;
  second.fileCount = 2;
  ChunkSpec first = Start("C:\\DATA\\REPORT.DOC", "A:\\QV_00001.ZKV");
  first.fileCount = 2;
  return {
      {"start file of 100 bytes",
       {{"QV_START.ZKV", std::string("QV1.01\0", 7) + std::string(93, 'x')}},
       false},
      {"start file of 307 bytes", {{"QV_START.ZKV", Bytes(first).substr(0, 307)}}, false},
      {"last component dot dot",
       {{"QV_START.ZKV", Bytes(Start("C:\\x\\..", "", kEndMark))}},
       false},
      {"last component dot", {{"QV_START.ZKV", Bytes(Start("C:\\x\\.", "", kEndMark))}}, false},
      {"last component empty", {{"QV_START.ZKV", Bytes(Start("C:\\DATA\\", "", kEndMark))}}, false},
      {"slashes in the last component",
       {{"QV_START.ZKV", Bytes(Start("C:\\DATA\\/../../etc/passwd", "", kEndMark))}},
       false},
      {"control character in the last component",
       {{"QV_START.ZKV", Bytes(Start("C:\\DATA\\RE\nPORT.DOC", "", kEndMark))}},
       false},
      {"no backslash", {{"QV_START.ZKV", Bytes(Start("REPORT.DOC", "", kEndMark))}}, false},
      {"empty source path", {{"QV_START.ZKV", Bytes(Start("", "", kEndMark))}}, false},
      {"next chunk path without a root",
       {{"QV_START.ZKV", Bytes(Start("C:\\DATA\\REPORT.DOC", "A:..\\..\\etc\\passwd"))}},
       false},
      {"next chunk path climbing",
       {{"QV_START.ZKV", Bytes(Start("C:\\DATA\\REPORT.DOC", "A:\\..\\QV_00001.ZKV"))}},
       false},
      {"next chunk path empty",
       {{"QV_START.ZKV", Bytes(Start("C:\\DATA\\REPORT.DOC", ""))}},
       false},
      {"start file naming itself",
       {{"QV_START.ZKV", Bytes(Start("C:\\DATA\\REPORT.DOC", "A:\\QV_START.ZKV"))}},
       false},
      {"start file naming itself in lower case",
       {{"QV_START.ZKV", Bytes(Start("C:\\DATA\\REPORT.DOC", "a:\\qv_start.zkv"))}},
       false},
      {"second chunk naming the start file again",
       {{"QV_START.ZKV", Bytes(first)}, {"QV_00001.ZKV", Bytes(second)}},
       true},
  };
}

class DamagedSetTest : public RigTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedSetTest, EndsAsAFaultySourceDiskAndWritesNothingOutsideTheChosenFolder) {
  const DamagedCase& c = GetParam();
  rig.AddDrive('A', "removable", "disk1");
  rig.MakeFolder("C:\\KEEP");
  rig.MakeFile("C:\\etc\\passwd", "root:x:0:0\n");
  for (const auto& [name, bytes] : c.files) WriteDiskFile(rig, "disk1", name, bytes);
  if (c.dialog) ChooseDestination(rig.Host(), "C:", {"KEEP"});
  rig.Host().AnswerOk();
  const std::string before = SnapshotOutside(rig.Snapshot(), "c/KEEP/");

  rig.Drop({"A:\\QV_START.ZKV"});

  const std::vector<std::string>& t = rig.Transcript();
  ASSERT_GE(t.size(), 2u) << rig.Host().TranscriptText();
  EXPECT_EQ(t[t.size() - 2], "status: Source Disk Problem.");
  EXPECT_EQ(t.back(), kSourceDiskProblemBox);
  EXPECT_EQ(CountLines(t, kDestinationDialog), c.dialog ? 1 : 0);
  EXPECT_EQ(g_runState, Idle);
  EXPECT_EQ(SnapshotOutside(rig.Snapshot(), "c/KEEP/"), before);
  if (c.dialog) {
    std::string restored;
    EXPECT_EQ(rig.ReadFile("C:\\KEEP\\REPORT.DOC", &restored), 1);
    EXPECT_EQ(restored, qvtest::SeededBytes(10, 5));
    EXPECT_FALSE(rig.Exists("C:\\KEEP\\LETTER.TXT"));
  }
}

INSTANTIATE_TEST_SUITE_P(Restore, DamagedSetTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
