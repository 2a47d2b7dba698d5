// Another user who may write to a medium's root (a stick formatted on
// another machine, mode 0777) swaps the start file's name between a plain
// file and a link to a file of the user's, as fast as it can, while splits
// run. No byte ever reaches the link's target, whether the opens go through
// openat2 or, where that call is refused, a walk a component at a time; each
// run ends with its completion and a whole chunk, or with one of the
// program's error boxes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/disk/DiskHook.h"
#include "services/CopyServices.h"
#include "support/AsUser.h"
#include "support/DestinationAnswer.h"
#include "support/RefusingOpenat2.h"
#include "support/RigTest.h"

namespace {

constexpr uid_t kNobody = 65534;
const std::string kPrecious = "the user's own file, which no split may touch\n";

// Another process, of user `uid` where root may make one, that exchanges
// two names in a loop until it is killed.
class Racer {
 public:
  Racer(const std::string& a, const std::string& b, uid_t uid) {
    const char* first = a.c_str();
    const char* second = b.c_str();
    m_pid = ::fork();
    if (m_pid != 0) return;
    if (uid != static_cast<uid_t>(-1) &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
         ::setresuid(uid, uid, uid) != 0))
      ::_exit(2);
    for (;;) ::syscall(SYS_renameat2, AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE);
  }
  ~Racer() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  Racer(const Racer&) = delete;
  Racer& operator=(const Racer&) = delete;
  bool Started() const { return m_pid > 0; }

 private:
  pid_t m_pid = -1;
};

class NameRaceTest : public RigTest {};

bool IsErrorBox(const std::string& line) { return line.rfind("box error ", 0) == 0; }

TEST_F(NameRaceTest, StartFileSwappedWithALinkNeverLeadsAChunkOutOfTheMedium) {
  const uid_t other = qvtest::RunningAsRoot() ? kNobody : static_cast<uid_t>(-1);
  const std::string program = qvtest::SeededBytes(3000, 4);
  rig.MakeFile("C:\\QV\\QUORVANE.EXE", program);
  rig.SetProgramPath("C:\\QV\\QUORVANE.EXE");
  const std::string data = qvtest::SeededBytes(10000, 5);
  rig.MakeFile("C:\\DATA\\SMALL.DAT", data);
  rig.AddDrive('A', "removable", "disk1");
  const std::string medium = rig.Folder("disk1");
  const std::string precious = rig.PathUnder("home/precious.txt");
  rig.MakeHostFolder(rig.PathUnder("home"), 0755);
  ASSERT_EQ(rig.WriteHostFile(precious, kPrecious, 0666), 1);
  ASSERT_EQ(::chmod(rig.Root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(medium.c_str(), 0777), 0);
  const std::string name = medium + "/QV_START.ZKV";
  const std::string spare = medium + "/.spare";

  for (bool walk : {false, true}) {
    SCOPED_TRACE(walk ? "openat2 refused: a walk" : "openat2");
    RefusingOpenat2 refusing;
    DiskHook* below = walk ? SetDiskHook(&refusing) : nullptr;
    int completed = 0;
    for (int run = 0; run < 24; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      // The other user's two names: a plain file and the link.
      ::unlink(name.c_str());
      ::unlink(spare.c_str());
      ::unlink((medium + "/Quorvane.EXE").c_str());
      ASSERT_EQ(rig.WriteHostFile(name, "", 0666), 1);
      ASSERT_EQ(::symlink(precious.c_str(), spare.c_str()), 0);
      if (other != static_cast<uid_t>(-1)) {
        ::lchown(name.c_str(), other, other);
        ::lchown(spare.c_str(), other, other);
      }
      rig.Host().ClearTranscript();
      rig.Host().AnswerDialog(DestinationAnswer("A:"));
      rig.Host().AnswerOk();  // Please Insert Empty Disk 1
      rig.Host().AnswerOk();  // completion, or the error box
      {
        Racer racer(name, spare, other);
        ASSERT_TRUE(racer.Started());
        rig.Drop({"C:\\DATA\\SMALL.DAT"});
      }
      std::string bytes;
      ASSERT_TRUE(rig.ReadHostFile(precious, &bytes));
      ASSERT_EQ(bytes, kPrecious) << "the split wrote through the link";
      const std::vector<std::string>& shown = rig.Transcript();
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(g_runState, Idle);
      if (IsErrorBox(shown.back())) continue;
      EXPECT_EQ(shown.back().rfind("box notice \"Copy Complete\"", 0), 0u)
          << rig.Host().TranscriptText();
      // The chunk is whole under one of the two names, whichever the racer
      // left it at.
      std::string chunk;
      for (const std::string& at : {name, spare}) {
        struct ::stat st;
        if (::lstat(at.c_str(), &st) == 0 && S_ISREG(st.st_mode)) rig.ReadHostFile(at, &chunk);
      }
      EXPECT_EQ(chunk.size(), 308u + data.size());
      EXPECT_EQ(chunk.substr(0, 6), "QV1.01");
      EXPECT_EQ(chunk.substr(308), data);
      ++completed;
    }
    if (walk) {
      EXPECT_GT(refusing.calls, 0);
      SetDiskHook(below);
    }
    std::printf("%s: %d of 24 runs completed, the rest ended with an error box\n",
                walk ? "walk" : "openat2", completed);
  }
}

}  // namespace
