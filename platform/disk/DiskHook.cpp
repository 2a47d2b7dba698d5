// The host's own side of the disk seam: the system calls themselves.
#include "platform/disk/DiskHook.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <linux/quota.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/disk/Udisks.h"

namespace {

// ---- the host's lookups, through /sys/dev/block ----

int ReadSmallFile(const std::string& path, std::string* text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  text->clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the text just as the end of the file does: what was read is kept and the
    // result is still 1. ReadWhole below reports such an error instead.
    if (n <= 0) break;
    text->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return 1;
}

// A flag file that is missing, unreadable or empty counts as not set.
bool SysfsFlag(const std::string& path) {
  std::string text;
  return ReadSmallFile(path, &text) && !text.empty() && text[0] == '1';
}

bool HostRemovableDevice(unsigned major, unsigned minor) {
  if (major == 0) return false;  // anonymous: tmpfs, network, FUSE
  char link[64];
  std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major, minor);
  char real[PATH_MAX];
  // The link leads to the device's place in the sysfs tree, whose path names the buses it hangs
  // on; the tests below work on that path, not on the link's.
  if (!::realpath(link, real)) return false;
  std::string device = real;
  // The bus is asked first because USB hard disks commonly report 0 in their removable flag.
  if (device.find("/usb") != std::string::npos) return true;
  if (SysfsFlag(device + "/removable")) return true;
  // A partition has no removable flag of its own; its disk, one folder up, has it. For
  // ".../block/sdb/sdb1" the file "partition" exists, so ".../block/sdb/removable" is read.
  struct ::stat st;
  if (::stat((device + "/partition").c_str(), &st) == 0) {
    std::size_t slash = device.rfind('/');
    if (slash != std::string::npos && SysfsFlag(device.substr(0, slash) + "/removable"))
      return true;
  }
  return false;
}

}  // namespace

MountLookup HostMountLookup() {
  MountLookup lookup;
  lookup.removableDevice = HostRemovableDevice;
  return lookup;
}

namespace {

// On failure the text may hold part of the file, so the caller has to discard it.
int ReadWhole(int fd, std::string* text) {
  text->clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    if (n == 0) return 1;
    text->append(buffer, static_cast<std::size_t>(n));
  }
}

// The bottom of the hook chain. Each call that DiskHook would pass on must be overridden here:
// Below() of this object is the object itself, so an inherited default would call itself without
// end.
class HostDisk final : public DiskHook {
 public:
  // Reads at the given offset without moving the descriptor's position. Short counts and EINTR go
  // back to the caller as they come; WriteAt does the same.
  long ReadAt(const HookedFile&, int fd, void* bytes, std::size_t count,
              std::int64_t offset) override {
    return static_cast<long>(::pread(fd, bytes, count, offset));
  }

  long WriteAt(const HookedFile&, int fd, const void* bytes, std::size_t count,
               std::int64_t offset) override {
    return static_cast<long>(::pwrite(fd, bytes, count, offset));
  }

  int Commit(const HookedFile&, int fd) override { return ::fsync(fd); }

  int FreeBytes(const char*, int rootFd, std::uint64_t* bytes) override {
    struct ::statvfs fs;
    // f_bavail leaves out the blocks reserved for the superuser, and it counts in units of
    // f_frsize, not f_bsize: 1000 blocks of 4096 make 4096000 bytes. Widening before the product
    // keeps it from overflowing 32 bits.
    if (::fstatvfs(rootFd, &fs) != 0) return 0;
    *bytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    return 1;
  }

