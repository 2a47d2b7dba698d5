// Symbolic links at a restore's destination, in a folder where others may
// put them: a link at the name is an entry of its own, never the way to its
// target, and a later chunk goes only to the file the run created. C: is the
// host's root, as on a real machine, so every link here could reach its
// target.
#include <gtest/gtest.h>
#include <sys/fsuid.h>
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

bool IsPlainFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The owner of the entry itself, or -1.
uid_t Owner(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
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

// A user's rights for the calling thread's file operations while it lives:
// the filesystem user and group become `uid`, which also drops root's
// overrides of file permissions until it goes. (uid_t)-1 leaves them as they
// are. Only root can take another user's part.
class ActingAs {
 public:
  explicit ActingAs(uid_t uid) {
    if (uid == static_cast<uid_t>(-1)) return;
    m_gid = static_cast<gid_t>(::setfsgid(uid));
    m_uid = static_cast<uid_t>(::setfsuid(uid));
    m_acting = true;
    EXPECT_EQ(static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))), uid);
  }
  ~ActingAs() {
    if (!m_acting) return;
    ::setfsuid(m_uid);
    ::setfsgid(m_gid);
  }
  ActingAs(const ActingAs&) = delete;
  ActingAs& operator=(const ActingAs&) = delete;

 private:
  bool m_acting = false;
  uid_t m_uid = 0;
  gid_t m_gid = 0;
};

