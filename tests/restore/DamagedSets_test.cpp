// Damaged and hostile chunk files: each is taken as a faulty source disk and
// nothing is written outside the chosen folder.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "app/MainDialog.h"
#include "restore/RestoreFromDisks.h"
#include "restore/RestoreRig.h"

using namespace restoretest;

namespace {

// Broken chunk sets, built as bytes in a table, drive one parameterized test. Each case gives its
// files, the check expected to refuse them and whether the run gets as far as the destination
// dialog. The test body puts the files on the rig's drives, queues the answers and takes a
// snapshot before it calls RestoreFromDisks with a Refusals reporter. It then compares the
// reported check, the end of the transcript and a second snapshot, so a run that ends with the
// right box for the wrong reason still fails.
struct DamagedCase {
  const char* name;
  // The check that must find the damage: another check firing first would
  // end the run the same way for the wrong reason.
  ChainCheck reason;
  // The chunk files, by DOS path.
  std::vector<std::pair<std::string, std::string>> files;
  // Whether the start file is sound, so the destination dialog comes first and
  // its data reach the chosen folder before the damage is met.
  bool dialog;
  // Comes last with a default, so a row leaves it out unless its set starts somewhere other than
  // A:.
  const char* drop = "A:\\QV_START.ZKV";
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

// Gives words for the comparison of reasons, so a mismatch reads as "bad name" against "short
// file" and not as two numbers.
const char* NameOf(ChainCheck check) {
  switch (check) {
    case ChainCheck::Sound:
      return "sound";
    case ChainCheck::ShortHeader:
      return "short header";
    case ChainCheck::BadName:
      return "bad name";
    case ChainCheck::BadNextPath:
      return "bad next path";
    case ChainCheck::RepeatedChunk:
      return "repeated chunk";
    case ChainCheck::OwnOutput:
      return "own output";
    case ChainCheck::ShortFile:
      return "short file";
  }
  return "?";
}

// Every refusal the restore tells, in order.
struct Refusals : RestoreReporter {
  struct Told {
    // A copy, so the record does not depend on the caller's buffer after Refused returns.
    std::string chunkPath;
    ChainCheck reason;
  };
  std::vector<Told> told;
  void Refused(const char* chunkPath, ChainCheck reason) override {
    told.push_back({chunkPath, reason});
  }
};

// A chunk that is complete by itself: 10 bytes of data for a file size of 10. Cases then spoil one
// property at a time, which keeps the other checks quiet.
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
  // Its next path leads back to the start file, so the chain first > second > first is a loop.
  ChunkSpec second = Start("C:\\DATA\\LETTER.TXT", "A:\\QV_START.ZKV");
  second.fileIndex = 1;
  second.fileCount = 2;
  ChunkSpec first = Start("C:\\DATA\\REPORT.DOC", "A:\\QV_00001.ZKV");
  first.fileCount = 2;
  // Ends the chain with 10 of 30 bytes delivered. The end mark is what lets the next path be
  // empty; with the default nextDisk of 1 an empty path is itself the damage.
  ChunkSpec cut = Start("C:\\DATA\\REPORT.DOC", "", kEndMark);
  cut.fileSize = 30;
  // One byte too many: 10 bytes of data for a size of 9.
  ChunkSpec longer = cut;
  longer.fileSize = 9;
  ChunkSpec held = cut;  // a file of 4 GiB or more
  held.fileSize = 0xFFFFFFFF;
  // Stops at 10 of 30 bytes while its next path leads to a chunk of another file, so the shortage
  // has to be noticed at the change of file, not at the end of the chain.
  ChunkSpec cutFirst = first;
  cutFirst.fileSize = 30;
  // Ends the chain here; with the loop back to the start file left in, the set would hold a second
  // fault.
  ChunkSpec last = second;
  last.nextDisk = kEndMark;
  last.nextPath = "";
  // A start file in a folder of C: whose chain leads, in other letters, into
  // the file the restore writes from it.
  ChunkSpec bait = Start("C:\\DATA\\REPORT.DOC", "A:\\keep\\report.doc");
  const char* start = "A:\\QV_START.ZKV";
  using C = ChainCheck;
  // The explicit length 7 keeps the NUL inside the first literal, which makes that file 7 + 93 =
  // 100 bytes.
  return {
      {"start file of 100 bytes",
       C::ShortHeader,
       {{start, std::string("QV1.01\0", 7) + std::string(93, 'x')}},
       false},
      {"start file of 307 bytes", C::ShortHeader, {{start, Bytes(first).substr(0, 307)}}, false},
      {"last component dot dot",
       C::BadName,
       {{start, Bytes(Start("C:\\x\\..", "", kEndMark))}},
       false},
      {"last component dot", C::BadName, {{start, Bytes(Start("C:\\x\\.", "", kEndMark))}}, false},
      {"last component empty",
       C::BadName,
       {{start, Bytes(Start("C:\\DATA\\", "", kEndMark))}},
       false},
      {"slashes in the last component",
       C::BadName,
       {{start, Bytes(Start("C:\\DATA\\/../../etc/passwd", "", kEndMark))}},
       false},
      {"control character in the last component",
       C::BadName,
       {{start, Bytes(Start("C:\\DATA\\RE\nPORT.DOC", "", kEndMark))}},
       false},
      {"no backslash", C::BadName, {{start, Bytes(Start("REPORT.DOC", "", kEndMark))}}, false},
      {"empty source path", C::BadName, {{start, Bytes(Start("", "", kEndMark))}}, false},
      {"next chunk path without a root",
       C::BadNextPath,
       {{start, Bytes(Start("C:\\DATA\\REPORT.DOC", "A:..\\..\\etc\\passwd"))}},
       false},
      {"next chunk path climbing",
       C::BadNextPath,
       {{start, Bytes(Start("C:\\DATA\\REPORT.DOC", "A:\\..\\QV_00001.ZKV"))}},
       false},
      {"next chunk path empty",
       C::BadNextPath,
       {{start, Bytes(Start("C:\\DATA\\REPORT.DOC", ""))}},
       false},
      {"start file naming itself",
       C::RepeatedChunk,
       {{start, Bytes(Start("C:\\DATA\\REPORT.DOC", "A:\\QV_START.ZKV"))}},
       false},
      {"start file naming itself in lower case",
       C::RepeatedChunk,
       {{start, Bytes(Start("C:\\DATA\\REPORT.DOC", "a:\\qv_start.zkv"))}},
       false},
      {"second chunk naming the start file again",
       C::RepeatedChunk,
       {{start, Bytes(first)}, {"A:\\QV_00001.ZKV", Bytes(second)}},
       true},
      {"chain into the file being written",
       C::OwnOutput,
       {{"C:\\SETS\\QV_START.ZKV", Bytes(bait)}},
       true,
       "C:\\SETS\\QV_START.ZKV"},
      {"last chunk shorter than its file", C::ShortFile, {{start, Bytes(cut)}}, true},
      {"last chunk longer than its file", C::ShortFile, {{start, Bytes(longer)}}, true},
      {"last chunk short of a size held at its largest",
       C::ShortFile,
       {{start, Bytes(held)}},
       true},
      {"chunk shorter than its file before the next file",
       C::ShortFile,
       {{start, Bytes(cutFirst)}, {"A:\\QV_00001.ZKV", Bytes(last)}},
       true},
  };
}

class DamagedSetTest : public RigTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedSetTest, EndsAsAFaultySourceDiskAndWritesNothingOutsideTheChosenFolder) {
  const DamagedCase& c = GetParam();
  rig.AddDrive('A', "removable", "disk1");
  rig.MakeFolder("C:\\KEEP");
  // A file for the climbing paths to hit: a write to it would change the snapshot.
  rig.MakeFile("C:\\etc\\passwd", "root:x:0:0\n");
  for (const auto& [path, bytes] : c.files) rig.MakeFile(path, bytes);
  // The folder's name matters to the chain that leads into its own output, whose next path names
  // keep\report.doc. The answer is queued only when the dialog is due.
  if (c.dialog) ChooseDestination(rig.Host(), "C:", {"KEEP"});
  rig.Host().AnswerOk();
  // Taken after all the setup, so any later difference outside KEEP comes from the run.
  const std::string before = SnapshotOutside(rig.Snapshot(), "c/KEEP/");