  // FAT, exFAT and NTFS keep no quotas, nor do the FUSE drivers that bring
  // them; FAT's largest file is 4 GiB - 1, and a FUSE driver may be FAT's.
  // Elsewhere the kernel says whether a user, group or project quota is on
  // (ESRCH: none on; ENOSYS: no quota support), and how much room a quota
  // that is on leaves. Anything it does not answer cannot be told.
  int Quotas(const char*, int rootFd, std::uint64_t* room, std::uint64_t* largestFile) override {
    *room = 0;
    *largestFile = 0;
    struct ::statfs fs;
    if (::fstatfs(rootFd, &fs) != 0) return kQuotasUnknown;
    switch (static_cast<unsigned long>(fs.f_type)) {
      case 0x4d44:      // msdos, vfat
      case 0x65735546:  // fuse, fuseblk
        *largestFile = 0xFFFFFFFFu;
        return kQuotasNone;
      case 0x2011bab0:               // exfat
      case 0x5346544e:               // ntfs
      case 0x7366746e:               // ntfs3
        *largestFile = 0xFFFFFFFFu;  // sticks formatted for older systems
        return kQuotasNone;
      default:
        break;
    }
#ifdef SYS_quotactl_fd
    constexpr unsigned kGetFormat = 0x800004;  // Q_GETFMT
    constexpr unsigned kGetQuota = 0x800007;   // Q_GETQUOTA
    constexpr unsigned kBlockBytes = 1024;     // QIF_DQBLKSIZE
    bool on = false;
    std::uint64_t least = UINT64_MAX;
    // The command sits above the low byte and the quota type in it: asking for a group's quota is
    // (0x800007 << 8) | 1, or 0x80000701. The three types are independent, so the tightest of
    // those that are on decides the room.
    for (unsigned type = 0; type < 3; ++type) {  // user, group, project
      unsigned format = 0;
      if (::syscall(SYS_quotactl_fd, rootFd, (kGetFormat << 8) | type, 0, &format) != 0) {
        if (errno == ESRCH || errno == ENOSYS) continue;
        return kQuotasUnknown;
      }
      on = true;
      // User and group are those the process really runs as; a project belongs to files, so its
      // number is read from the root folder.
      unsigned id = type == 0 ? ::getuid() : type == 1 ? ::getgid() : 0;
      if (type == 2) {
        struct fsxattr attributes;
        if (::ioctl(rootFd, FS_IOC_FSGETXATTR, &attributes) != 0) return kQuotasUnknown;
        id = attributes.fsx_projid;
      }
      struct if_dqblk quota;
      std::memset(&quota, 0, sizeof quota);
      if (::syscall(SYS_quotactl_fd, rootFd, (kGetQuota << 8) | type, id, &quota) != 0)
        return kQuotasUnknown;
      // A hard limit of 0 means no limit. If no type that is on sets one, least keeps its starting
      // value and the room reported is UINT64_MAX.
      if (!(quota.dqb_valid & QIF_BLIMITS) || quota.dqb_bhardlimit == 0) continue;
      const std::uint64_t limit = quota.dqb_bhardlimit * kBlockBytes;
      // A limit of 1000 blocks is 1024000 bytes; with 1000000 used, 24000 are left. Use at or past
      // the limit gives 0, where a plain unsigned subtraction could wrap to a huge room.
      least = std::min<std::uint64_t>(least,
                                      limit > quota.dqb_curspace ? limit - quota.dqb_curspace : 0);
    }
    if (!on) return kQuotasNone;
    *room = least;
    return kQuotasOn;
#else
    return kQuotasUnknown;
#endif
  }

  void Opened(const char*, const char*) override {}

  int OpenBeneath(int dirFd, const char* path, int flags, unsigned mode) override {
    struct open_how how;
    // Cleared in full because openat2 rejects a structure with bits it does not know.
    std::memset(&how, 0, sizeof how);
    how.flags = static_cast<std::uint64_t>(flags);
    // openat2 fails with EINVAL on a mode without a creating flag, where open would ignore it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // Only EINTR is retried. Other errors stay in errno for the caller: OpenFolderBeneath picks
    // its slower walk by ENOSYS, EPERM, ENOENT or E2BIG.
    for (;;) {
      const long fd = ::syscall(SYS_openat2, dirFd, path, &how, sizeof how);
      if (fd >= 0 || errno != EINTR) return static_cast<int>(fd);
    }
  }

