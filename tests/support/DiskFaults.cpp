// The faults of support/DiskFaults.h and the drives of support/TestDrives.h,
// as one disk hook: each call of the disk services that reaches the
// descriptor is checked against the faults held, then passed on or refused as
// the medium would refuse it; the drive table gets the tests' drives laid
// over it.
#include "support/DiskFaults.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/disk/DiskHook.h"
#include "platform/disk/Paths.h"
#include "support/MediaStandIn.h"
#include "support/TestDrives.h"

namespace {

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

std::string ParentFolder(const std::string& host) {
  std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

int ErrorOf(int kind) {
  switch (kind) {
    case kWriteFaultNoRoom:
      return EDQUOT;
    case kWriteFaultTooBig:
      return EFBIG;
    default:
      return EIO;
  }
}

class FaultHook : public DiskHook {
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

FaultHook g_faultHook;

void Install() {
  if (!DiskHookInstalled(&g_faultHook)) SetDiskHook(&g_faultHook);
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The host path of a DOS or absolute host path; 0 when it has none.
int HostOf(const char* path, std::string* host) {
  if (!path) return 0;
  if (path[0] == '/')
    *host = path;
  else if (!DosToHostPath(path, host))
    return 0;
  *host = WithoutTrailingSlashes(*host);
  return 1;
}

// The fault's place, by DOS or absolute host path; a folder's faults hold
// for the files directly in it.
int PlaceFault(const char* path, bool mayBeFolder, Fault* fault) {
  if (!HostOf(path, &fault->host)) return 0;
  struct ::stat st;
  if (::stat(fault->host.c_str(), &st) == 0) {
    fault->haveId = true;
    fault->device = st.st_dev;
    fault->inode = st.st_ino;
    fault->folder = mayBeFolder && S_ISDIR(st.st_mode);
  }
  return 1;
}

int AddFault(const Fault& fault) {
  g_faultHook.faults.push_back(fault);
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
  g_faultHook.observer = observer;
  Install();
}

void SetMediaKeepNoQuotas(int on) {
  g_faultHook.keepNoQuotas = on != 0;
  Install();
}

const std::vector<std::string>& CommittedFiles() { return g_faultHook.committed; }

void ResetDiskSeam() {
  SetDiskHook(nullptr);
  Install();
}

void ClearDiskFaults() {
  g_faultHook.committed.clear();
  g_faultHook.faults.clear();
  g_faultHook.heldFree.clear();
  g_faultHook.observer = nullptr;
  g_faultHook.keepNoQuotas = false;
}

int SetDriveOverride(const char* entries) {
  Install();
  DriveOverride before = g_faultHook.drives;
  const bool hadDrives = g_faultHook.drivesSet;
  g_faultHook.drivesSet = true;
  int good = ParseDriveOverride(entries, &g_faultHook.drives);
  // A drive that keeps its folder keeps the medium in it, as a table laid
  // out again with one drive more leaves the others' disks where they are.
  for (int i = 0; hadDrives && i < kDriveCount; ++i) {
    DriveSlot& now = g_faultHook.drives.slot[i];
    const DriveSlot& was = before.slot[i];
    if (g_faultHook.drives.set[i] && before.set[i] && now.type == was.type &&
        now.root == was.root && now.capacity == was.capacity && !now.root.empty())
      now.medium = was.medium;
  }
  return good;
}

int SetDriveMedium(char letter, const char* folder) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 0x20);
  if (letter < 'A' || letter > 'Z') return 0;
  if (folder && folder[0] && folder[0] != '/') return 0;
  Install();
  const int drive = letter - 'A';
  DriveOverride& drives = g_faultHook.drives;
  if (!g_faultHook.drivesSet || !drives.set[drive]) {
    DriveSlot current;
    ResolveDrive(drive, &current);
    if (current.type == DRIVE_NO_ROOT_DIR) current.type = DRIVE_REMOVABLE;
    drives.slot[drive] = current;
    drives.set[drive] = true;
    g_faultHook.drivesSet = true;
  }
  std::string root = WithoutTrailingSlashes(folder && folder[0] ? folder : "");
  DriveSlot& slot = drives.slot[drive];
  // The same folder put in again is the medium that was in the drive.
  if (root != slot.root || slot.medium == 0) slot.medium = root.empty() ? 0 : NewMediumNumber();
  slot.root = root;
  return 1;
}

void SetMountInfoSource(const char* mountinfo) {
  Install();
  g_faultHook.fixedMounts = mountinfo != nullptr;
  ++g_faultHook.mountChanges;
  g_faultHook.mountText = mountinfo ? mountinfo : "";
}

void SetMediaFolder(const char* folder) {
  Install();
  g_faultHook.mediaFolder = WithoutTrailingSlashes(folder ? folder : "");
}

void SetModuleFileNameOverride(const char* dosPath) {
  Install();
  g_faultHook.modulePathSet = dosPath != nullptr;
  g_faultHook.modulePath = dosPath ? dosPath : "";
}

int SetFileReadOnly(const char* path, int readOnly) {
  std::string host;
  if (!HostOf(path, &host)) return 0;
  struct ::stat st;
  if (::stat(host.c_str(), &st) != 0) return 0;
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
  return ::chmod(host.c_str(), mode) == 0;
}
