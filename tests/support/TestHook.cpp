// The tests' disk hook and its installation.
#include "support/TestHook.h"

#include "platform/disk/Paths.h"

namespace testhook {

TestHook g_testHook;

// The setters of TestDrives.cpp call this before they change g_testHook, so repeated calls are
// normal; the check skips SetDiskHook once the hook is in.
void Install() {
  if (!DiskHookInstalled(&g_testHook)) SetDiskHook(&g_testHook);
}

// The size check keeps the root: "/a//" becomes "/a", "//" becomes "/", and an empty path stays
// empty.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

int HostOf(const char* path, std::string* host) {
  if (!path) return 0;
  if (path[0] == '/')
    *host = path;
  else if (!DosToHostPath(path, host))
    return 0;
  *host = WithoutTrailingSlashes(*host);
  return 1;
}

}  // namespace testhook
