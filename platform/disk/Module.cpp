#include "platform/disk/Module.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/disk/DiskHook.h"
#include "platform/disk/Dos.h"
#include "platform/disk/Paths.h"

namespace {

std::string g_startedAs;
// The module path of the program that runs, as GetModuleFileName last gave
// it to the logic; empty before.
std::string g_runningModule;

}  // namespace

void SetStartedProgramFile(const std::string& hostPath) { g_startedAs = hostPath; }

std::string ProgramHostPath() {
  if (!g_startedAs.empty()) return g_startedAs;
  char host[PATH_MAX];
  // readlink writes no NUL, so the string is built from the returned count: 12 bytes read give a
  // string of length 12.
  ssize_t n = ::readlink("/proc/self/exe", host, sizeof host - 1);
  if (n <= 0) return std::string();
  return std::string(host, static_cast<std::size_t>(n));
}

namespace {

// The module path; *fromHook when a disk hook gave it, so that it names a
// file of the hook's and not the program that runs.
bool ModuleDosPath(std::string* dos, bool* fromHook) {
  *fromHook = Disk().ModulePath(dos);
  if (*fromHook) return true;
  const std::string host = ProgramHostPath();
  return !host.empty() && HostToDosPath(host.c_str(), dos);
}

// Whether `dosPath` is the module path of the program that runs. Asked at
// every open and status, so it asks no drive table.
bool NamesRunningProgram(const char* dosPath) {
  std::string hooked;
  return dosPath && !g_runningModule.empty() && g_runningModule == dosPath &&
         !Disk().ModulePath(&hooked);
}

}  // namespace

DWORD GetModuleFileName(char* buffer, DWORD size) {
  std::string dos;
  bool fromHook = false;
  if (!ModuleDosPath(&dos, &fromHook)) return 0;
  if (!fromHook) g_runningModule = dos;
  if (!buffer || dos.size() + 1 > size) return 0;
  std::memcpy(buffer, dos.c_str(), dos.size() + 1);
  return static_cast<DWORD>(dos.size());
}

int OpenRunningImage(const char* dosPath, struct ::stat* status) {
  if (!NamesRunningProgram(dosPath)) return -1;
  // The image the kernel runs, whatever is at the start path by now.
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, status) != 0 || !S_ISREG(status->st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int StatRunningImage(const char* dosPath, dos::Stat* status) {
  struct ::stat st;
  int fd = OpenRunningImage(dosPath, &st);
  if (fd < 0) return 0;
  ::close(fd);
  status->size = static_cast<std::uint64_t>(st.st_size);
  status->folder = false;
  status->readOnly = false;  // only ever read
  return 1;
}