  int OpenRoot(const char* root) override {
    // Opened for reading, not with O_PATH: the commit of a root folder calls fsync on this very
    // descriptor, and the project lookup an ioctl, both of which O_PATH refuses.
    return ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  }

  int StatRoot(int rootFd, bool medium, RootStatus* status) override {
    constexpr unsigned kMountIdUnique = 0x4000;  // STATX_MNT_ID_UNIQUE, Linux 6.8
    *status = RootStatus();
    struct ::statx sx;
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself, so no name is looked up
    // again. The mask that comes back tells which fields the file system really filled in.
    if (::statx(rootFd, "", AT_EMPTY_PATH,
                STATX_TYPE | STATX_INO | STATX_MNT_ID | STATX_BTIME | STATX_MTIME, &sx) != 0)
      return 0;
    if (sx.stx_mask & STATX_MTIME) {
      status->timed = true;
      status->changedSeconds = sx.stx_mtime.tv_sec;
      status->changedNanoseconds = sx.stx_mtime.tv_nsec;
    }
    status->folder = S_ISDIR(sx.stx_mode);
    status->device = ::makedev(sx.stx_dev_major, sx.stx_dev_minor);
    status->inode = sx.stx_ino;
    if (sx.stx_mask & STATX_MNT_ID) status->mountId = sx.stx_mnt_id;
    // The first test asks whether the attribute is supported at all, so false means either no
    // mount root or no answer.
    status->mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                        (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    if (!medium) return 1;
    // Each part has its own letter, so one that is unavailable drops out without another being
    // taken for it: "b100.5 i2 f7:9" has no unique mount number, and " i2 f7:9" no birth time
    // either.
    std::string& identity = status->identity;
    if (sx.stx_mask & STATX_BTIME)
      identity +=
          "b" + std::to_string(sx.stx_btime.tv_sec) + "." + std::to_string(sx.stx_btime.tv_nsec);
    identity += " i" + std::to_string(sx.stx_ino);
    struct ::statx unique;
    // Kernels that do not know this bit leave it out of the returned mask, and the identity then
    // goes without it.
    if (::statx(rootFd, "", AT_EMPTY_PATH, kMountIdUnique, &unique) == 0 &&
        (unique.stx_mask & kMountIdUnique))
      identity += " u" + std::to_string(unique.stx_mnt_id);
    struct ::statfs fs;
    if (::fstatfs(rootFd, &fs) == 0) {
      unsigned words[2];
      // Copied as raw bytes because fsid_t has no portably named members.
      std::memcpy(words, &fs.f_fsid, sizeof words);
      identity += " f" + std::to_string(words[0]) + ":" + std::to_string(words[1]);
    }
    return 1;
  }

  // The mount list, held open: poll gives POLLPRI on it once the mounts
  // have changed since it was last read.
  bool Mounts(std::string* mountinfo, MountLookup* lookup) override {
    bool changed = false;
    // The first call counts as a change, so the caller gets a list to begin with. If the open
    // fails, the next call tries again and reports a change once more.
    if (m_mountFd < 0) {
      m_mountFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
      changed = true;
    } else {
      struct ::pollfd watch = {m_mountFd, POLLPRI, 0};
      // A poll that fails counts as a change too: reading once too often costs less than keeping a
      // stale list.
      changed = ::poll(&watch, 1, 0) != 0;
    }
    if (!changed) return false;
    // Read again from the start. A failure gives an empty list, not half of one, and the result is
    // still true.
    if (m_mountFd < 0 || ::lseek(m_mountFd, 0, SEEK_SET) != 0 || !ReadWhole(m_mountFd, mountinfo))
      mountinfo->clear();
    *lookup = HostMountLookup();
    return true;
  }

  bool Drive(int, DriveSlot*) override { return false; }
  bool ModulePath(std::string*) override { return false; }
  int RemoveMedium(const char* mountPoint) override { return UdisksRemoveMedium(mountPoint); }
  int MountWaitingMedium(std::string* mountPoint) override {
    return UdisksMountWaitingMedium(mountPoint);
  }
  bool AnswersOffThread() const override { return true; }

 private:
  // One descriptor means one record of changes for all callers: whoever is told of a change uses
  // it up, and the next call returns false until the mounts change again.
  int m_mountFd = -1;
};

HostDisk g_host;
DiskHook* g_top = nullptr;  // null: the host's alone
std::uint64_t g_hookGeneration = 0;

}  // namespace

