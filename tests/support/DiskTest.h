// A gtest fixture for the disk services, on temporary drives
// (support/TempDrives.h): folders and files laid out by host path relative to
// the test's root, and a drive table that holds only what the test sets (no
// real mounts; C: is "/" until the table names it). Everything is undone at
// the end of the test.
//
//   class MyTest : public DiskTest {};
//   TEST_F(MyTest, Something) {
//     MakeFolder("a");
//     MakeFile("a/X.DAT", "bytes", 0444);
//     Drives("A=removable:{}/a");  // {} stands for the root
//     ...
//   }
#pragma once

#include <gtest/gtest.h>

#include <string>

// The tests of the disk services use these throughout.
#include "platform/disk/Drives.h"
#include "platform/disk/Module.h"
#include "support/DiskFaults.h"
#include "support/TempDrives.h"

class DiskTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& problem : disks.Problems()) ADD_FAILURE() << "disks: " << problem;
  }

  // Host path of `relative` inside the test folder.
  std::string Host(const std::string& relative) const { return disks.PathUnder(relative); }

  void MakeFolder(const std::string& relative, unsigned mode = 0755) {
    ASSERT_EQ(disks.MakeHostFolder(Host(relative), mode), 1) << relative;
  }

  void MakeFile(const std::string& relative, const std::string& bytes, unsigned mode = 0644) {
    ASSERT_EQ(disks.WriteHostFile(Host(relative), bytes, mode), 1) << relative;
  }

  std::string ReadHostFile(const std::string& relative) const {
    std::string bytes;
    return qvtest::TempDrives::ReadHostFile(Host(relative), &bytes) ? bytes : "<missing>";
  }

  // False when this process may not mount (not root, no namespace rights):
  // the caller skips.
  bool MountTmpfs(const std::string& relative, const char* options) {
    return disks.MountTmpfs(relative, options);
  }
  bool RemountReadOnly(const std::string& relative, const char* options) {
    return disks.RemountReadOnly(relative, options);
  }

  // Sets the drive table, with "{}" in the entries standing for the test folder.
  void Drives(const std::string& entries) { ASSERT_EQ(disks.SetDriveTable(entries), 1) << entries; }

  qvtest::TempDrives disks;
};
