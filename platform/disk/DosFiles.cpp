// The DOS file services on POSIX: streams, status, deletion, directory search
// and free space, on the drives of platform/disk/Drives.h.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/disk/DiskHook.h"
#include "platform/disk/Dos.h"
#include "platform/disk/DosStreams.h"
#include "platform/disk/InUse.h"
#include "platform/disk/Module.h"
#include "platform/disk/Paths.h"

namespace {

DiskHook* g_hook = nullptr;

std::uint64_t RoundUp512(std::uint64_t n) { return (n + 511) / 512 * 512; }

// A virtual disk's accounting, shared by every stream on it: the bytes its
// root's files take, each rounded up to 512. Kept up to date by the
// program's own writes, creations and removals; the root is scanned again
// only when its folder changed otherwise (files put in or taken out behind
// the program's back).
struct VirtualDisk {
  std::string root;
  std::uint64_t capacity = 0;
  std::uint64_t used = 0;
  bool scanned = false;
  struct ::timespec seen = {};  // the root folder's change time at the last count
  bool ownCreate = false;       // a file made since then, which takes no room yet
};

std::map<std::string, std::shared_ptr<VirtualDisk>> g_disks;

std::uint64_t UsedBytes(const std::string& root) {
  std::uint64_t used = 0;
  DIR* dir = ::opendir(root.c_str());
  if (!dir) return 0;
  int fd = ::dirfd(dir);
  while (struct dirent* entry = ::readdir(dir)) {
    // Folders and links take no room here; the entry's type says so without
    // a status call.
    if (entry->d_type == DT_DIR || entry->d_type == DT_LNK) continue;
    struct ::stat st;
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      used += RoundUp512(static_cast<std::uint64_t>(st.st_size));
  }
  ::closedir(dir);
  return used;
}

bool FolderTime(const std::string& root, struct ::timespec* time) {
  struct ::stat st;
  if (::stat(root.c_str(), &st) != 0) return false;
  *time = st.st_mtim;
  return true;
}

bool SameTime(const struct ::timespec& a, const struct ::timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::shared_ptr<VirtualDisk>& DiskOf(const DriveSlot& slot) {
  std::string key = slot.root + '@' + std::to_string(slot.capacity);
  std::shared_ptr<VirtualDisk>& disk = g_disks[key];
  if (!disk) {
    disk = std::make_shared<VirtualDisk>();
    disk->root = slot.root;
    disk->capacity = slot.capacity;
  }
  return disk;
}

// Counts the disk's used bytes again when its folder changed otherwise than
// by a file the program just made (which takes no room yet, so a count made
// before stands).
std::shared_ptr<VirtualDisk> RefreshDisk(const DriveSlot& slot) {
  std::shared_ptr<VirtualDisk>& disk = DiskOf(slot);
  struct ::timespec now;
  const bool timed = FolderTime(slot.root, &now);
  const bool ownCreate = disk->ownCreate;
  disk->ownCreate = false;
  if (ownCreate && disk->scanned && timed) {
    disk->seen = now;
  } else if (!disk->scanned || !timed || !SameTime(now, disk->seen)) {
    disk->used = UsedBytes(slot.root);
    disk->seen = now;
    disk->scanned = timed;
  }
  return disk;
}

// The program's own change to a root's entries: `delta` bytes more or less,
// and the folder's new time, so that the change is not taken for one made
// behind the program's back.
void OwnChangeOn(const std::string& root, std::int64_t delta) {
  struct ::timespec now;
  const bool timed = FolderTime(root, &now);
  for (auto& [key, disk] : g_disks) {
    if (disk->root != root) continue;
    if (delta < 0 && disk->used < static_cast<std::uint64_t>(-delta))
      disk->used = 0;
    else
      disk->used += static_cast<std::uint64_t>(delta);
    if (disk->scanned && timed) {
      disk->seen = now;
      disk->ownCreate = false;
    }
  }
}

// A file opened in a disk's root: the count stands until the next look at
// the disk's free space (the engines look once a chunk is open), so opening
// costs no look at the folder.
std::shared_ptr<VirtualDisk> DiskOfOpened(const DriveSlot& slot, bool created) {
  std::shared_ptr<VirtualDisk>& disk = DiskOf(slot);
  if (!disk->scanned) return RefreshDisk(slot);
  if (created) disk->ownCreate = true;
  return disk;
}

// Media whose writes were refused for lack of room or by failing: they read
// as full until their drive holds another medium, a file on them that this
// program did not create is removed through these services, or they read
// more free than at the first measurement after the refusal (room made by
// the user, in the file manager, say).
struct FullMedium {
  std::uint64_t medium = 0;
  std::string root;
  bool measured = false;
  std::uint64_t freeWhenMeasured = 0;
};
std::vector<FullMedium> g_fullMedia;

FullMedium* FindFull(std::uint64_t medium, const std::string& root) {
  for (FullMedium& full : g_fullMedia)
    if (full.medium == medium && full.root == root) return &full;
  return nullptr;
}

void MarkFull(std::uint64_t medium, const std::string& root) {
  if (root.empty()) return;
  FullMedium* full = FindFull(medium, root);
  if (!full) {
    g_fullMedia.push_back({medium, root});
    full = &g_fullMedia.back();
  }
  full->measured = false;
}

void ForgetFull(std::uint64_t medium, const std::string& root) {
  g_fullMedia.erase(std::remove_if(g_fullMedia.begin(), g_fullMedia.end(),
                                   [&](const FullMedium& full) {
                                     return full.medium == medium && full.root == root;
                                   }),
                    g_fullMedia.end());
}

// Files this program created, by host path, device and inode (all three,
// since an inode number comes back once a file is deleted behind the
// program's back). Taking one of them off a medium gives back only room that
// the refusal already counted.
struct Created {
  std::string host;
  dev_t device;
  ino_t inode;
  bool operator<(const Created& other) const {
    return std::tie(host, device, inode) < std::tie(other.host, other.device, other.inode);
  }
};
std::set<Created> g_created;

// Files written and closed since their medium was last committed: the
// commit waits until the user may take the medium out.
struct Pending {
  int drive;  // 0 = A:
  std::string host;
  dev_t device;
  ino_t inode;
  std::uint64_t medium;
  std::string root;
  int fd = -1;  // the descriptor of its writes, kept for the commit, or -1
};
std::vector<Pending> g_pending;

// A file the program made anew is committed through the descriptor that
// wrote it, which the commit before the next disk prompt closes: a reopen
// would cost three calls a chunk. A few files at most, for a disk of many.
constexpr std::size_t kHeldForCommit = 16;

std::size_t HeldForCommit() {
  return static_cast<std::size_t>(std::count_if(g_pending.begin(), g_pending.end(),
                                                [](const Pending& file) { return file.fd >= 0; }));
}

// A file taken off its medium gives its room back only once no descriptor
// holds it.
void LetGoOfHeld(dev_t device, ino_t inode) {
  for (Pending& file : g_pending)
    if (file.fd >= 0 && file.device == device && file.inode == inode) {
      ::close(file.fd);
      file.fd = -1;
    }
}

std::string ParentFolder(const std::string& host) {
  std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

struct Mode {
  bool read = false;
  bool write = false;
  bool create = false;
  bool truncate = false;
  bool append = false;
};

int ParseMode(const char* text, Mode* mode) {
  if (!text || !text[0]) return 0;
  bool plus = false;
  for (const char* p = text + 1; *p; ++p) {
    if (*p == '+')
      plus = true;
    else if (*p != 'b')
      return 0;
  }
  switch (text[0]) {
    case 'r':
      mode->read = true;
      mode->write = plus;
      return 1;
    case 'w':
      mode->write = mode->create = mode->truncate = true;
      mode->read = plus;
      return 1;
    case 'a':
      mode->write = mode->create = mode->append = true;
      mode->read = plus;
      return 1;
    default:
      return 0;
  }
}

}  // namespace

struct dos::FILE {
  int fd = -1;
  bool readable = false;
  bool writable = false;
  bool append = false;
  bool atEnd = false;
  bool failed = false;
  bool written = false;
  bool guarded = false;   // SIGXFSZ set aside for its writes
  bool madeAnew = false;  // created by this open: its descriptor kept for the commit

  // Gathered writes: the last `gathered` bytes of `size` are here, not yet in
  // the file. `lost`: a write-out was refused, so bytes reported as written
  // are not in the file.
  bool gathers = false;  // a restored file's stream (GatherWrites), or one made anew
                         // on a medium that keeps no quotas
  std::unique_ptr<char[]> gather;
  std::size_t gathered = 0;
  bool roomy = false;          // the medium had room well beyond a buffer's worth
  std::uint64_t roomLeft = 0;  // its free space when measured, less what was gathered since
  bool lost = false;
  std::uint64_t gatherEnd = UINT64_MAX;  // gathered only while the file stays within it
  std::int64_t position = 0;             // where the next read or write goes (pread/pwrite)
  std::int64_t size = 0;                 // the file's size as this stream knows it
  std::string host;
  dev_t device = 0;
  ino_t inode = 0;
  std::shared_ptr<VirtualDisk> disk;  // set for a file in a virtual disk's root
  std::uint64_t medium = 0;           // the medium the file is on, as its drive named it
  std::string mediumRoot;
  int drive = -1;  // the drive it was opened on, 0 = A:

  // Read-ahead: a read that starts where the last one ended is served from
  // one large read of the file. Dropped by a seek and by a write.
  std::unique_ptr<char[]> ahead;
  std::int64_t aheadStart = 0;  // file offset of ahead[0]
  std::size_t aheadFill = 0;
  std::int64_t readEnd = -1;  // where the last read ended

  HookedFile Hooked() const {
    HookedFile file;
    file.host = host.c_str();
    file.device = static_cast<std::uint64_t>(device);
    file.inode = static_cast<std::uint64_t>(inode);
    return file;
  }
};

namespace {

constexpr std::size_t kReadAheadBytes = 256 * 1024;

std::vector<dos::FILE*> g_streams;  // every open stream

// Read-ahead buffers of closed streams, kept for the next ones: a chunk's
// stream lives for one disk, and a fresh buffer for each would cost its page
// faults again.
std::vector<std::unique_ptr<char[]>> g_spareBuffers;
constexpr std::size_t kSpareBuffers = 4;

std::unique_ptr<char[]> TakeBuffer() {
  if (g_spareBuffers.empty()) return std::unique_ptr<char[]>(new char[kReadAheadBytes]);
  std::unique_ptr<char[]> buffer = std::move(g_spareBuffers.back());
  g_spareBuffers.pop_back();
  return buffer;
}

void GiveBackBuffer(std::unique_ptr<char[]> buffer) {
  if (buffer && g_spareBuffers.size() < kSpareBuffers) g_spareBuffers.push_back(std::move(buffer));
}

// pread/pwrite until done, the file ends or the medium fails. The count
// read or placed, and the error that stopped it (0 when none).
std::size_t ReadAt(const dos::FILE* stream, char* bytes, std::size_t want, std::int64_t offset,
                   int* error) {
  std::size_t got = 0;
  *error = 0;
  while (got < want) {
    const std::int64_t at = offset + static_cast<std::int64_t>(got);
    long n = g_hook ? g_hook->ReadAt(stream->Hooked(), stream->fd, bytes + got, want - got, at)
                    : SystemReadAt(stream->fd, bytes + got, want - got, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

std::size_t WriteAt(const dos::FILE* stream, const char* bytes, std::size_t want,
                    std::int64_t offset, int* error) {
  std::size_t done = 0;
  *error = 0;
  while (done < want) {
    // On a stream opened for appending the offset is ignored: the bytes go to the end.
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    long n = g_hook ? g_hook->WriteAt(stream->Hooked(), stream->fd, bytes + done, want - done, at)
                    : SystemWriteAt(stream->fd, bytes + done, want - done, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;  // ENOSPC, EFBIG, EIO: the bytes so far are what reached the file
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void DropReadAhead(dos::FILE* stream) {
  stream->aheadFill = 0;
  stream->readEnd = -1;
}

bool SameFile(const dos::FILE* a, const dos::FILE* b) {
  return a->device == b->device && a->inode == b->inode;
}

// Restored files and chunks are written in blocks of 4096 bytes, each a call
// of its own to the medium: gathered into one write of this size they cost a
// tenth of the time. Only while the medium's free space is well beyond what is
// gathered, so that no lack of room can refuse the write-out; near full, each
// write goes out at once and a short count shows where the room ended.
constexpr std::size_t kGatherBytes = 256 * 1024;
constexpr std::uint64_t kGatherHeadroom = 8 * kGatherBytes;
// The largest file FAT holds. Where the medium keeps no quotas, the write
// that would pass it goes out alone, so that it comes back short at its true
// byte and the next chunk follows on the same disk.
constexpr std::uint64_t kLargestFatFile = 0xFFFFFFFFu;
static_assert(kGatherBytes <= kReadAheadBytes, "gathered into a spare read-ahead buffer");

// Whether the filesystem of a stream's file keeps quotas: asked of the host
// once per medium and filesystem, of a hook each time.
struct QuotaLook {
  std::uint64_t medium = 0;
  dev_t device = 0;
  std::string root;
  int keeps = -1;
};
QuotaLook g_quotaLook;

bool KeepsQuotas(const dos::FILE* stream) {
  const char* root = stream->mediumRoot.c_str();
  if (g_hook) return g_hook->KeepsQuotas(root) != 0;
  QuotaLook& look = g_quotaLook;
  if (look.keeps < 0 || look.medium != stream->medium || look.device != stream->device ||
      look.root != stream->mediumRoot)
    look = {stream->medium, stream->device, stream->mediumRoot, SystemKeepsQuotas(root)};
  return look.keeps != 0;
}

int FreeBytesOf(const std::string& root, std::uint64_t* bytes) {
  return g_hook ? g_hook->FreeBytes(root.c_str(), bytes) : SystemFreeBytes(root.c_str(), bytes);
}

void ForgetReadAheadOf(const dos::FILE* writer);
std::uint64_t RoomOnDisk(const dos::FILE* stream, std::uint64_t start, std::uint64_t want);

// Writes out what the stream gathered, at its place. A refusal (over a
// quota, a failing medium) fails the stream for good: bytes it reported as
// written are not in the file, so every later write and its close fail,
// and no run goes on as if the file were whole.
bool WriteOut(dos::FILE* stream) {
  if (stream->gathered == 0) return !stream->lost;
  const std::int64_t start = stream->size - static_cast<std::int64_t>(stream->gathered);
  int error = 0;
  ForgetReadAheadOf(stream);
  std::size_t done = WriteAt(stream, stream->gather.get(), stream->gathered, start, &error);
  if (done < stream->gathered) {
    stream->lost = true;
    stream->failed = true;
    const std::int64_t end = start + static_cast<std::int64_t>(done);
    if (stream->disk)
      stream->disk->used -= RoundUp512(static_cast<std::uint64_t>(stream->size)) -
                            RoundUp512(static_cast<std::uint64_t>(end));
    stream->size = end;
    stream->position = stream->size;
    if (error != EFBIG) MarkFull(stream->medium, stream->mediumRoot);
  }
  stream->gathered = 0;
  return !stream->lost;
}

// Whether `want` more bytes are gathered rather than written out now.
bool Gathers(dos::FILE* stream, std::size_t want) {
  if (!stream->gathers || want > kGatherBytes) return false;
  if (!stream->append && stream->position != stream->size) return false;
  if (static_cast<std::uint64_t>(stream->size) + want > stream->gatherEnd) return false;
  if (stream->gathered + want > kGatherBytes && !WriteOut(stream)) return false;
  if (stream->disk && RoomOnDisk(stream, static_cast<std::uint64_t>(stream->size), want) < want)
    return false;
  if (stream->gathered == 0) {
    // Measured again only once what was gathered since could have used up
    // the headroom: a measurement per buffer would cost a call each.
    if (stream->roomLeft < kGatherHeadroom + kGatherBytes) {
      std::uint64_t free = 0;
      stream->roomLeft = FreeBytesOf(stream->mediumRoot, &free) ? free : 0;
    }
    stream->roomy = !FindFull(stream->medium, stream->mediumRoot) &&
                    stream->roomLeft >= kGatherHeadroom + kGatherBytes;
    if (stream->roomy) stream->roomLeft -= kGatherBytes;
  }
  return stream->roomy;
}

// A write makes what every stream of that file read ahead stale.
void ForgetReadAheadOf(const dos::FILE* writer) {
  for (dos::FILE* other : g_streams)
    if (SameFile(other, writer)) DropReadAhead(other);
}

// The bytes a write from `start` may place on a virtual disk.
std::uint64_t RoomOnDisk(const dos::FILE* stream, std::uint64_t start, std::uint64_t want) {
  const VirtualDisk& disk = *stream->disk;
  std::uint64_t own = RoundUp512(static_cast<std::uint64_t>(stream->size));
  std::uint64_t others = disk.used > own ? disk.used - own : 0;
  std::uint64_t room = disk.capacity > others ? disk.capacity - others : 0;
  // The file may end where its rounded size still fits, and never loses what it has.
  std::uint64_t end = std::max(room / 512 * 512, static_cast<std::uint64_t>(stream->size));
  if (start >= end) return 0;
  return std::min(want, end - start);
}

// Hands out up to `want` bytes from `position` on, through the read-ahead
// buffer when the stream reads in order. Sets the end or error indicator as
// a direct read would.
std::size_t ReadFrom(dos::FILE* stream, char* bytes, std::size_t want) {
  std::size_t got = 0;
  std::int64_t at = stream->position;
  bool inOrder = stream->readEnd == at;
  while (got < want) {
    std::int64_t aheadEnd = stream->aheadStart + static_cast<std::int64_t>(stream->aheadFill);
    if (stream->aheadFill > 0 && at >= stream->aheadStart && at < aheadEnd) {
      std::size_t n = std::min(want - got, static_cast<std::size_t>(aheadEnd - at));
      std::memcpy(bytes + got, stream->ahead.get() + (at - stream->aheadStart), n);
      got += n;
      at += static_cast<std::int64_t>(n);
      continue;
    }
    int error = 0;
    if (inOrder) {
      if (!stream->ahead) stream->ahead = TakeBuffer();
      std::size_t n = ReadAt(stream, stream->ahead.get(), kReadAheadBytes, at, &error);
      stream->aheadStart = at;
      stream->aheadFill = n;
      if (n > 0) continue;
      if (error == 0) {
        stream->atEnd = true;
        break;
      }
      // The medium failed within the window: read what is asked for alone,
      // so the error shows where a direct read shows it.
    }
    std::size_t n = ReadAt(stream, bytes + got, want - got, at, &error);
    got += n;
    at += static_cast<std::int64_t>(n);
    if (error)
      stream->failed = true;
    else if (got < want)
      stream->atEnd = true;
    break;
  }
  stream->readEnd = at;
  return got;
}

// Opens the host file for the mode. For a mode that creates, a file that did
// not exist is created exclusively, so that *created tells whether this open
// made it.
int OpenHost(const std::string& host, int flags, const Mode& mode, bool* created) {
  *created = false;
  if (!mode.create) return ::open(host.c_str(), flags);
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(host.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      *created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = ::open(host.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    // Removed between the two opens: try creating it again.
  }
  return -1;
}

dos::FILE* Open(const char* path, const char* modeText, bool exclusive,
                const dos::FileId* keep = nullptr, std::size_t keepCount = 0) {
  Mode mode;
  if (!ParseMode(modeText, &mode)) return nullptr;
  struct ::stat image;  // the program's own file reads as the program that runs
  if (int fd = mode.write ? -1 : OpenRunningImage(path, &image); fd >= 0)
    return AdoptStream(fd, image, ResolvedPath(), true, false, false, false, modeText);
  WriteOutEverything();
  // Non-blocking, so that a file under another's lease fails at once.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  flags |= mode.read && mode.write ? O_RDWR : mode.write ? O_WRONLY : O_RDONLY;
  if (mode.append) flags |= O_APPEND;
  bool writable = mode.write;
  bool created = false;
  int fd = -1;
  ResolvedPath resolved;
  // A file emptied or made anew is the program's own name: no other case.
  // Mostly it is not there yet, and an exclusive create needs no look at it.
  if (mode.truncate && ResolveDosPath(path, &resolved, true, true) && resolved.depth > 0) {
    fd = ::open(resolved.host.c_str(), flags | O_CREAT | O_EXCL, 0666);
    created = fd >= 0;
  }
  if (fd < 0) {
    if (!ResolveDosPath(path, &resolved, mode.truncate) || resolved.depth == 0) return nullptr;
    fd = OpenHost(resolved.host, flags, mode, &created);
  }
  if (fd < 0 && errno == EROFS && mode.read && mode.write && !mode.create) {
    // A write-protected medium: read and update opens for reading, and the
    // writes through it fail, so a set can be restored from it.
    fd = ::open(resolved.host.c_str(), (flags & ~O_ACCMODE) | O_RDONLY);
    writable = false;
  }
  if (fd < 0) return nullptr;

  struct ::stat st;
  bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                !(writable && !(st.st_mode & S_IWUSR)) &&  // the read-only attribute
                !(exclusive && OpenedElsewhere(fd, st)) &&
                !(exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0);
  for (std::size_t i = 0; usable && i < keepCount; ++i)
    if (keep[i].device == static_cast<std::uint64_t>(st.st_dev) &&
        keep[i].inode == static_cast<std::uint64_t>(st.st_ino))
      usable = false;
  // Emptied only once the checks have passed, so a read-only file and a
  // file to be kept keep their bytes.
  if (usable && mode.truncate && st.st_size > 0) {
    usable = ::ftruncate(fd, 0) == 0;
    st.st_size = 0;
  }
  if (!usable) {
    ::close(fd);
    return nullptr;
  }
  dos::FILE* stream =
      AdoptStream(fd, st, resolved, mode.read, writable, mode.append, created, modeText);
  stream->madeAnew = created && mode.truncate;
  // A file made anew is written from its start on. Its writes are gathered
  // only where no quota can refuse a write-out while room reads high: there a
  // refusal must show as a short count at its true byte, so that a chunk cut
  // short continues on the next disk.
  if (stream->madeAnew && !KeepsQuotas(stream)) {
    stream->gathers = true;
    stream->gatherEnd = kLargestFatFile;
  }
  return stream;
}

}  // namespace

long SystemReadAt(int fd, void* bytes, std::size_t count, std::int64_t offset) {
  return static_cast<long>(::pread(fd, bytes, count, offset));
}

long SystemWriteAt(int fd, const void* bytes, std::size_t count, std::int64_t offset) {
  return static_cast<long>(::pwrite(fd, bytes, count, offset));
}

int SystemCommit(int fd) { return ::fsync(fd); }

int SystemFreeBytes(const char* root, std::uint64_t* bytes) {
  struct ::statvfs fs;
  if (::statvfs(root, &fs) != 0) return 0;
  *bytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  return 1;
}

// FAT, exFAT and NTFS keep no quotas, nor do the FUSE drivers that bring
// them: a write there is refused for room only once the free space reads low.
// Anything else, or a filesystem that cannot be asked, may keep them.
int SystemKeepsQuotas(const char* root) {
  struct ::statfs fs;
  if (::statfs(root, &fs) != 0) return 1;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x4d44:      // msdos, vfat
    case 0x2011bab0:  // exfat
    case 0x5346544e:  // ntfs
    case 0x7366746e:  // ntfs3
    case 0x65735546:  // fuse, fuseblk
      return 0;
    default:
      return 1;
  }
}

DiskHook* SetDiskHook(DiskHook* hook) {
  DiskHook* before = g_hook;
  g_hook = hook;
  return before;
}

DiskHook* CurrentDiskHook() { return g_hook; }

long DiskHook::ReadAt(const HookedFile&, int fd, void* bytes, std::size_t count,
                      std::int64_t offset) {
  return SystemReadAt(fd, bytes, count, offset);
}
long DiskHook::WriteAt(const HookedFile&, int fd, const void* bytes, std::size_t count,
                       std::int64_t offset) {
  return SystemWriteAt(fd, bytes, count, offset);
}
int DiskHook::Commit(const HookedFile&, int fd) { return SystemCommit(fd); }
int DiskHook::FreeBytes(const char* root, std::uint64_t* bytes) {
  return SystemFreeBytes(root, bytes);
}
int DiskHook::KeepsQuotas(const char* root) { return SystemKeepsQuotas(root); }
void DiskHook::Opened(const char*, const char*) {}
void DiskHook::Mounts(std::string*, MountLookup*) {}
bool DiskHook::Drive(int, DriveSlot*) { return false; }
bool DiskHook::ModulePath(std::string*) { return false; }

dos::FILE* AdoptStream(int fd, const struct ::stat& st, const ResolvedPath& resolved, bool readable,
                       bool writable, bool append, bool created, const char* modeText) {
  if (created) g_created.insert({resolved.host, st.st_dev, st.st_ino});

  auto* stream = new dos::FILE;
  stream->fd = fd;
  stream->readable = readable;
  stream->writable = writable;
  stream->append = append;
  stream->size = st.st_size;
  stream->position = append ? st.st_size : 0;
  stream->host = resolved.host;
  stream->device = st.st_dev;
  stream->inode = st.st_ino;
  stream->medium = resolved.slot.medium;
  stream->mediumRoot = resolved.slot.root;
  stream->drive = resolved.drive;
  if (resolved.slot.capacity && resolved.depth == 1)
    stream->disk = DiskOfOpened(resolved.slot, created);
  g_streams.push_back(stream);
  if (g_hook) g_hook->Opened(stream->host.c_str(), modeText);
  return stream;
}

void GatherWrites(dos::FILE* stream) {
  if (!stream || !stream->append || stream->readable) return;
  stream->gathers = true;
  if (!KeepsQuotas(stream)) stream->gatherEnd = kLargestFatFile;
}

void WriteOutEverything() {
  for (dos::FILE* stream : g_streams)
    if (stream->gathered) WriteOut(stream);
}

void NoteRemoved(const ResolvedPath& resolved, const struct ::stat& st) {
  LetGoOfHeld(st.st_dev, st.st_ino);
  if (resolved.slot.capacity && resolved.depth == 1)
    OwnChangeOn(resolved.slot.root,
                S_ISREG(st.st_mode)
                    ? -static_cast<std::int64_t>(RoundUp512(static_cast<std::uint64_t>(st.st_size)))
                    : 0);
  if (g_created.erase({resolved.host, st.st_dev, st.st_ino}) == 0) {
    ForgetFull(resolved.slot.medium, resolved.slot.root);  // the medium has room again
  } else if (FullMedium* full = FindFull(resolved.slot.medium, resolved.slot.root)) {
    // A file of this program's own made room the refusal already counted:
    // the medium stays full, measured afresh without it.
    full->measured = false;
  }
}

namespace dos {

FILE* fopen(const char* path, const char* mode) { return Open(path, mode, false); }

FILE* fopen_exclusive(const char* path, const char* mode) { return Open(path, mode, true); }

FILE* fopen_apart(const char* path, const char* mode, const FileId* keep, std::size_t count) {
  return Open(path, mode, false, keep, count);
}

std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream) {
  if (!stream || !buffer || size == 0 || count == 0) return 0;
  if (!stream->readable) {
    stream->failed = true;
    return 0;
  }
  if (count > SIZE_MAX / size) return 0;
  for (FILE* other : g_streams)
    if (other->gathered && SameFile(other, stream)) WriteOut(other);
  std::size_t got = ReadFrom(stream, static_cast<char*>(buffer), size * count);
  stream->position += static_cast<std::int64_t>(got);
  return got / size;
}

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream) {
  if (!stream || !buffer || size == 0 || count == 0) return 0;
  if (!stream->writable) {
    stream->failed = true;
    return 0;
  }
  if (count > SIZE_MAX / size) return 0;
  std::size_t want = size * count;
  // Past the largest file size a write must come back short, not end the
  // program with SIGXFSZ; set before each stream's first write, since
  // whoever changed the disposition since then would not tell.
  if (!stream->guarded) {
    ::signal(SIGXFSZ, SIG_IGN);
    stream->guarded = true;
  }
  if (stream->lost) {
    stream->failed = true;
    return 0;
  }
  if (Gathers(stream, want)) {
    if (!stream->gather) stream->gather = TakeBuffer();
    std::memcpy(stream->gather.get() + stream->gathered, buffer, want);
    stream->gathered += want;
    if (stream->disk)
      stream->disk->used += RoundUp512(static_cast<std::uint64_t>(stream->size) + want) -
                            RoundUp512(static_cast<std::uint64_t>(stream->size));
    stream->size += static_cast<std::int64_t>(want);
    stream->position = stream->size;
    stream->written = true;
    return count;
  }
  if (!WriteOut(stream)) return 0;
  std::int64_t start = stream->append ? stream->size : stream->position;
  std::size_t allowed = want;
  if (stream->disk)
    allowed = static_cast<std::size_t>(RoomOnDisk(stream, static_cast<std::uint64_t>(start), want));
  // A write cut short at a virtual disk's capacity is a full disk.
  bool noRoom = allowed < want;

  ForgetReadAheadOf(stream);
  int error = 0;
  std::size_t done =
      allowed == 0 ? 0 : WriteAt(stream, static_cast<const char*>(buffer), allowed, start, &error);
  // ENOSPC, EDQUOT, EIO: the medium takes no more. EFBIG is no lack of room:
  // the next file may still fit.
  if (error) noRoom = error != EFBIG;
  if (done < want) {
    stream->failed = true;
    if (noRoom) MarkFull(stream->medium, stream->mediumRoot);
  }
  if (done > 0) {
    stream->written = true;
    std::int64_t end = start + static_cast<std::int64_t>(done);
    stream->position = end;
    if (end > stream->size) {
      if (stream->disk)
        stream->disk->used += RoundUp512(static_cast<std::uint64_t>(end)) -
                              RoundUp512(static_cast<std::uint64_t>(stream->size));
      stream->size = end;
    }
  }
  return done / size;
}

int fseek(FILE* stream, std::int64_t offset, int origin) {
  if (!stream) return -1;
  if (!WriteOut(stream)) return -1;
  DropReadAhead(stream);
  std::int64_t base;
  if (origin == kSeekSet) {
    base = 0;
  } else if (origin == kSeekCur) {
    base = stream->position;
  } else if (origin == kSeekEnd) {
    struct ::stat st;
    if (::fstat(stream->fd, &st) != 0) return -1;
    base = st.st_size;
  } else {
    return -1;
  }
  // Reads and writes go to the stream's own position (pread, pwrite).
  std::int64_t target = base + offset;
  if (target < 0) return -1;
  stream->position = target;
  stream->atEnd = false;
  return 0;
}

std::int64_t ftell(FILE* stream) { return stream ? stream->position : -1; }

int feof(FILE* stream) { return stream && stream->atEnd; }

int ferror(FILE* stream) { return stream && stream->failed; }

int fclose(FILE* stream) {
  if (!stream) return -1;
  // Bytes reported as written that never reached the file fail the close.
  int result = WriteOut(stream) ? 0 : -1;
  g_streams.erase(std::find(g_streams.begin(), g_streams.end(), stream));
  bool held = false;
  // Committed with its medium (commit()), when the user may take it out.
  if (stream->written && std::none_of(g_pending.begin(), g_pending.end(), [&](const Pending& file) {
        return file.drive == stream->drive && file.device == stream->device &&
               file.inode == stream->inode && file.medium == stream->medium;
      })) {
    held = stream->madeAnew && HeldForCommit() < kHeldForCommit;
    g_pending.push_back({stream->drive, stream->host, stream->device, stream->inode, stream->medium,
                         stream->mediumRoot, held ? stream->fd : -1});
  }
  if (!held && ::close(stream->fd) != 0 && errno == EIO) result = -1;
  GiveBackBuffer(std::move(stream->ahead));
  GiveBackBuffer(std::move(stream->gather));
  delete stream;
  return result;
}

int commit_all() {
  WriteOutEverything();
  int result = 0;
  std::vector<int> drives;
  for (const Pending& file : g_pending)
    if (std::find(drives.begin(), drives.end(), file.drive) == drives.end())
      drives.push_back(file.drive);
  for (int drive : drives)
    if (commit(static_cast<unsigned>(drive + 1)) != 0) result = -1;
  g_pending.clear();
  return result;
}

int commit(unsigned drive) {
  WriteOutEverything();
  DriveSlot slot;
  const bool present = drive >= 1 && drive <= kDriveCount &&
                       ResolveDrive(static_cast<int>(drive) - 1, &slot) && !slot.root.empty();
  int result = 0;
  std::vector<std::string> folders;
  std::vector<Pending> kept;
  for (const Pending& file : g_pending) {
    if (file.drive != static_cast<int>(drive) - 1) {
      kept.push_back(file);
      continue;
    }
    // Another medium in the drive, or none: what was written to the one
    // taken out cannot be committed any more.
    const bool same = present && file.medium == slot.medium && file.root == slot.root;
    // A descriptor held since the close is the file itself.
    const bool held = file.fd >= 0;
    int fd = file.fd;
    if (held && !same) {
      ::close(fd);
      fd = -1;
    } else if (!held && same) {
      fd = ::open(file.host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    struct ::stat st;
    if (fd < 0 ||
        (!held && (::fstat(fd, &st) != 0 || st.st_dev != file.device || st.st_ino != file.inode))) {
      // Gone (the program took off a chunk of its own) is nothing to commit.
      if (fd >= 0 || !same || errno != ENOENT) result = -1;
    } else {
      HookedFile hooked;
      hooked.host = file.host.c_str();
      hooked.device = static_cast<std::uint64_t>(file.device);
      hooked.inode = static_cast<std::uint64_t>(file.inode);
      if ((g_hook ? g_hook->Commit(hooked, fd) : SystemCommit(fd)) != 0) result = -1;
      const std::string folder = ParentFolder(file.host);
      if (std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(folder);
    }
    if (fd >= 0 && ::close(fd) != 0 && held && errno == EIO) result = -1;
  }
  g_pending = std::move(kept);
  for (const std::string& folder : folders) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    if (::fsync(fd) != 0 && errno == EIO) result = -1;
    ::close(fd);
  }
  return result;
}

int identity(FILE* stream, FileId* id) {
  if (!stream || !id) return -1;
  id->device = static_cast<std::uint64_t>(stream->device);
  id->inode = static_cast<std::uint64_t>(stream->inode);
  return 0;
}

int file_identity(const char* path, FileId* id) {
  WriteOutEverything();
  ResolvedPath resolved;
  struct ::stat st;
  if (!id || !ResolveDosPath(path, &resolved) || ::stat(resolved.host.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return -1;
  id->device = static_cast<std::uint64_t>(st.st_dev);
  id->inode = static_cast<std::uint64_t>(st.st_ino);
  return 0;
}

int stat(const char* path, Stat* status) {
  if (status && StatRunningImage(path, status)) return 0;
  WriteOutEverything();
  ResolvedPath resolved;
  struct ::stat st;
  if (!status || !ResolveDosPath(path, &resolved) || ::stat(resolved.host.c_str(), &st) != 0)
    return -1;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return -1;
  status->size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  status->folder = S_ISDIR(st.st_mode);
  status->readOnly = !(st.st_mode & S_IWUSR);
  return 0;
}

int exists(const char* path) {
  Stat status;
  return stat(path, &status) == 0;
}

int remove(const char* path) {
  WriteOutEverything();
  ResolvedPath resolved;
  struct ::stat st;
  if (!ResolveDosPath(path, &resolved) || resolved.depth == 0 ||
      ::lstat(resolved.host.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    return -1;
  if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return -1;  // DOS keeps read-only files
  if (::unlink(resolved.host.c_str()) != 0) return -1;
  NoteRemoved(resolved, st);
  return 0;
}

int getdiskfree(unsigned drive, DWORD* freeBytes) {
  WriteOutEverything();
  DriveSlot slot;
  std::uint64_t bytes = 0;
  if (!freeBytes || drive < 1 || drive > kDriveCount ||
      !ResolveDrive(static_cast<int>(drive) - 1, &slot) || slot.root.empty())
    return 0;
  if (!FreeBytesOf(slot.root, &bytes)) return 0;
  if (slot.capacity) {
    std::uint64_t used = RefreshDisk(slot)->used;
    bytes = std::min(bytes, slot.capacity > used ? slot.capacity - used : 0);
  }
  if (FullMedium* full = FindFull(slot.medium, slot.root)) {
    if (full->measured && bytes > full->freeWhenMeasured) {
      ForgetFull(slot.medium, slot.root);  // room was made on it
    } else {
      if (!full->measured) full->freeWhenMeasured = bytes;
      full->measured = true;
      bytes = 0;
    }
  }
  *freeBytes = static_cast<DWORD>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu));
  return 1;
}

std::uint64_t getmedium(unsigned drive) {
  DriveSlot slot;
  if (drive < 1 || drive > kDriveCount || !ResolveDrive(static_cast<int>(drive) - 1, &slot) ||
      slot.root.empty())
    return 0;
  return slot.medium;
}

}  // namespace dos

UINT GetDriveType(int drive) {
  DriveSlot slot;
  if (!ResolveDrive(drive, &slot)) return DRIVE_NO_ROOT_DIR;
  return slot.type;
}
