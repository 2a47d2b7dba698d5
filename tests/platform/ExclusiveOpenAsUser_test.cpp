// The drop's exclusive open of a file the user does not own: no lease may be
// had on it, yet another process that holds it open must still stop it.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/disk/Dos.h"
#include "platform/disk/Drives.h"
#include "support/AsUser.h"
#include "support/DestinationAnswer.h"
#include "support/HeldOpen.h"
#include "support/RigTest.h"
#include "support/TestDrives.h"

namespace {

const char kAccessDenied[] =
    "box notice \"Somethings Stopping Quorvane\": File access denied... Possible "
    "Reasons:\\n\\nDisk not in "
    "drive... \\nFile Manager(Explorer) reflecting files incorrectly.. \\n     Press F5 to update "
    "it.. and "
    "try again.\\nSelected a directory(folder).\\nFile is in use by another process.  -> OK";

}  // namespace

class ForeignFileAsUser : public RigTest {};

TEST_F(ForeignFileAsUser, ExclusiveOpenFailsWhileAnotherProcessHoldsIt) {
  if (qvtest::RunningAsRoot()) return qvtest::RerunAsUser(qvtest::SeededBytes(5000, 4));
  const std::string shared = qvtest::SharedFolder();
  if (shared.empty()) GTEST_SKIP() << "needs QUORVANE_TEST_SHARED (see support/AsUser.h)";
  struct stat st;
  ASSERT_EQ(::stat((shared + "/FOREIGN.DAT").c_str(), &st), 0);
  ASSERT_NE(st.st_uid, ::geteuid()) << "FOREIGN.DAT must be another user's";
  std::string bytes;
  {
    std::ifstream in(shared + "/FOREIGN.DAT", std::ios::binary);  // closed before the opens below
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_FALSE(bytes.empty());

  rig.AddDrive('A', "removable", "disk1");
  rig.MakeFile("C:\\QV\\QUORVANE.EXE", qvtest::SeededBytes(1000, 99));
  rig.SetProgramPath("C:\\QV\\QUORVANE.EXE");
  ASSERT_EQ(SetDriveMedium('D', shared.c_str()), 1);

  {
    // Another process of this user holds it open for reading, with no lock,
    // as a viewer would.
    qvtest::HeldOpen holder;
    ASSERT_TRUE(holder.Hold(shared + "/FOREIGN.DAT"));
    EXPECT_EQ(dos::fopen_exclusive("D:\\FOREIGN.DAT", "r+b"), nullptr);
    dos::FILE* shared = dos::fopen("D:\\FOREIGN.DAT", "r+b");  // sharing is allowed
    EXPECT_NE(shared, nullptr);
    if (shared) dos::fclose(shared);

    rig.Host().AnswerOk();
    rig.Drop({"D:\\FOREIGN.DAT"});
    EXPECT_EQ(rig.Transcript(), Lines({kAccessDenied}));
    EXPECT_FALSE(rig.Exists("A:\\QV_START.ZKV"));
    ASSERT_TRUE(holder.Release());
  }

  // Nobody holds it now: it is split as usual.
  rig.Host().ClearTranscript();
  rig.Host().AnswerDialog(DestinationAnswer("A:"));
  rig.Host().AnswerOk();  // disk 1
  rig.Host().AnswerOk();  // Copy Complete
  rig.Drop({"D:\\FOREIGN.DAT"});
  EXPECT_EQ(rig.Host().PendingAnswers(), 0u);
  std::string chunk;
  ASSERT_EQ(rig.ReadFile("A:\\QV_START.ZKV", &chunk), 1);
  ASSERT_GE(chunk.size(), 308u);
  EXPECT_TRUE(chunk.substr(308) == bytes);
}
