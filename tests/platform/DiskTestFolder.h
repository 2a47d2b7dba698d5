// A fixture for the disk services: a temporary folder, a drive table that
// holds only what the test sets (no real mounts), and helpers to lay out
// files. Everything is undone at the end of the test.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/DiskFaults.h"
#include "platform/Drives.h"
#include "platform/Module.h"

class DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/quorvane-disk-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    SetMountInfoSource("");  // C: is "/" and nothing else
    SetDriveOverride(nullptr);
  }

  void TearDown() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    SetDriveOverride(nullptr);
    SetMountInfoSource(nullptr);
    ClearDiskFaults();
    SetModuleFileNameOverride(nullptr);
    // Make everything writable again, then delete the tree.
    ::nftw(
        dir_.c_str(),
        [](const char* p, const struct stat* s, int, FTW*) {
          ::chmod(p, (s->st_mode & 07777) | S_IRWXU);
          return 0;
        },
        16, FTW_PHYS);
    ::nftw(
        dir_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }

  // Host path of `relative` inside the test folder.
  std::string Host(const std::string& relative) const { return dir_ + "/" + relative; }

  void MakeFolder(const std::string& relative, mode_t mode = 0755) {
    ASSERT_EQ(::mkdir(Host(relative).c_str(), 0755), 0) << relative;
    ::chmod(Host(relative).c_str(), mode);
  }

  void MakeFile(const std::string& relative, const std::string& bytes, mode_t mode = 0644) {
    int fd = ::open(Host(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << relative;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    ::chmod(Host(relative).c_str(), mode);
  }

  std::string ReadHostFile(const std::string& relative) const {
    std::string bytes;
    int fd = ::open(Host(relative).c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
    ::close(fd);
    return bytes;
  }

  // Mounts a tmpfs at `relative` with `options`; false when this process may
  // not mount (not root, no namespace rights): the caller skips.
  bool MountTmpfs(const std::string& relative, const char* options) {
    std::string point = Host(relative);
    ::mkdir(point.c_str(), 0755);
    if (::mount("tmpfs", point.c_str(), "tmpfs", 0, options) != 0) return false;
    mounts_.push_back(point);
    return true;
  }

  bool RemountReadOnly(const std::string& relative, const char* options) {
    return ::mount("tmpfs", Host(relative).c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options) == 0;
  }

  // Sets the drive override with "{}" in the entries standing for the test folder.
  void Drives(const std::string& entries) {
    std::string text = entries;
    for (std::size_t at; (at = text.find("{}")) != std::string::npos;) text.replace(at, 2, dir_);
    ASSERT_EQ(SetDriveOverride(text.c_str()), 1) << text;
  }

  std::string dir_;
  std::vector<std::string> mounts_;
};
