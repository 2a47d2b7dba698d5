// What the scenario files cannot script: the user moving a file away while
// the overwrite warning is up, an old file that refuses its deletion, and the
// disk taken out between the drop and the engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "intake/DropHandler.h"
#include "restore/RestoreRig.h"

using namespace restoretest;

namespace {

class RestoreEdgeTest : public RigTest {
 protected:
  void OneFileSet() {
    rig.AddDrive('A', "removable", "disk1");
    ChunkSpec c;
    c.sourcePath = "C:\\DATA\\REPORT.DOC";
    c.fileSize = 10;
    c.data = qvtest::SeededBytes(10, 1);
    WriteChunk(rig, "disk1", "QV_START.ZKV", c);
  }
};

TEST_F(RestoreEdgeTest, FileMovedAwayBeforeOkIsNotDeletedAndTheDestinationIsCreatedAnew) {
  OneFileSet();
  rig.MakeFile("C:\\REPORT.DOC", "the user's own report");
  ChooseDestination(rig.Host(), "C:");
  rig.Host().AnswerOk().Then([&] {
    ASSERT_EQ(std::rename(rig.HostPath("C:\\REPORT.DOC").c_str(),
                          (rig.Folder("c") + "/MOVED.DOC").c_str()),
              0);
  });
  rig.Host().AnswerOk();

  rig.Drop({"A:\\QV_START.ZKV"});

  EXPECT_EQ(rig.Transcript().back(), kCompletionBox) << rig.Host().TranscriptText();
  std::string bytes;
  EXPECT_EQ(rig.ReadFile("C:\\MOVED.DOC", &bytes), 1);
  EXPECT_EQ(bytes, "the user's own report");
  EXPECT_EQ(rig.ReadFile("C:\\REPORT.DOC", &bytes), 1);
  EXPECT_EQ(bytes, qvtest::SeededBytes(10, 1));
}

// For as long as it lives, the calling thread has no capabilities in
// effect, so that under root, too, only the owner's bits decide what a file
// operation may do; they come back when it goes.
class PlainUserRights {
 public:
  PlainUserRights() {
    m_header.version = _LINUX_CAPABILITY_VERSION_3;
    m_header.pid = 0;
    if (::syscall(SYS_capget, &m_header, m_saved) != 0) return;
    __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
    lowered[0].effective = lowered[1].effective = 0;
    m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
  }
  ~PlainUserRights() {
    if (m_lowered) ::syscall(SYS_capset, &m_header, m_saved);
  }
  bool Lowered() const { return m_lowered; }

 private:
  __user_cap_header_struct m_header{};
  __user_cap_data_struct m_saved[2]{};
  bool m_lowered = false;
};

// Sets or clears the file's append-only flag; false where that is refused
// (it takes a capability a plain user lacks) or the filesystem has none.
bool SetAppendOnly(const std::string& hostPath, bool on) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// OK in the overwrite warning for a file that cannot be deleted: the run
// ends as a failed create does, and the old file stays as it was, with no
// restored byte appended to it. Each way of keeping the file runs with the
// rights of a plain user, also under root; the run as user nobody shows the
// ways such a user can make.
TEST_F(RestoreEdgeTest, AnOldFileThatCannotBeDeletedStaysAsItWasAsUser) {
  const std::string oldBytes = "the user's own report";
  struct Way {
    const char* what;
    bool atPick;  // made so once the folder is picked (the dialog lists no read-only folder)
    bool (*keep)(qvtest::Rig& rig);  // false: this user cannot make it so
    void (*undo)(qvtest::Rig& rig);
  };
  const Way ways[] = {
      {"its folder is not writable", true,
       [](qvtest::Rig& b) { return ::chmod(b.Folder("c/KEEP").c_str(), 0555) == 0; },
       [](qvtest::Rig& b) { ::chmod(b.Folder("c/KEEP").c_str(), 0755); }},
      {"it is append-only", false,
       [](qvtest::Rig& b) { return SetAppendOnly(b.HostPath("C:\\KEEP\\REPORT.DOC"), true); },
       [](qvtest::Rig& b) { SetAppendOnly(b.HostPath("C:\\KEEP\\REPORT.DOC"), false); }},
  };
  OneFileSet();
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    rig.MakeFile("C:\\KEEP\\REPORT.DOC", oldBytes);
    if (!way.atPick && !way.keep(rig)) {
      std::printf("skipped, the old file: %s (this user cannot make it so)\n", way.what);
      continue;
    }
    rig.Host().ClearTranscript();
    bool kept = !way.atPick;
    ChooseDestination(rig.Host(), "C:", {"KEEP"}).Then([&] {
      if (way.atPick) kept = way.keep(rig);
    });
    rig.Host().AnswerOk();  // the overwrite warning
    rig.Host().AnswerOk();  // the error box
    {
      PlainUserRights plain;
      ASSERT_TRUE(plain.Lowered());
      rig.Drop({"A:\\QV_START.ZKV"});
    }
    way.undo(rig);
    EXPECT_TRUE(kept);

    const std::vector<std::string>& shown = rig.Transcript();
    ASSERT_GE(shown.size(), 2u) << rig.Host().TranscriptText();
    EXPECT_EQ(shown[shown.size() - 2].rfind(
                  "box warning \"Warning File Exists\": The file C:\\KEEP\\REPORT.DOC exists.", 0),
              0u)
        << rig.Host().TranscriptText();
    EXPECT_EQ(shown.back(), "box error \"Fatal Error\": Cant Create Destination file. -> OK");
    std::string bytes;
    EXPECT_EQ(rig.ReadFile("C:\\KEEP\\REPORT.DOC", &bytes), 1);
    EXPECT_EQ(bytes, oldBytes);
    EXPECT_EQ(g_runState, Idle);
  }
}

TEST_F(RestoreEdgeTest, FirstChunkGoneAfterTheDropGivesTheNoticeForTheDroppedPathAndDiskOne) {
  OneFileSet();
  // The disk leaves the drive after the drop was classified, as the busy
  // time begins, just before the engine opens the start file.
  rig.Host().OnTimerStart(kBusyTimerId, [&] { rig.PutMedium('A', ""); });
  rig.Host().AnswerOk().Then([&] { rig.PutMedium('A', "disk1"); });
  ChooseDestination(rig.Host(), "C:");
  rig.Host().AnswerOk();

  rig.Drop({"A:\\QV_START.ZKV"});

  EXPECT_EQ(rig.Transcript(),
            Lines({"beep",
                   "box question \"Disk Info\": Could Not Open file A:\\QV_START.ZKV \\non Disk 1 "
                   "\\nin Drive A \\n\\nFix it and CONTINUE.. -> OK",
                   "beep", kDestinationDialog, "status: Disk: 00001 File: 001 of 001 ( 91)",
                   "status: Updating Disk.. Please Wait.", "focus: main", "beep",
                   "status: Complete..", kCompletionBox}));
  EXPECT_EQ(g_runState, Idle);
}

}  // namespace