// The user who restores, and another who may write to the same folder; -1:
// whoever runs the test (then the two are one).
struct Users {
  uid_t restorer = static_cast<uid_t>(-1);
  uid_t stranger = static_cast<uid_t>(-1);
};
constexpr uid_t kNobody = 65534;
constexpr uid_t kStranger = 65533;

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
    WriteReportOverTwoDisks(rig);
  }

  // As root: the disks and the "own" folder become the restorer's, and the
  // rig's root open to every user, who are then two: nobody restores, and
  // another plain user writes to the same folders.
  Users TwoUsers() {
    Users users{kNobody, kStranger};
    EXPECT_EQ(::chmod(rig.Root().c_str(), 0755), 0);
    for (const char* folder : {"disk1", "span1", "span2", "own", "own/.ssh"}) {
      const std::string path = rig.PathUnder(folder);
      EXPECT_EQ(::lchown(path.c_str(), users.restorer, users.restorer), 0) << path;
      for (const char* name : {"QV_START.ZKV", "QV_00001.ZKV"})
        ::lchown((path + "/" + name).c_str(), users.restorer, users.restorer);
    }
    return users;
  }

  // A folder that every user may write to, as root makes it: sticky (only
  // an entry's owner may remove it) or not.
  std::string OpenFolder(const std::string& name, bool sticky) {
    const std::string folder = rig.Folder(name);
    EXPECT_EQ(::chmod(folder.c_str(), sticky ? 01777 : 0777), 0) << folder;
    return folder;
  }

  // The stranger points `name` in `folder` at the aim's target, a file of
  // the restorer's (made afresh) or its place.
  std::string Plant(const std::string& folder, const Aim& aim, const Users& users) {
    const std::string target = rig.PathUnder(aim.target);
    {
      ActingAs restorer(users.restorer);
      ::unlink(target.c_str());
      if (aim.present) rig.WriteHostFile(target, kOwnBytes, 0600);
    }
    ActingAs stranger(users.stranger);
    const std::string name = folder + "/REPORT.DOC";
    EXPECT_EQ(::symlink(target.c_str(), name.c_str()), 0) << name;
    if (users.stranger != static_cast<uid_t>(-1)) {
      EXPECT_EQ(Owner(name), users.stranger);
    }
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

  // Whether an entry that one of the two users made stays against the other
  // one's removal: a sticky folder lets only the owner remove it.
  static bool EntriesStay(const Users& users, bool sticky) {
    return sticky && users.restorer != users.stranger;
  }

  // A link planted at the name before the drop: the warning names it, OK
  // takes the link away (where the folder lets the restorer remove it; the
  // run cannot create the file otherwise), and the restored file is a plain
  // file of its own.
  void LinkAtTheName(const std::string& folder, const Users& users, bool sticky) {
    for (const Aim& aim : kAims) {
      SCOPED_TRACE(aim.what);
      const std::string place = folder + "/" + (aim.present ? "present" : "dangling");
      rig.MakeHostFolder(place, sticky ? 01777 : 0777);
      const std::string target = Plant(place, aim, users);
      const std::string name = place + "/REPORT.DOC";
      rig.PutMedium('A', "disk1");
      rig.Host().ClearTranscript();
      ChooseDestination(rig.Host(), "C:", Components(place));
      rig.Host().AnswerOk();  // the warning
      rig.Host().AnswerOk();  // completion, or the error box
      {
        ActingAs restorer(users.restorer);
        rig.Drop({"A:\\QV_START.ZKV"});
      }

      const std::vector<std::string>& shown = rig.Transcript();
      const std::string warning = WarningFor(OnC(place) + "\\REPORT.DOC");
      ExpectTargetAsItWas(target, aim);
      if (EntriesStay(users, sticky)) {
        EXPECT_TRUE(InOrder(shown, {kDestinationDialog, warning, kCannotCreateBox}))
            << rig.Host().TranscriptText();
        EXPECT_EQ(CountLines(shown, kCompletionBox), 0);
        EXPECT_EQ(LinkTarget(name), target);
        continue;
      }
      EXPECT_TRUE(InOrder(shown, {kDestinationDialog, warning, kCompletionBox}))
          << rig.Host().TranscriptText();
      std::string bytes;
      EXPECT_TRUE(IsPlainFile(name));
      EXPECT_TRUE(rig.ReadHostFile(name, &bytes));
      EXPECT_EQ(bytes, qvtest::SeededBytes(10, 1));
      if (users.restorer != static_cast<uid_t>(-1)) {
        EXPECT_EQ(Owner(name), users.restorer);
      }
    }
  }

  // While "Please Insert Disk 2" waits, the stranger replaces the
  // half-restored file: the second chunk finds another entry than the file
  // the run created and writes nothing. In a sticky folder the stranger
  // cannot remove the restorer's file, and the file is restored whole.
  void SwappedAtTheDiskPrompt(const std::string& folder, const Users& users, bool sticky) {
    struct Swap {
      const char* what;
      const Aim* aim;  // null: another plain file
    };
    const Swap swaps[] = {
        {kAims[0].what, &kAims[0]}, {kAims[1].what, &kAims[1]}, {"another file", nullptr}};
    const bool stays = EntriesStay(users, sticky);
    int row = 0;
    for (const Swap& swap : swaps) {
      SCOPED_TRACE(swap.what);
      const std::string place = folder + "/swap" + std::to_string(row++);
      rig.MakeHostFolder(place, sticky ? 01777 : 0777);
      const std::string name = place + "/REPORT.DOC";
      std::string target;
      rig.PutMedium('A', "span1");
      rig.Host().ClearTranscript();
      ChooseDestination(rig.Host(), "C:", Components(place));
      rig.Host().AnswerOk().Then([&] {  // Please Insert Disk 2
        rig.PutMedium('A', "span2");
        {
          ActingAs stranger(users.stranger);
          bool removed = ::unlink(name.c_str()) == 0;
          EXPECT_EQ(removed, !stays);
          if (!removed) return;
          if (!swap.aim) rig.WriteHostFile(name, kOwnBytes, 0666);
        }
        if (swap.aim) target = Plant(place, *swap.aim, users);
      });
      rig.Host().AnswerOk();  // the error box, or completion
      {
        ActingAs restorer(users.restorer);
        rig.Drop({"A:\\QV_START.ZKV"});
      }

      const std::vector<std::string>& shown = rig.Transcript();
      ASSERT_FALSE(shown.empty());
      std::string bytes;
      if (stays) {
        EXPECT_EQ(shown.back(), kCompletionBox) << rig.Host().TranscriptText();
        EXPECT_TRUE(IsPlainFile(name));
        EXPECT_TRUE(rig.ReadHostFile(name, &bytes));
        EXPECT_EQ(bytes, qvtest::SeededBytes(10, 1) + qvtest::SeededBytes(20, 2));
        continue;
      }
      EXPECT_TRUE(InOrder(shown, {"box question \"Disk Info\": Please Insert Disk 2 \\nin Drive A "
                                  "\\n -> OK",
                                  kCannotCreateBox}))
          << rig.Host().TranscriptText();
      EXPECT_EQ(shown.back(), kCannotCreateBox) << rig.Host().TranscriptText();
      EXPECT_EQ(CountLines(shown, kCompletionBox), 0);
      EXPECT_EQ(g_runState, Idle);
      if (swap.aim) {
        ExpectTargetAsItWas(target, *swap.aim);
        EXPECT_EQ(LinkTarget(name), target);
      } else {
        EXPECT_TRUE(rig.ReadHostFile(name, &bytes));
        EXPECT_EQ(bytes, kOwnBytes);
      }
    }
  }

  // A new folder of mode `mode` in the shared folder of a run as a plain
  // user, which every user may write to.
  static std::string SharedPlace(const std::string& shared, unsigned mode) {
    std::string folder = shared + "/open-XXXXXX";
    EXPECT_NE(::mkdtemp(folder.data()), nullptr) << folder;
    EXPECT_EQ(::chmod(folder.c_str(), mode), 0) << folder;
    return folder;
  }
};

