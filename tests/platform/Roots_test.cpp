// Drives' roots: held while files on them are open, let go once none is,
// and a root that does not answer counts as a drive without a medium, asked
// again only once its first request has answered.
#include "platform/disk/Roots.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/disk/DiskHook.h"
#include "platform/disk/Dos.h"
#include "platform/types/UserWaits.h"
#include "support/DiskTest.h"
#include "support/TestDrives.h"

namespace {

// A medium whose root does not answer (a stopped FUSE daemon) until the
// test lets it.
class StalledRoot : public DiskHook {
 public:
  // Stalls `root` from now on, until Release.
  void Stall(std::string root) {
    std::lock_guard<std::mutex> held(m_lock);
    m_root = std::move(root);
    m_released = false;
    asked = 0;
  }
  int OpenRoot(const char* root) override {
    std::unique_lock<std::mutex> held(m_lock);
    if (m_root == root) {
      ++asked;
      m_answer.wait(held, [&] { return m_released; });
    }
    held.unlock();
    return DiskHook::OpenRoot(root);
  }
  // Laid over the seam for the whole program (below), so a late answer finds it.
  bool AnswersOffThread() const override { return true; }
  void Release() {
    std::lock_guard<std::mutex> held(m_lock);
    m_released = true;
    m_answer.notify_all();
  }
  int Asked() {
    std::lock_guard<std::mutex> held(m_lock);
    return asked;
  }

 private:
  std::string m_root;
  std::mutex m_lock;
  std::condition_variable m_answer;
  bool m_released = false;
  int asked = 0;
};

using RootsTest = DiskTest;

TEST_F(RootsTest, AMediumThatDoesNotAnswerIsNoMedium) {
  MakeFolder("c");
  MakeFolder("stalled");
  MakeFile("stalled/QV_START.ZKV", "chunk");
  Drives("C=fixed:{}/c;A=removable:{}/stalled");
  // The stalled folder is a mount of its own, as a FUSE mount is.
  const std::string mounts = "28 1 254:0 / / rw - ext4 /dev/vda rw\n70 28 0:77 / " +
                             Host("stalled") + " rw - fuseblk /dev/loop9 rw\n";
  SetMountInfoSource(mounts.c_str());
  // Kept for the program's life: the thread that waits in it may answer
  // after the test.
  static StalledRoot stalled;
  stalled.Stall(Host("stalled"));
  DiskHook* below = SetDiskHook(&stalled);
  DWORD free = 0;
  EXPECT_EQ(dos::getdiskfree(1, &free), 0) << "a stalled medium reads as none";
  EXPECT_EQ(dos::fopen("A:\\QV_START.ZKV", "rb"), nullptr);
  EXPECT_EQ(dos::exists("A:\\QV_START.ZKV"), 0);
  EXPECT_EQ(stalled.Asked(), 1) << "asked again while the first request still waits";
  EXPECT_EQ(dos::getdiskfree(3, &free), 1) << "the other drives answer";
  stalled.Release();
  // Once it has answered, it is asked again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool there = false;
  while (!(there = dos::exists("A:\\QV_START.ZKV") == 1) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(there);
  SetDiskHook(below);
  SetMountInfoSource(nullptr);
}

TEST_F(RootsTest, RootsAreHeldOnlyWhileFilesOnThemAreOpen) {
  MakeFolder("c");
  MakeFolder("a");
  Drives("C=fixed:{}/c;A=removable:{}/a");
  NotifyUserWaits();
  const int before = HeldRootCount();
  dos::FILE* f = dos::fopen("A:\\QV_START.ZKV", "w+b");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(HeldRootCount(), before + 1);
  EXPECT_EQ(dos::fwrite("x", 1, 1, f), 1u);
  EXPECT_EQ(dos::fclose(f), 0);
  EXPECT_EQ(HeldRootCount(), before + 1) << "kept with the written file for its commit";
  EXPECT_EQ(dos::commit(1), 0);
  EXPECT_EQ(HeldRootCount(), before) << "nothing stays open on the medium after its commit";
  // A look with no file open keeps the root for the next call, until the
  // program waits for the user.
  DWORD free = 0;
  EXPECT_EQ(dos::getdiskfree(1, &free), 1);
  EXPECT_EQ(dos::getdiskfree(1, &free), 1);
  EXPECT_EQ(HeldRootCount(), before + 1);
  NotifyUserWaits();
  EXPECT_EQ(HeldRootCount(), before) << "held while a box is up";
}

}  // namespace
