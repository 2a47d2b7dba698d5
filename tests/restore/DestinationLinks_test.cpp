// Symbolic links at a restore's destination, in a folder where others may
// put them: a link at the name is an entry of its own, never the way to its
// target, and a later chunk goes only to the file the run created. C: is the
// host's root, as on a real machine, so every link here could reach its
// target.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "restore/RestoreRig.h"
#include "support/AsUser.h"

using namespace restoretest;

namespace {

constexpr char kCannotCreateBox[] =
    "box error \"Fatal Error\": Cant Create Destination file. -> OK";
const std::string kOwnBytes = "the user's own file, which no restore may touch\n";

std::string WarningFor(const std::string& dosPath) {
  return "box warning \"Warning File Exists\": The file " + dosPath +
         " exists.\\nIf you proceed IT WILL BE OVERWRITTEN.\\nIf you want to keep it.. Move it "
         "out of the destination path or rename it.. NOW.\\n\\nPROCEED ?\\n -> OK";
}

// The components of an absolute host path.
std::vector<std::string> Components(const std::string& host) {
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start < host.size()) {
    std::size_t end = host.find('/', start);
    if (end == std::string::npos) end = host.size();
    if (end > start) parts.push_back(host.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The DOS path of a host path on C:, the host's root.
std::string OnC(const std::string& host) {
  std::string dos = "C:";
  for (char c : host) dos += c == '/' ? '\\' : c;
  return dos;
}

std::string LinkTarget(const std::string& path) {
  char target[4096];
  ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsPlainFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Absent(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// What sits where the link points: a file of the user's, or nothing yet (a
// dangling link, aimed where a file would give a stranger the user's rights).
struct Aim {
  const char* what;
  const char* target;  // under the rig's "own" folder
  bool present;
};
const Aim kAims[] = {
    {"a dangling link", "own/.ssh/authorized_keys", false},
    {"a link to a file of the user's", "own/.bashrc", true},
};

class DestinationLinkTest : public RigTest {
 protected:
  void SetUp() override {
    rig.SetDriveTable("A=removable:{}/disk1;C=fixed:/");
    rig.MakeHostFolder(rig.PathUnder("own/.ssh"), 0700);
    ChunkSpec one;
    one.sourcePath = "C:\\DATA\\REPORT.DOC";
    one.fileSize = 10;
    one.data = qvtest::SeededBytes(10, 1);
    WriteChunk(rig, "disk1", "QV_START.ZKV", one);
    // The same file over two disks.
    ChunkSpec first = one;
    first.fileSize = 30;
    first.nextDisk = 2;
    first.nextPath = "A:\\QV_00001.ZKV";
    WriteChunk(rig, "span1", "QV_START.ZKV", first);
    ChunkSpec second = first;
    second.disk = 2;
    second.nextDisk = kEndMark;
    second.nextPath = "A:\\QV_00002.ZKV";
    second.data = qvtest::SeededBytes(20, 2);
    WriteChunk(rig, "span2", "QV_00001.ZKV", second);
  }

  // Points `name` in `folder` at the aim's target, made afresh.
  std::string Plant(const std::string& folder, const Aim& aim) {
    const std::string target = rig.PathUnder(aim.target);
    ::unlink(target.c_str());
    if (aim.present) rig.WriteHostFile(target, kOwnBytes, 0600);
    const std::string name = folder + "/REPORT.DOC";
    EXPECT_EQ(::symlink(target.c_str(), name.c_str()), 0) << name;
    return target;
  }

  void ExpectTargetAsItWas(const std::string& target, const Aim& aim) {
    std::string bytes;
    if (aim.present) {
      EXPECT_TRUE(IsPlainFile(target));
      EXPECT_TRUE(rig.ReadHostFile(target, &bytes));
      EXPECT_EQ(bytes, kOwnBytes);
    } else {
      EXPECT_TRUE(Absent(target)) << target << " was made";
    }
  }

  // A link planted at the name before the drop: the warning names it, OK
  // takes the link away, and the restored file is a plain file of its own.
  void LinkAtTheName(const std::string& folder) {
    for (const Aim& aim : kAims) {
      SCOPED_TRACE(aim.what);
      const std::string place = folder + "/" + (aim.present ? "present" : "dangling");
      rig.MakeHostFolder(place, 0755);
      const std::string target = Plant(place, aim);
      rig.PutMedium('A', "disk1");
      rig.Host().ClearTranscript();
      ChooseDestination(rig.Host(), "C:", Components(place));
      rig.Host().AnswerOk();  // the warning
      rig.Host().AnswerOk();  // completion

      rig.Drop({"A:\\QV_START.ZKV"});

      const std::vector<std::string>& shown = rig.Transcript();
      EXPECT_TRUE(InOrder(
          shown, {kDestinationDialog, WarningFor(OnC(place) + "\\REPORT.DOC"), kCompletionBox}))
          << rig.Host().TranscriptText();
      ExpectTargetAsItWas(target, aim);
      std::string bytes;
      EXPECT_TRUE(IsPlainFile(place + "/REPORT.DOC"));
      EXPECT_TRUE(rig.ReadHostFile(place + "/REPORT.DOC", &bytes));
      EXPECT_EQ(bytes, qvtest::SeededBytes(10, 1));
    }
  }

  // While "Please Insert Disk 2" waits, the half-restored file is replaced:
  // the second chunk finds another entry than the file the run created and
  // writes nothing.
  void SwappedAtTheDiskPrompt(const std::string& folder) {
    struct Swap {
      const char* what;
      const Aim* aim;  // null: another plain file
    };
    const Swap swaps[] = {
        {kAims[0].what, &kAims[0]}, {kAims[1].what, &kAims[1]}, {"another file", nullptr}};
    int row = 0;
    for (const Swap& swap : swaps) {
      SCOPED_TRACE(swap.what);
      const std::string place = folder + "/swap" + std::to_string(row++);
      rig.MakeHostFolder(place, 0755);
      const std::string name = place + "/REPORT.DOC";
      std::string target;
      rig.PutMedium('A', "span1");
      rig.Host().ClearTranscript();
      ChooseDestination(rig.Host(), "C:", Components(place));
      rig.Host().AnswerOk().Then([&] {  // Please Insert Disk 2
        rig.PutMedium('A', "span2");
        ASSERT_EQ(::unlink(name.c_str()), 0);
        if (swap.aim)
          target = Plant(place, *swap.aim);
        else
          rig.WriteHostFile(name, kOwnBytes, 0644);
      });
      rig.Host().AnswerOk();  // the error box

      rig.Drop({"A:\\QV_START.ZKV"});

      const std::vector<std::string>& shown = rig.Transcript();
      ASSERT_FALSE(shown.empty());
      EXPECT_TRUE(InOrder(shown, {"box question \"Disk Info\": Please Insert Disk 2 \\nin Drive A "
                                  "\\n -> OK",
                                  kCannotCreateBox}))
          << rig.Host().TranscriptText();
      EXPECT_EQ(shown.back(), kCannotCreateBox) << rig.Host().TranscriptText();
      EXPECT_EQ(CountLines(shown, kCompletionBox), 0);
      EXPECT_EQ(g_runState, Idle);
      if (swap.aim) {
        ExpectTargetAsItWas(target, *swap.aim);
        EXPECT_TRUE(IsLink(name));
        EXPECT_EQ(LinkTarget(name), target);
      } else {
        std::string bytes;
        EXPECT_TRUE(rig.ReadHostFile(name, &bytes));
        EXPECT_EQ(bytes, kOwnBytes);
      }
    }
  }

  // A new folder of mode `mode` in the shared folder, which every user may
  // write to.
  static std::string SharedPlace(const std::string& shared, unsigned mode) {
    std::string folder = shared + "/open-XXXXXX";
    EXPECT_NE(::mkdtemp(folder.data()), nullptr) << folder;
    EXPECT_EQ(::chmod(folder.c_str(), mode), 0) << folder;
    return folder;
  }
};

TEST_F(DestinationLinkTest, LinkAtTheNameIsWarnedAboutAndOnlyItIsRemoved) {
  LinkAtTheName(rig.Folder("keep"));
}

TEST_F(DestinationLinkTest, LinkAtTheNameIsWarnedAboutAndOnlyItIsRemovedAsUser) {
  if (qvtest::RunningAsRoot()) return qvtest::RerunAsUser();
  const std::string shared = qvtest::SharedFolder();
  if (shared.empty()) GTEST_SKIP() << "needs QUORVANE_TEST_SHARED (see support/AsUser.h)";
  for (unsigned mode : {0777u, 01777u}) {
    SCOPED_TRACE(mode == 0777u ? "folder of mode 0777" : "folder of mode 1777");
    LinkAtTheName(SharedPlace(shared, mode));
  }
}

TEST_F(DestinationLinkTest, LaterChunkGoesOnlyToTheFileTheRunCreated) {
  SwappedAtTheDiskPrompt(rig.Folder("keep"));
}

TEST_F(DestinationLinkTest, LaterChunkGoesOnlyToTheFileTheRunCreatedAsUser) {
  if (qvtest::RunningAsRoot()) return qvtest::RerunAsUser();
  const std::string shared = qvtest::SharedFolder();
  if (shared.empty()) GTEST_SKIP() << "needs QUORVANE_TEST_SHARED (see support/AsUser.h)";
  for (unsigned mode : {0777u, 01777u}) {
    SCOPED_TRACE(mode == 0777u ? "folder of mode 0777" : "folder of mode 1777");
    SwappedAtTheDiskPrompt(SharedPlace(shared, mode));
  }
}

}  // namespace
