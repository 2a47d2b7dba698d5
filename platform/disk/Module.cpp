#include "platform/disk/Module.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/disk/DiskHook.h"
#include "platform/disk/Paths.h"

namespace {

std::string g_startedAs;

}  // namespace

void SetStartedProgramFile(const std::string& hostPath) { g_startedAs = hostPath; }

std::string ProgramHostPath() {
  if (!g_startedAs.empty()) return g_startedAs;
  char host[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", host, sizeof host - 1);
  if (n <= 0) return std::string();
  return std::string(host, static_cast<std::size_t>(n));
}

DWORD GetModuleFileName(char* buffer, DWORD size) {
  std::string dos;
  if (!Disk().ModulePath(&dos)) {
    const std::string host = ProgramHostPath();
    if (host.empty() || !HostToDosPath(host.c_str(), &dos)) return 0;
  }
  if (!buffer || dos.size() + 1 > size) return 0;
  std::memcpy(buffer, dos.c_str(), dos.size() + 1);
  return static_cast<DWORD>(dos.size());
}
