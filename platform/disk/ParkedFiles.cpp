#include "platform/disk/ParkedFiles.h"

#include <unistd.h>

#include <vector>

#include "platform/disk/Roots.h"

namespace {

std::vector<Parked> g_parked;
constexpr std::size_t kParkedFiles = 4;

void CloseParked(std::vector<Parked>::iterator it) {
  ::close(it->fd);
  LetGoOfRoot(it->root);
  g_parked.erase(it);
}

}  // namespace

void LetGoOfParked(dev_t device, ino_t inode) {
  for (auto it = g_parked.begin(); it != g_parked.end();)
    if (it->device == device && it->inode == inode)
      CloseParked(it), it = g_parked.begin();
    else
      ++it;
}

int TakeParked(int drive, std::uint64_t medium, const struct ::stat& st, int flags) {
  for (auto it = g_parked.begin(); it != g_parked.end(); ++it) {
    if (it->drive != drive || it->medium != medium || it->device != st.st_dev ||
        it->inode != st.st_ino || it->size != st.st_size || it->flags != flags)
      continue;
    const int fd = it->fd;
    LetGoOfRoot(it->root);
    g_parked.erase(it);
    return fd;
  }
  return -1;
}

bool Park(const Parked& parked) {
  if (g_parked.size() >= kParkedFiles) return false;
  KeepRoot(parked.root);
  g_parked.push_back(parked);
  return true;
}

bool HaveParkedFiles() { return !g_parked.empty(); }

void LetGoOfParkedFiles() {
  while (!g_parked.empty()) CloseParked(g_parked.begin());
}
