#include "platform/disk/Commits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/disk/Beneath.h"
#include "platform/disk/DiskHook.h"
#include "platform/disk/Dos.h"

namespace {

struct Pending {
  WrittenFile file;
  int fd = -1;               // the descriptor of its writes, kept for the commit, or -1
  int flags = 0;             // its access and appending, as it was opened
  HeldRoot* root = nullptr;  // held with a kept descriptor
};
std::vector<Pending> g_pending;

// A few kept descriptors at most, for a disk of many files.
constexpr std::size_t kKeptForCommit = 16;

std::size_t Kept() {
  return static_cast<std::size_t>(std::count_if(g_pending.begin(), g_pending.end(),
                                                [](const Pending& file) { return file.fd >= 0; }));
}

void Drop(Pending* pending) {
  if (pending->fd >= 0) ::close(pending->fd);
  pending->fd = -1;
  LetGoOfRoot(pending->root);
  pending->root = nullptr;
}

// Reopens a written file beneath its root, following no link.
int Reopen(int rootFd, const std::vector<std::string>& parts, int flags) {
  std::string relative;
  for (const std::string& part : parts) relative += (relative.empty() ? "" : "/") + part;
  int fd = Disk().OpenBeneath(rootFd, relative.c_str(), flags | O_NOFOLLOW, 0);
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
  std::vector<std::string> found;
  const int folder =
      parts.size() > 1 ? OpenFolderBeneath(rootFd, parts, parts.size() - 1, &found) : rootFd;
  if (folder < 0) return -1;
  fd = ::openat(folder, parts.back().c_str(), flags | O_NOFOLLOW);
  const int error = errno;
  if (folder != rootFd) ::close(folder);
  errno = error;
  return fd;
}

}  // namespace

bool QueueForCommit(const WrittenFile& file, int fd, int flags, bool mayKeep, HeldRoot* root) {
  for (const Pending& pending : g_pending)
    if (pending.file.drive == file.drive && pending.file.device == file.device &&
        pending.file.inode == file.inode && pending.file.medium == file.medium)
      return false;
  Pending pending;
  pending.file = file;
  if (mayKeep && Kept() < kKeptForCommit) {
    pending.fd = fd;
    pending.flags = flags;
    pending.root = root;
    KeepRoot(root);
  }
  g_pending.push_back(std::move(pending));
  return g_pending.back().fd >= 0;
}

int TakeKept(dev_t device, ino_t inode, int flags) {
  for (auto it = g_pending.begin(); it != g_pending.end(); ++it) {
    if (it->fd < 0 || it->file.device != device || it->file.inode != inode) continue;
    const int fd = it->fd;
    if (it->flags != flags) return -1;
    it->fd = -1;
    LetGoOfRoot(it->root);
    g_pending.erase(it);
    return fd;
  }
  return -1;
}

void LetGoOfKept(dev_t device, ino_t inode) {
  for (Pending& pending : g_pending)
    if (pending.fd >= 0 && pending.file.device == device && pending.file.inode == inode)
      Drop(&pending);
}

int CommitAllQueued() {
  int result = 0;
  std::vector<int> drives;
  for (const Pending& pending : g_pending)
    if (std::find(drives.begin(), drives.end(), pending.file.drive) == drives.end())
      drives.push_back(pending.file.drive);
  for (int drive : drives)
    if (dos::commit(static_cast<unsigned>(drive + 1)) != 0) result = -1;
  for (Pending& pending : g_pending) Drop(&pending);
  g_pending.clear();
  return result;
}

int CommitDrive(unsigned drive) {
  const int index = static_cast<int>(drive) - 1;
  RootHold root;
  DriveSlot slot;
  const bool present = drive >= 1 && drive <= kDriveCount && root.Hold(index, &slot);
  int result = 0;
  std::vector<std::vector<std::string>> folders;
  std::vector<std::string> folderHosts;
  std::vector<Pending> kept;
  for (Pending& pending : g_pending) {
    const WrittenFile& file = pending.file;
    if (file.drive != index) {
      kept.push_back(std::move(pending));
      continue;
    }
    // Another medium in the drive, or none: what was written to the one
    // taken out cannot be committed any more.
    const bool same = present && file.medium == slot.medium && file.root == slot.root;
    // A descriptor kept since the close is the file itself.
    const bool held = pending.fd >= 0;
    int fd = pending.fd;
    pending.fd = -1;
    if (held && !same) {
      ::close(fd);
      fd = -1;
    } else if (!held && same) {
      fd = Reopen(root.fd(), file.parts, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    }
    struct ::stat st;
    if (fd < 0 ||
        (!held && (::fstat(fd, &st) != 0 || st.st_dev != file.device || st.st_ino != file.inode))) {
      // Gone (the program took off a chunk of its own) is nothing to commit.
      if (fd >= 0 || !same || errno != ENOENT) result = -1;
    } else {
      HookedFile hooked;
      hooked.host = file.host.c_str();
      hooked.device = static_cast<std::uint64_t>(file.device);
      hooked.inode = static_cast<std::uint64_t>(file.inode);
      if (Disk().Commit(hooked, fd) != 0) result = -1;
      std::vector<std::string> folder(file.parts.begin(), file.parts.end() - 1);
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
        folders.push_back(folder);
        const std::size_t slash = file.host.rfind('/');
        folderHosts.push_back(slash == 0 ? "/" : file.host.substr(0, slash));
      }
    }
    if (fd >= 0 && ::close(fd) != 0 && held && errno == EIO) result = -1;
    Drop(&pending);
  }
  g_pending = std::move(kept);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // The root's own descriptor is a folder's, opened for reading.
    int fd = root.fd();
    if (!folders[i].empty()) {
      std::vector<std::string> found;
      const int at = OpenFolderBeneath(root.fd(), folders[i], folders[i].size(), &found);
      if (at < 0) continue;
      fd = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(at);
      if (fd < 0) continue;
    }
    HookedFile hooked;
    hooked.host = folderHosts[i].c_str();
    hooked.folder = true;
    // Folders need not take a commit everywhere; only a failing medium counts.
    if (Disk().Commit(hooked, fd) != 0 && errno == EIO) result = -1;
    if (fd != root.fd()) ::close(fd);
  }
  return result;
}
