#include "platform/disk/Module.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/disk/Paths.h"

namespace {
bool g_overridden = false;
std::string g_overridePath;
}  // namespace

DWORD GetModuleFileName(char* buffer, DWORD size) {
  std::string dos;
  if (g_overridden) {
    dos = g_overridePath;
  } else {
    char host[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", host, sizeof host - 1);
    if (n <= 0) return 0;
    host[n] = 0;
    if (!HostToDosPath(host, &dos)) return 0;
  }
  if (!buffer || dos.size() + 1 > size) return 0;
  std::memcpy(buffer, dos.c_str(), dos.size() + 1);
  return static_cast<DWORD>(dos.size());
}

void SetModuleFileNameOverride(const char* dosPath) {
  g_overridden = dosPath != nullptr;
  g_overridePath = dosPath ? dosPath : "";
}
