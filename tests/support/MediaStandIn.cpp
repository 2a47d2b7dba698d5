#include "support/MediaStandIn.h"

#include "platform/disk/Media.h"

namespace qvtest {

namespace {

std::vector<std::string> g_released;

int Remove(const char* mountPoint) {
  g_released.push_back(mountPoint);
  return 0;
}

int MountWaiting(std::string*) { return 0; }

const MediaService kStandIn = {Remove, MountWaiting};

}  // namespace

void UseMediaStandIn() {
  g_released.clear();
  SetMediaService(&kStandIn);
}

const std::vector<std::string>& ReleasedMedia() { return g_released; }

}  // namespace qvtest