  // The engine as the drop handler runs it, with a reporter of the test's.
  JobRecord job;
  std::snprintf(job.paths[0], kMaxPathBytes, "%s", c.drop);
  job.count = 1;
  Refusals refusals;
  RestoreFromDisks(job, rig.MainWindow(), &refusals);

  // Fatal on failure, because the next line reads the first entry.
  ASSERT_EQ(refusals.told.size(), 1u);
  // One side is made a std::string so that the texts are compared, not the pointers.
  EXPECT_EQ(NameOf(refusals.told[0].reason), std::string(NameOf(c.reason)));
  const std::vector<std::string>& t = rig.Transcript();
  ASSERT_GE(t.size(), 2u) << rig.Host().TranscriptText();
  EXPECT_EQ(t[t.size() - 2], "status: Source Disk Problem.");
  EXPECT_EQ(t.back(), kSourceDiskProblemBox);
  EXPECT_EQ(CountLines(t, kDestinationDialog), c.dialog ? 1 : 0);
  EXPECT_EQ(g_runState, Idle);
  EXPECT_EQ(SnapshotOutside(rig.Snapshot(), "c/KEEP/"), before);
  if (c.dialog) {
    std::string restored;
    // The start chunk's 10 bytes stay in the chosen folder although the set is refused later.
    EXPECT_EQ(rig.ReadFile("C:\\KEEP\\REPORT.DOC", &restored), 1);
    EXPECT_EQ(restored, qvtest::SeededBytes(10, 5));
    // In the two-chunk sets the second chunk belongs to LETTER.TXT, and it must be refused before
    // that file is created.
    EXPECT_FALSE(rig.Exists("C:\\KEEP\\LETTER.TXT"));
  }
}

INSTANTIATE_TEST_SUITE_P(Restore, DamagedSetTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores, so "no
                           // backslash" becomes "no_backslash". Case names must stay distinct
                           // after this replacement. The cast is needed because isalnum is
                           // undefined for negative char values.
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
