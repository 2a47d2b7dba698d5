// A set on a write-protected medium (a filesystem mounted read-only) restores
// like any other. Mounting needs root; elsewhere the test is skipped.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "restore/RestoreRig.h"

using namespace restoretest;

namespace {

// Builds a two-file set on a tmpfs while it is still writable, remounts it read-only, then
// restores it through drive A: to the root of C: and compares both files' bytes.
class ReadOnlyMediumTest : public RigTest {};

TEST_F(ReadOnlyMediumTest, SetOnAReadOnlyFilesystemRestores) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a filesystem needs root";
  const std::string point = rig.Folder("disk1");
  if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "this process may not mount";
  // Unmounts on every return from here on, a failed ASSERT included, and before the fixture's rig
  // goes; MNT_DETACH works even while a file there is open.
  struct Unmount {
    std::string point;
    ~Unmount() { ::umount2(point.c_str(), MNT_DETACH); }
  } unmount{point};

  ChunkSpec first;
  first.sourcePath = "C:\\DATA\\REPORT.DOC";
  // The chain stays on disk 1, so no disk prompt needs an answer.
  first.nextDisk = 1;
  first.nextPath = "A:\\QV_00001.ZKV";
  first.fileSize = 5000;
  first.fileCount = 2;
  first.data = qvtest::SeededBytes(5000, 11);
  ChunkSpec second;
  second.sourcePath = "C:\\DATA\\LETTER.TXT";
  second.nextPath = "A:\\QV_00002.ZKV";
  second.fileSize = 20;
  second.fileCount = 2;
  second.fileIndex = 1;
  second.data = qvtest::SeededBytes(20, 12);
  WriteChunk(rig, "disk1", "QV_START.ZKV", first);
  WriteChunk(rig, "disk1", "QV_00001.ZKV", second);
  // Must follow the writes: a remount keeps the files, where a fresh mount would hide them.
  ASSERT_EQ(::mount("tmpfs", point.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0);
  rig.AddDrive('A', "removable", "disk1");

  ChooseDestination(rig.Host(), "C:");
  rig.Host().AnswerOk();
  rig.Drop({"A:\\QV_START.ZKV"});

  // Being last, completion had no error box after it.
  EXPECT_EQ(rig.Transcript().back(), kCompletionBox) << rig.Host().TranscriptText();
  std::string bytes;
  EXPECT_EQ(rig.ReadFile("C:\\REPORT.DOC", &bytes), 1);
  EXPECT_EQ(bytes, first.data);
  EXPECT_EQ(rig.ReadFile("C:\\LETTER.TXT", &bytes), 1);
  EXPECT_EQ(bytes, second.data);
  EXPECT_EQ(g_runState, Idle);
}

}  // namespace
