// The tests' one disk hook: the faults of support/DiskFaults.h and the drives
// of support/TestDrives.h. Each call of the disk services that reaches the
// descriptor is checked against the faults held, then passed on or refused as
// the medium would refuse it; the drive table gets the tests' drives laid
// over it. Only DiskFaults.cpp and TestDrives.cpp see it.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/disk/DiskHook.h"
#include "platform/disk/Drives.h"
#include "support/DiskFaults.h"
#include "support/MediaStandIn.h"

namespace testhook {

struct Fault {
  enum What { Read, Write, Commit };
  What what = Read;
  std::string host;
  bool haveId = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool folder = false;        // Write, Commit: every file directly in it
  std::uint64_t offset = 0;   // Read: the bad byte; Write: the bytes it lets through
  std::uint64_t written = 0;  // Write: the bytes added there since the injection
  int kind = 0;               // Write: kWriteFault*
};

inline std::string ParentFolder(const std::string& host) {
  std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

inline int ErrorOf(int kind) {
  switch (kind) {
    case kWriteFaultNoRoom:
      return EDQUOT;
    case kWriteFaultTooBig:
      return EFBIG;
    default:
      return EIO;
  }
}
class TestHook : public DiskHook {
 public:
  std::vector<Fault> faults;
  std::map<std::string, std::uint64_t> heldFree;  // root -> free space first read
  FileOpenObserver observer = nullptr;

  // The drives laid over the host's, the mount list in place of the host's
  // and the media folder, and the program's path.
  DriveOverride drives;
  bool drivesSet = false;
  bool fixedMounts = false;
  std::string mountText;
  std::string mediaFolder;
  bool modulePathSet = false;
  std::string modulePath;

  // The mount list as the host gives it, or the test's own, with the test's
  // media folder: changed whenever the host's or what the test gives did.
  std::string hostText;
  MountLookup hostLookup;
  std::string lastGiven;
  unsigned mountChanges = 0;  // each setting of the test's mount list may be a change
  bool Mounts(std::string* mountinfo, MountLookup* lookup) override {
    std::string text;
    MountLookup found;
    const bool hostChanged = DiskHook::Mounts(&text, &found);
    if (hostChanged) {
      hostText = std::move(text);
      hostLookup = std::move(found);
    }
    std::string given = fixedMounts ? mountText : hostText;
    std::string key =
        given + '\n' + mediaFolder + (fixedMounts ? "+" : "-") + std::to_string(mountChanges);
    if (!hostChanged && key == lastGiven) return false;
    lastGiven = std::move(key);
    *mountinfo = std::move(given);
    *lookup = fixedMounts ? MountLookup() : hostLookup;
    lookup->mediaFolder = mediaFolder;
    return true;
  }

  // The test's own mount list names folders as mount points: their roots
  // answer as those mounts' roots would.
  int StatRoot(int rootFd, bool medium, RootStatus* status) override {
    const int asked = DiskHook::StatRoot(rootFd, medium, status);
    if (!fixedMounts || !asked) return asked;
    struct ::stat root;
    if (::fstat(rootFd, &root) != 0) return asked;
    std::istringstream lines(mountText);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string id, parent, device, inMount, point;
      if (!(fields >> id >> parent >> device >> inMount >> point)) continue;
      struct ::stat st;
      if (::stat(point.c_str(), &st) != 0 || st.st_dev != root.st_dev || st.st_ino != root.st_ino)
        continue;
      status->mountId = std::strtoull(id.c_str(), nullptr, 10);
      status->mountRoot = true;
    }
    return asked;
  }

  bool Drive(int drive, DriveSlot* slot) override {
    if (!drivesSet || !drives.set[drive]) return false;
    *slot = drives.slot[drive];
    return true;
  }

  bool ModulePath(std::string* dosPath) override {
    if (!modulePathSet) return false;
    *dosPath = modulePath;
    return true;
  }

  // Media are neither taken out nor mounted here; a request is only noted.
  int RemoveMedium(const char* mountPoint) override {
    qvtest::NoteReleasedMedium(mountPoint);
    return 0;
  }
  int MountWaitingMedium(std::string*) override { return 0; }

  bool Holds(const Fault& fault, const HookedFile& file) const {
    if (file.folder) {  // a folder's own commit: the faults of that folder
      struct ::stat st;
      return fault.folder &&
             (fault.host == file.host || (fault.haveId && ::stat(file.host, &st) == 0 &&
                                          st.st_dev == fault.device && st.st_ino == fault.inode));
    }
    if (!fault.folder)
      return (fault.haveId && fault.device == file.device && fault.inode == file.inode) ||
             fault.host == file.host;
    const std::string parent = ParentFolder(file.host);
    if (fault.host == parent) return true;
    struct ::stat st;
    return fault.haveId && ::stat(parent.c_str(), &st) == 0 && st.st_dev == fault.device &&
           st.st_ino == fault.inode;
  }

  long ReadAt(const HookedFile& file, int fd, void* bytes, std::size_t count,
              std::int64_t offset) override {
    for (const Fault& fault : faults) {
      if (fault.what != Fault::Read || !Holds(fault, file)) continue;
      const auto bad = static_cast<std::int64_t>(fault.offset);
      if (offset >= bad) {
        errno = EIO;
        return -1;
      }
      if (offset + static_cast<std::int64_t>(count) > bad)
        count = static_cast<std::size_t>(bad - offset);
    }
    return DiskHook::ReadAt(file, fd, bytes, count, offset);
  }

  long WriteAt(const HookedFile& file, int fd, const void* bytes, std::size_t count,
               std::int64_t offset) override {
    std::vector<Fault*> holding;
    for (Fault& fault : faults)
      if (fault.what == Fault::Write && Holds(fault, file)) holding.push_back(&fault);
    if (holding.empty()) return DiskHook::WriteAt(file, fd, bytes, count, offset);

    struct ::stat st;
    if (::fstat(fd, &st) != 0) return -1;
    // Bytes over what the file holds take no new room.
    const std::int64_t size = st.st_size;
    const std::uint64_t inPlace = offset < size ? static_cast<std::uint64_t>(size - offset) : 0;
    std::size_t allowed = count;
    int refusal = 0;
    for (const Fault* fault : holding) {
      std::uint64_t room =
          inPlace + (fault->offset > fault->written ? fault->offset - fault->written : 0);
      if (room < allowed) {
        allowed = static_cast<std::size_t>(room);
        refusal = ErrorOf(fault->kind);
      }
    }
    if (allowed == 0) {
      errno = refusal;
      return -1;
    }
    long placed = DiskHook::WriteAt(file, fd, bytes, allowed, offset);
    if (placed > 0) {
      const std::int64_t grown = offset + placed - size;
      if (grown > 0)
        for (Fault* fault : holding) fault->written += static_cast<std::uint64_t>(grown);
    }
    return placed;
  }

  std::vector<std::string> committed;

  int Commit(const HookedFile& file, int fd) override {
    if (!file.folder) committed.push_back(file.host);
    int result = DiskHook::Commit(file, fd);
    for (const Fault& fault : faults)
      if (fault.what == Fault::Commit && Holds(fault, file)) {
        errno = EIO;
        return -1;
      }
    return result;
  }

  int FreeBytes(const char* root, int rootFd, std::uint64_t* bytes) override {
    if (faults.empty()) return DiskHook::FreeBytes(root, rootFd, bytes);
    bool refusing = false;
    const std::string top = root;
    for (const Fault& fault : faults)
      if (fault.what == Fault::Write && fault.kind != kWriteFaultTooBig &&
          fault.host.compare(0, top.size(), top) == 0)
        refusing = true;
    if (!refusing) return DiskHook::FreeBytes(root, rootFd, bytes);
    auto held = heldFree.find(top);
    if (held == heldFree.end()) {
      if (!DiskHook::FreeBytes(root, rootFd, bytes)) return 0;
      heldFree[top] = *bytes;
      return 1;
    }
    *bytes = held->second;
    return 1;
  }

  bool keepNoQuotas = false;

  // As FAT answers: nothing but a full medium refuses a write, and files
  // end at 4 GiB - 1.
  int Quotas(const char* root, int rootFd, std::uint64_t* room,
             std::uint64_t* largestFile) override {
    if (!keepNoQuotas) {
      // A medium the test makes refuse writes while its room reads high, or
      // end files short of their size, is one that cannot tell what may.
      for (const Fault& fault : faults)
        if (fault.what == Fault::Write) {
          *room = 0;
          *largestFile = 0;
          return kQuotasUnknown;
        }
      return DiskHook::Quotas(root, rootFd, room, largestFile);
    }
    *room = 0;
    *largestFile = 0xFFFFFFFFu;
    return kQuotasNone;
  }

  // It lives as long as the program, and its answers for roots read only
  // what a test set before the run.
  bool AnswersOffThread() const override { return true; }

  void Opened(const char* host, const char* mode) override {
    if (observer) observer(host, mode);
    DiskHook::Opened(host, mode);
  }
};

// The one hook, laid over the host's side of the seam at the first use.
extern TestHook g_testHook;
void Install();

std::string WithoutTrailingSlashes(std::string path);
// The host path of a DOS or absolute host path; 0 when it has none.
int HostOf(const char* path, std::string* host);

}  // namespace testhook
