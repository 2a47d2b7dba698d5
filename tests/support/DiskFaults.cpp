// The faults of support/DiskFaults.h, held by the tests' disk hook
// (support/TestHook.h).
#include "support/DiskFaults.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/TestHook.h"

using namespace testhook;

namespace {

// The fault's place, by DOS or absolute host path; a folder's faults hold
// for the files directly in it.
int PlaceFault(const char* path, bool mayBeFolder, Fault* fault) {
  if (!HostOf(path, &fault->host)) return 0;
  struct ::stat st;
  // A path that does not exist yet is still accepted: the fault then carries only its host path,
  // with no device and inode to know the file by.
  if (::stat(fault->host.c_str(), &st) == 0) {
    fault->haveId = true;
    fault->device = st.st_dev;
    fault->inode = st.st_ino;
    fault->folder = mayBeFolder && S_ISDIR(st.st_mode);
  }
  return 1;
}

int AddFault(const Fault& fault) {
  // Faults add up: a second one on the same path joins the first instead of replacing it.
  g_testHook.faults.push_back(fault);
  Install();
  return 1;
}

}  // namespace

int InjectReadError(const char* path, std::uint64_t offset) {
  Fault fault;
  if (!PlaceFault(path, false, &fault)) return 0;
  fault.offset = offset;
  return AddFault(fault);
}

int InjectWriteFault(const char* path, std::uint64_t afterBytes, int kind) {
  if (kind != kWriteFaultNoRoom && kind != kWriteFaultIo && kind != kWriteFaultTooBig) return 0;
  Fault fault;
  if (!PlaceFault(path, true, &fault)) return 0;
  fault.what = Fault::Write;
  fault.offset = afterBytes;
  fault.kind = kind;
  return AddFault(fault);
}

int InjectCommitFailure(const char* path) {
  Fault fault;
  if (!PlaceFault(path, true, &fault)) return 0;
  fault.what = Fault::Commit;
  return AddFault(fault);
}

void SetFileOpenObserver(FileOpenObserver observer) {
  g_testHook.observer = observer;
  Install();
}

void SetMediaKeepNoQuotas(int on) {
  g_testHook.keepNoQuotas = on != 0;
  Install();
}

// The reference is to the live list, which ClearDiskFaults empties, so copy it to compare across a
// clear.
const std::vector<std::string>& CommittedFiles() { return g_testHook.committed; }

void ResetDiskSeam() {
  // Dropping whatever hook is set comes first, so that Install starts from none; the held faults
  // are not touched.
  SetDiskHook(nullptr);
  Install();
}

// Only the held state goes; the hook itself is not taken off here.
void ClearDiskFaults() {
  g_testHook.committed.clear();
  g_testHook.faults.clear();
  g_testHook.heldFree.clear();
  g_testHook.observer = nullptr;
  g_testHook.keepNoQuotas = false;
}
int SetFileReadOnly(const char* path, int readOnly) {
  std::string host;
  if (!HostOf(path, &host)) return 0;
  struct ::stat st;
  if (::stat(host.c_str(), &st) != 0) return 0;
  mode_t mode = st.st_mode & 07777;
  // Setting read-only takes all three write bits, but clearing it gives back the owner's alone:
  // 0666 becomes 0444, then 0644.
  mode = readOnly ? mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
  return ::chmod(host.c_str(), mode) == 0;
}
