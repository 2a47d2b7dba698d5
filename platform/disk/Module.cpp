#include "platform/disk/Module.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/disk/DiskHook.h"
#include "platform/disk/Paths.h"

DWORD GetModuleFileName(char* buffer, DWORD size) {
  std::string dos;
  DiskHook* hook = CurrentDiskHook();
  if (!hook || !hook->ModulePath(&dos)) {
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
