/*
 * Keeps two separate records for the whole process: media marked full, and files noted as created.
 * A marked medium counts as having no free space until a measurement exceeds the first one taken
 * after the mark. A created file is known by path, device and inode together.
 */
#include "platform/disk/FullMedia.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

namespace {

std::vector<FullMedium> g_fullMedia;

struct Created {
  std::string host;
  dev_t device;
  ino_t inode;
  bool operator<(const Created& other) const {
    return std::tie(host, device, inode) < std::tie(other.host, other.device, other.inode);
  }
};
std::set<Created> g_created;

}  // namespace

// The pointer goes into the vector: a later MarkFull or ForgetFull can invalidate it.
FullMedium* FindFull(std::uint64_t medium, const std::string& root) {
  for (FullMedium& full : g_fullMedia)
    if (full.medium == medium && full.root == root) return &full;
  return nullptr;
}

void MarkFull(std::uint64_t medium, const std::string& root) {
  if (root.empty()) return;
  FullMedium* full = FindFull(medium, root);
  if (!full) {
    g_fullMedia.push_back({medium, root});
    full = &g_fullMedia.back();
  }
  // Marking again drops the old baseline, so the next measurement sets a new one.
  full->measured = false;
}

void ForgetFull(std::uint64_t medium, const std::string& root) {
  g_fullMedia.erase(std::remove_if(g_fullMedia.begin(), g_fullMedia.end(),
                                   [&](const FullMedium& full) {
                                     return full.medium == medium && full.root == root;
                                   }),
                    g_fullMedia.end());
}

std::uint64_t FreeAsMarked(std::uint64_t medium, const std::string& root, std::uint64_t bytes) {
  FullMedium* full = FindFull(medium, root);
  if (!full) return bytes;
  // Measured at 4096, 4096, then 8192 bytes after a mark, this returns 0, 0, then 8192, with the
  // mark gone.
  if (full->measured && bytes > full->freeWhenMeasured) {
    ForgetFull(medium, root);  // room was made on it
    return bytes;
  }
  if (!full->measured) full->freeWhenMeasured = bytes;
  full->measured = true;
  return 0;
}

void NoteCreated(const std::string& host, dev_t device, ino_t inode) {
  g_created.insert({host, device, inode});
}

// True once per noted file, however often it was noted; another inode at the same path does not
// match.
bool ForgetCreated(const std::string& host, dev_t device, ino_t inode) {
  return g_created.erase({host, device, inode}) != 0;
}
