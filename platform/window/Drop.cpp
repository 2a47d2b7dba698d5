/*
 * Keeps the file list of each drop on the heap and hands it out as an opaque handle. MakeDrop
 * enters every new handle in one set of live handles, and the other functions look a handle up
 * there before they follow it, so null or a released handle is never dereferenced. DragFinish
 * takes the handle out of the set and frees the list.
 */
#include "platform/window/Drop.h"

#include <algorithm>
#include <cstring>
#include <set>

struct HDROP__ {
  std::vector<std::string> paths;
  std::vector<UINT> reportedLengths;  // 0: the path's own length
};

namespace {

std::set<HDROP>& Live() {
  static std::set<HDROP> live;
  return live;
}
int g_invalidFinishes = 0;

bool IsLive(HDROP drop) { return drop && Live().count(drop) != 0; }

}  // namespace

HDROP MakeDrop(const std::vector<std::string>& paths) {
  auto* drop = new HDROP__;
  drop->paths = paths;
  drop->reportedLengths.assign(paths.size(), 0);
  Live().insert(drop);
  return drop;
}

void SetDropReportedLength(HDROP drop, UINT index, UINT length) {
  if (IsLive(drop) && index < drop->paths.size()) drop->reportedLengths[index] = length;
}

UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size) {
  if (!IsLive(drop)) return 0;
  if (index == 0xFFFF) return static_cast<UINT>(drop->paths.size());
  if (index >= drop->paths.size()) return 0;
  const std::string& path = drop->paths[index];
  if (buffer && size > 0) {
    // One byte stays free for the NUL: a path of 10 characters with size 4 copies 3 and still
    // returns 10.
    std::size_t n = std::min<std::size_t>(path.size(), size - 1);
    std::memcpy(buffer, path.data(), n);
    buffer[n] = '\0';
  }
  UINT reported = drop->reportedLengths[index];
  return reported ? reported : static_cast<UINT>(path.size());
}

void DragFinish(HDROP drop) {
  if (!IsLive(drop)) {
    ++g_invalidFinishes;
    return;
  }
  Live().erase(drop);
  delete drop;
}

int LiveDrops() { return static_cast<int>(Live().size()); }
int InvalidDragFinishes() { return g_invalidFinishes; }