DiskHook& SystemDisk() { return g_host; }

DiskHook& Disk() { return g_top ? *g_top : g_host; }

// Follows the links from the top down. The host's own disk ends the walk and is not counted as
// installed.
bool DiskHookInstalled(const DiskHook* hook) {
  for (DiskHook* h = g_top; h && h != &g_host; h = h->m_below)
    if (h == hook) return true;
  return false;
}

// One hook that says no decides for the whole chain; with none installed the answer is true.
bool SeamAnswersOffThread() {
  for (DiskHook* h = g_top; h && h != &g_host; h = h->m_below)
    if (!h->AnswersOffThread()) return false;
  return true;
}

DiskHook* SetDiskHook(DiskHook* hook) {
  DiskHook* before = g_top;
  // The host is stored as null, so it is never linked below itself.
  if (hook == &g_host) hook = nullptr;
  // A hook already in the chain keeps its link, since putting it above the top would close a loop.
  // With B over A over the host, setting A takes B off and returns B; setting B again puts it back
  // over A. The chain owns no hook, so one must outlive its time in it.
  if (hook && !DiskHookInstalled(hook)) hook->m_below = g_top ? g_top : &g_host;
  g_top = hook;
  // Counts every call, even one that sets the same hook again.
  ++g_hookGeneration;
  return before;
}

std::uint64_t DiskHookGeneration() { return g_hookGeneration; }

// A hook that was never linked passes its calls straight to the host.
DiskHook& DiskHook::Below() const { return m_below ? *m_below : g_host; }

// From here on, the defaults hand each call one hook down, so a hook overrides just what it
// changes and can call the default to pass the rest on.
long DiskHook::ReadAt(const HookedFile& file, int fd, void* bytes, std::size_t count,
                      std::int64_t offset) {
  return Below().ReadAt(file, fd, bytes, count, offset);
}
long DiskHook::WriteAt(const HookedFile& file, int fd, const void* bytes, std::size_t count,
                       std::int64_t offset) {
  return Below().WriteAt(file, fd, bytes, count, offset);
}
int DiskHook::Commit(const HookedFile& file, int fd) { return Below().Commit(file, fd); }
int DiskHook::FreeBytes(const char* root, int rootFd, std::uint64_t* bytes) {
  return Below().FreeBytes(root, rootFd, bytes);
}
int DiskHook::Quotas(const char* root, int rootFd, std::uint64_t* room,
                     std::uint64_t* largestFile) {
  return Below().Quotas(root, rootFd, room, largestFile);
}
void DiskHook::Opened(const char* host, const char* mode) { Below().Opened(host, mode); }
int DiskHook::OpenBeneath(int dirFd, const char* path, int flags, unsigned mode) {
  return Below().OpenBeneath(dirFd, path, flags, mode);
}
int DiskHook::OpenRoot(const char* root) { return Below().OpenRoot(root); }
int DiskHook::StatRoot(int rootFd, bool medium, RootStatus* status) {
  return Below().StatRoot(rootFd, medium, status);
}
bool DiskHook::Mounts(std::string* mountinfo, MountLookup* lookup) {
  return Below().Mounts(mountinfo, lookup);
}
// Where no hook answers, this call and ModulePath both end at the host's plain false.
bool DiskHook::Drive(int drive, DriveSlot* slot) { return Below().Drive(drive, slot); }
bool DiskHook::ModulePath(std::string* dosPath) { return Below().ModulePath(dosPath); }
int DiskHook::RemoveMedium(const char* mountPoint) { return Below().RemoveMedium(mountPoint); }
int DiskHook::MountWaitingMedium(std::string* mountPoint) {
  return Below().MountWaitingMedium(mountPoint);
}