TEST_F(DestinationLinkTest, LinkAtTheNameIsWarnedAboutAndOnlyItIsRemoved) {
  LinkAtTheName(rig.Folder("keep"), Users{}, false);
}

// As root: two plain users in one process, in folders of root's that every
// user may write to; then the whole test again as user nobody, in folders of
// its own of both kinds.
TEST_F(DestinationLinkTest, LinkAtTheNameIsWarnedAboutAndOnlyItIsRemovedAsUser) {
  if (qvtest::RunningAsRoot()) {
    const Users users = TwoUsers();
    for (bool sticky : {false, true}) {
      SCOPED_TRACE(sticky ? "two users, folder of mode 1777" : "two users, folder of mode 0777");
      LinkAtTheName(OpenFolder(sticky ? "sticky" : "open", sticky), users, sticky);
    }
    return qvtest::RerunAsUser();
  }
  const std::string shared = qvtest::SharedFolder();
  if (shared.empty()) GTEST_SKIP() << "needs QUORVANE_TEST_SHARED (see support/AsUser.h)";
  for (bool sticky : {false, true}) {
    SCOPED_TRACE(sticky ? "folder of mode 1777" : "folder of mode 0777");
    LinkAtTheName(SharedPlace(shared, sticky ? 01777 : 0777), Users{}, sticky);
  }
}

TEST_F(DestinationLinkTest, LaterChunkGoesOnlyToTheFileTheRunCreated) {
  SwappedAtTheDiskPrompt(rig.Folder("keep"), Users{}, false);
}

TEST_F(DestinationLinkTest, LaterChunkGoesOnlyToTheFileTheRunCreatedAsUser) {
  if (qvtest::RunningAsRoot()) {
    const Users users = TwoUsers();
    for (bool sticky : {false, true}) {
      SCOPED_TRACE(sticky ? "two users, folder of mode 1777" : "two users, folder of mode 0777");
      SwappedAtTheDiskPrompt(OpenFolder(sticky ? "sticky" : "open", sticky), users, sticky);
    }
    return qvtest::RerunAsUser();
  }
  const std::string shared = qvtest::SharedFolder();
  if (shared.empty()) GTEST_SKIP() << "needs QUORVANE_TEST_SHARED (see support/AsUser.h)";
  for (bool sticky : {false, true}) {
    SCOPED_TRACE(sticky ? "folder of mode 1777" : "folder of mode 0777");
    SwappedAtTheDiskPrompt(SharedPlace(shared, sticky ? 01777 : 0777), Users{}, sticky);
  }
}

}  // namespace
