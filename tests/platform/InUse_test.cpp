// The look through /proc for another process that holds a file open: by the
// inode and mount that each descriptor names, through any mount of the
// file's filesystem.
#include "platform/disk/InUse.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/HeldOpen.h"

namespace fs = std::filesystem;

namespace {

class InUseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qv-inuse-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder = name;
    file = folder + "/HELD.DAT";
    std::ofstream(file) << "held";
    own = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(own, 0);
    ASSERT_EQ(::fstat(own, &st), 0);
  }
  void TearDown() override {
    if (own >= 0) ::close(own);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // Looks that follow each other within a moment share one reading of
  // /proc, as the files of one drop do; each case here is a drop of its own.
  int LookAsANewDrop() {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return OpenInAnotherDescriptor(own, st);
  }

  std::string folder, file;
  int own = -1;
  struct ::stat st {};
};

TEST_F(InUseTest, AnotherProcessHoldingTheFileShowsUntilItLetsGo) {
  EXPECT_EQ(LookAsANewDrop(), 0) << "only our own descriptor is open";

  qvtest::HeldOpen holder;
  ASSERT_TRUE(holder.Hold(file));
  EXPECT_EQ(LookAsANewDrop(), 1);
  ASSERT_TRUE(holder.Release());
  // At once, within the same drop: what was read before is read again.
  EXPECT_EQ(OpenInAnotherDescriptor(own, st), 0);

  // Another file open elsewhere is not this one.
  std::ofstream(folder + "/OTHER.DAT") << "other";
  ASSERT_TRUE(holder.Hold(folder + "/OTHER.DAT"));
  EXPECT_EQ(LookAsANewDrop(), 0);
}

TEST_F(InUseTest, AHolderThroughABindMountHoldsTheSameFile) {
  const std::string second = folder + "-bind";
  ASSERT_EQ(::mkdir(second.c_str(), 0700), 0);
  if (::mount(folder.c_str(), second.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    ::rmdir(second.c_str());
    GTEST_SKIP() << "no bind mount here (needs root): " << std::strerror(errno);
  }
  {
    qvtest::HeldOpen holder;
    bool held = holder.Hold(second + "/HELD.DAT");
    EXPECT_TRUE(held);
    if (held) {
      EXPECT_EQ(LookAsANewDrop(), 1);
    }
  }
  EXPECT_EQ(LookAsANewDrop(), 0);
  ::umount2(second.c_str(), MNT_DETACH);
  ::rmdir(second.c_str());
}

}  // namespace
