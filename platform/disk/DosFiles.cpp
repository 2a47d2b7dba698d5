// The DOS file services on POSIX: streams, status, deletion, directory search
// and free space, on the drives of platform/disk/Drives.h.

#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/DiskFaults.h"
#include "platform/disk/Dos.h"
#include "platform/disk/DosStreams.h"
#include "platform/disk/InUse.h"
#include "platform/disk/Paths.h"

namespace {

std::uint64_t RoundUp512(std::uint64_t n) { return (n + 511) / 512 * 512; }

// A virtual disk's accounting, shared by every stream on it: the bytes its
// root's files take, each rounded up to 512. Rescanned at each open on the
// drive and kept up to date by the writes between, so a write's capacity
// check costs no system call.
struct VirtualDisk {
  std::string root;
  std::uint64_t capacity = 0;
  std::uint64_t used = 0;
};

std::map<std::string, std::shared_ptr<VirtualDisk>> g_disks;

std::uint64_t UsedBytes(const std::string& root) {
  std::uint64_t used = 0;
  DIR* dir = ::opendir(root.c_str());
  if (!dir) return 0;
  int fd = ::dirfd(dir);
  while (struct dirent* entry = ::readdir(dir)) {
    // Folders and links take no room here; the entry's type says so without
    // a status call, which this scan makes at every chunk.
    if (entry->d_type == DT_DIR || entry->d_type == DT_LNK) continue;
    struct ::stat st;
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      used += RoundUp512(static_cast<std::uint64_t>(st.st_size));
  }
  ::closedir(dir);
  return used;
}

std::shared_ptr<VirtualDisk> RefreshDisk(const DriveSlot& slot) {
  std::string key = slot.root + '@' + std::to_string(slot.capacity);
  std::shared_ptr<VirtualDisk>& disk = g_disks[key];
  if (!disk) {
    disk = std::make_shared<VirtualDisk>();
    disk->root = slot.root;
    disk->capacity = slot.capacity;
  }
  disk->used = UsedBytes(slot.root);
  return disk;
}

// A deletion frees room on every virtual disk over that root.
void RefreshDisksOver(const std::string& root) {
  for (auto& [key, disk] : g_disks)
    if (disk->root == root) disk->used = UsedBytes(root);
}

// ---- injected faults ----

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

std::vector<Fault> g_faults;
bool g_folderFaults = false;

// Media whose writes were refused for lack of room or by failing: they read
// as full until their drive holds another medium or a file on them is removed
// through these services, or, for a refusal of the real medium, until it
// reads more free than at the first measurement after the refusal (room made
// by the user, in the file manager, say).
struct FullMedium {
  std::uint64_t medium = 0;
  std::string root;
  bool injected = false;  // by InjectWriteFault: only a removal or another medium ends it
  bool measured = false;
  std::uint64_t freeWhenMeasured = 0;
};
std::vector<FullMedium> g_fullMedia;

FullMedium* FindFull(std::uint64_t medium, const std::string& root) {
  for (FullMedium& full : g_fullMedia)
    if (full.medium == medium && full.root == root) return &full;
  return nullptr;
}

void MarkFull(std::uint64_t medium, const std::string& root, bool injected = false) {
  if (root.empty()) return;
  FullMedium* full = FindFull(medium, root);
  if (!full) {
    g_fullMedia.push_back({medium, root});
    full = &g_fullMedia.back();
  }
  full->injected = full->injected || injected;
  full->measured = false;
}

void ForgetFull(std::uint64_t medium, const std::string& root) {
  g_fullMedia.erase(std::remove_if(g_fullMedia.begin(), g_fullMedia.end(),
                                   [&](const FullMedium& full) {
                                     return full.medium == medium && full.root == root;
                                   }),
                    g_fullMedia.end());
}
unsigned g_faultGeneration = 1;
FileOpenObserver g_openObserver = nullptr;

// Files and folders (host paths) where reserving room ahead fails, as on a
// filesystem without fallocate.
std::vector<std::string> g_noReservation;

std::string ParentFolder(const std::string& host) {
  std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

// Past the largest file size a write must come back short, not kill the
// program with SIGXFSZ.
void IgnoreFileSizeSignal() {
  static bool done = false;
  if (!done) {
    ::signal(SIGXFSZ, SIG_IGN);
    done = true;
  }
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
  std::int64_t position = 0;  // where the next read or write goes (pread/pwrite)
  std::int64_t size = 0;      // the file's size as this stream knows it
  std::string host;
  dev_t device = 0;
  ino_t inode = 0;
  std::shared_ptr<VirtualDisk> disk;  // set for a file in a virtual disk's root
  unsigned faultGeneration = 0;
  std::int64_t faultOffset = -1;
  std::vector<std::size_t> writeFaults;  // indices into g_faults
  bool commitFails = false;
  std::uint64_t medium = 0;  // the medium the file is on, as its drive named it
  std::string mediumRoot;

  // Read-ahead: a read that starts where the last one ended is served from
  // one large read of the file. Dropped by a seek and by a write.
  std::unique_ptr<char[]> ahead;
  std::int64_t aheadStart = 0;  // file offset of ahead[0]
  std::size_t aheadFill = 0;
  std::int64_t readEnd = -1;  // where the last read ended

  // Gathered writes: bytes already reported as written that wait in memory
  // for one large write. Only bytes bound for room reserved beforehand wait,
  // so writing them out cannot run out of room.
  std::unique_ptr<char[]> gather;
  std::int64_t gatherStart = 0;  // file offset of gather[0]
  std::size_t gatherFill = 0;
  std::int64_t reservedFrom = 0;  // room held with fallocate: [from, to)
  std::int64_t reservedTo = 0;
  bool noReservation = false;     // this stream's writes go through one by one
  bool capacityReserves = false;  // a virtual disk on a filesystem without fallocate
  bool lateFailure = false;       // gathered bytes failed to reach the file: the close fails
  std::int64_t sizeLimit = -1;    // RLIMIT_FSIZE; -1 until first needed
};

namespace {

// Brings the stream's injected fault up to date; costs nothing unless the
// faults changed since the last read.
void UpdateFault(dos::FILE* stream) {
  if (stream->faultGeneration == g_faultGeneration) return;
  stream->faultGeneration = g_faultGeneration;
  stream->faultOffset = -1;
  stream->writeFaults.clear();
  stream->commitFails = false;
  struct ::stat parent;
  bool haveParent = g_folderFaults && ::stat(ParentFolder(stream->host).c_str(), &parent) == 0;
  for (std::size_t i = 0; i < g_faults.size(); ++i) {
    const Fault& fault = g_faults[i];
    bool same;
    if (fault.folder)
      same = (fault.haveId && haveParent && fault.device == parent.st_dev &&
              fault.inode == parent.st_ino) ||
             fault.host == ParentFolder(stream->host);
    else
      same = (fault.haveId && fault.device == stream->device && fault.inode == stream->inode) ||
             fault.host == stream->host;
    if (!same) continue;
    if (fault.what == Fault::Write) {
      stream->writeFaults.push_back(i);
    } else if (fault.what == Fault::Commit) {
      stream->commitFails = true;
    } else if (stream->faultOffset < 0 ||
               static_cast<std::uint64_t>(stream->faultOffset) > fault.offset) {
      stream->faultOffset = static_cast<std::int64_t>(fault.offset);
    }
  }
}

// One size for both buffers, so that either kind can be reused for the other.
constexpr std::size_t kReadAheadBytes = 256 * 1024;
constexpr std::size_t kGatherBytes = kReadAheadBytes;
constexpr std::int64_t kReserveStep = kGatherBytes;

std::vector<dos::FILE*> g_streams;  // every open stream

// Buffers of closed streams, kept for the next ones: a chunk's stream lives
// for one disk, and a fresh buffer for each would cost its page faults again.
std::vector<std::unique_ptr<char[]>> g_spareBuffers;
constexpr std::size_t kSpareBuffers = 4;

std::unique_ptr<char[]> TakeBuffer(std::size_t bytes) {
  if (g_spareBuffers.empty()) return std::unique_ptr<char[]>(new char[bytes]);
  std::unique_ptr<char[]> buffer = std::move(g_spareBuffers.back());
  g_spareBuffers.pop_back();
  return buffer;
}

void GiveBackBuffer(std::unique_ptr<char[]> buffer) {
  if (buffer && g_spareBuffers.size() < kSpareBuffers) g_spareBuffers.push_back(std::move(buffer));
}

// pread/pwrite until done, the file ends or the medium fails. The count
// placed or read, and the error that stopped it (0 when none).
std::size_t ReadAt(int fd, char* bytes, std::size_t want, std::int64_t offset, int* error) {
  std::size_t got = 0;
  *error = 0;
  while (got < want) {
    ssize_t n = ::pread(fd, bytes + got, want - got, offset + static_cast<std::int64_t>(got));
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

std::size_t WriteAt(int fd, const char* bytes, std::size_t want, std::int64_t offset, int* error) {
  std::size_t done = 0;
  *error = 0;
  while (done < want) {
    // On a stream opened for appending the offset is ignored: the bytes go to the end.
    ssize_t n = ::pwrite(fd, bytes + done, want - done, offset + static_cast<std::int64_t>(done));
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

// Writes out the gathered bytes. They were reported as written already, so a
// failure here can only show at the close.
void WriteOutGathered(dos::FILE* stream) {
  if (stream->gatherFill == 0) return;
  int error = 0;
  std::size_t done =
      WriteAt(stream->fd, stream->gather.get(), stream->gatherFill, stream->gatherStart, &error);
  if (done < stream->gatherFill) {
    stream->lateFailure = true;
    stream->failed = true;
    if (error != EFBIG) MarkFull(stream->medium, stream->mediumRoot);
  }
  stream->gatherFill = 0;
}

// Gives back the room reserved beyond the file's end, so that the free space
// reads as if nothing had been reserved.
void ReleaseReservation(dos::FILE* stream) {
  if (stream->reservedTo <= stream->reservedFrom) return;
  WriteOutGathered(stream);
  struct ::stat st;
  if (::fstat(stream->fd, &st) == 0) {
    std::int64_t from = std::max<std::int64_t>(stream->reservedFrom, st.st_size);
    // Where holes cannot be punched, a truncate to the file's own size also
    // frees what lies beyond its end.
    if (stream->reservedTo > from &&
        ::fallocate(stream->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from,
                    stream->reservedTo - from) != 0)
      ::ftruncate(stream->fd, st.st_size);
  }
  stream->reservedFrom = stream->reservedTo = 0;
}

bool SameFile(const dos::FILE* a, const dos::FILE* b) {
  return a->device == b->device && a->inode == b->inode;
}

// A write makes what every stream of that file read ahead stale, and a read
// must find what every stream of that file has gathered.
void ForgetReadAheadOf(const dos::FILE* writer) {
  for (dos::FILE* other : g_streams)
    if (SameFile(other, writer)) DropReadAhead(other);
}

void WriteOutGatheredOf(const dos::FILE* reader) {
  for (dos::FILE* other : g_streams)
    if (SameFile(other, reader)) WriteOutGathered(other);
}

bool ReservationRefusedFor(const std::string& host) {
  for (const std::string& path : g_noReservation)
    if (path == host || path == ParentFolder(host)) return true;
  return false;
}

// The bytes a write from `start` may place on a virtual disk.
std::uint64_t RoomOnDisk(const dos::FILE* stream, std::uint64_t start, std::uint64_t want);

// Whether the room for [start, start + count) is held already, reserving
// more ahead of the data when it is not. Never beyond a virtual disk's room
// or the process's file size limit, so that every limit still shows as a
// short count at its true byte.
bool RoomReserved(dos::FILE* stream, std::int64_t start, std::size_t count) {
  std::int64_t end = start + static_cast<std::int64_t>(count);
  if (start >= stream->reservedFrom && end <= stream->reservedTo) return true;
  if (stream->noReservation && !stream->capacityReserves) return false;
  // The process's file size limit, as it was when this stream first gathered.
  if (stream->sizeLimit < 0) {
    struct ::rlimit limit;
    stream->sizeLimit = INT64_MAX;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      stream->sizeLimit = static_cast<std::int64_t>(std::min<rlim_t>(limit.rlim_cur, INT64_MAX));
  }
  const std::int64_t sizeLimit = stream->sizeLimit;
  if (end > sizeLimit) return false;
  if (stream->capacityReserves) return true;  // the capacity check has passed
  bool follows =
      start >= stream->reservedFrom && start <= stream->reservedTo && stream->reservedTo > 0;
  if (!follows) ReleaseReservation(stream);
  std::int64_t from = follows ? stream->reservedTo : start;
  std::int64_t to = std::min(std::max(end, from + kReserveStep), sizeLimit);
  if (stream->disk)
    to = std::min(to, start + static_cast<std::int64_t>(
                                  RoomOnDisk(stream, static_cast<std::uint64_t>(start),
                                             static_cast<std::uint64_t>(kReserveStep))));
  if (to < end) return false;
  int failure = ReservationRefusedFor(stream->host) ? EOPNOTSUPP : 0;
  if (!failure && ::fallocate(stream->fd, FALLOC_FL_KEEP_SIZE, from, to - from) != 0)
    failure = errno;
  if (failure == 0) {
    if (!follows) stream->reservedFrom = from;
    stream->reservedTo = to;
    return true;
  }
  // No room, or no way to hold it: one by one from here, as the medium
  // answers each write. A virtual disk's capacity holds the room by itself.
  stream->noReservation = true;
  if (stream->disk && (failure == EOPNOTSUPP || failure == ENOSYS)) {
    stream->capacityReserves = true;
    return true;
  }
  return false;
}

// Places `count` bytes at `start`: gathered where the room is reserved,
// else written at once. The count that reached (or will surely reach) the
// file, and the error that cut a direct write short.
std::size_t Place(dos::FILE* stream, const char* bytes, std::size_t count, std::int64_t start,
                  int* error) {
  *error = 0;
  if (count == 0) return 0;
  if (stream->gatherFill > 0 &&
      start != stream->gatherStart + static_cast<std::int64_t>(stream->gatherFill))
    WriteOutGathered(stream);
  // Bytes inside the file need no room; only a growing file gathers.
  bool grows = start + static_cast<std::int64_t>(count) > stream->size;
  if (!grows || !RoomReserved(stream, start, count)) {
    WriteOutGathered(stream);
    return WriteAt(stream->fd, bytes, count, start, error);
  }
  if (!stream->gather) stream->gather = TakeBuffer(kGatherBytes);
  std::size_t done = 0;
  while (done < count) {
    if (stream->gatherFill == 0) stream->gatherStart = start + static_cast<std::int64_t>(done);
    std::size_t n = std::min(count - done, kGatherBytes - stream->gatherFill);
    std::memcpy(stream->gather.get() + stream->gatherFill, bytes + done, n);
    stream->gatherFill += n;
    done += n;
    if (stream->gatherFill == kGatherBytes) WriteOutGathered(stream);
  }
  return count;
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
      if (!stream->ahead) stream->ahead = TakeBuffer(kReadAheadBytes);
      std::size_t n = ReadAt(stream->fd, stream->ahead.get(), kReadAheadBytes, at, &error);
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
    std::size_t n = ReadAt(stream->fd, bytes + got, want - got, at, &error);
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

dos::FILE* Open(const char* path, const char* modeText, bool exclusive) {
  Mode mode;
  if (!ParseMode(modeText, &mode)) return nullptr;
  // A virtual disk's scan, and the file itself, must see every byte reported as written.
  SettleStreams();
  ResolvedPath resolved;
  if (!ResolveDosPath(path, &resolved) || resolved.depth == 0) return nullptr;

  // Non-blocking, so that a file under another's lease fails at once.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  flags |= mode.read && mode.write ? O_RDWR : mode.write ? O_WRONLY : O_RDONLY;
  if (mode.create) flags |= O_CREAT;
  if (mode.append) flags |= O_APPEND;
  bool writable = mode.write;
  int fd = ::open(resolved.host.c_str(), flags, 0666);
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
  // Emptied only once the checks have passed, so a read-only file keeps its bytes.
  if (usable && mode.truncate && st.st_size > 0) {
    usable = ::ftruncate(fd, 0) == 0;
    st.st_size = 0;
  }
  if (!usable) {
    ::close(fd);
    return nullptr;
  }
  if (writable) IgnoreFileSizeSignal();

  auto* stream = new dos::FILE;
  stream->fd = fd;
  stream->readable = mode.read;
  stream->writable = writable;
  stream->append = mode.append;
  stream->size = st.st_size;
  stream->position = mode.append ? st.st_size : 0;
  stream->host = resolved.host;
  stream->device = st.st_dev;
  stream->inode = st.st_ino;
  stream->medium = resolved.slot.medium;
  stream->mediumRoot = resolved.slot.root;
  if (resolved.slot.capacity && resolved.depth == 1) stream->disk = RefreshDisk(resolved.slot);
  g_streams.push_back(stream);
  if (g_openObserver) g_openObserver(stream->host.c_str(), modeText);
  return stream;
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

}  // namespace

namespace dos {

FILE* fopen(const char* path, const char* mode) { return Open(path, mode, false); }

FILE* fopen_exclusive(const char* path, const char* mode) { return Open(path, mode, true); }

std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream) {
  if (!stream || !buffer || size == 0 || count == 0) return 0;
  if (!stream->readable) {
    stream->failed = true;
    return 0;
  }
  if (count > SIZE_MAX / size) return 0;
  std::size_t want = size * count;
  std::size_t limit = want;
  bool faulty = false;
  UpdateFault(stream);
  if (stream->faultOffset >= 0 && stream->position <= stream->faultOffset &&
      static_cast<std::uint64_t>(stream->faultOffset - stream->position) < want) {
    limit = static_cast<std::size_t>(stream->faultOffset - stream->position);
    faulty = true;
  }
  WriteOutGatheredOf(stream);
  std::size_t got = ReadFrom(stream, static_cast<char*>(buffer), limit);
  stream->position += static_cast<std::int64_t>(got);
  if (faulty && got == limit) {
    // The read stopped short of the bad byte; the medium "failed" there.
    stream->failed = true;
  }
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
  std::int64_t start = stream->append ? stream->size : stream->position;
  std::size_t allowed = want;
  if (stream->disk)
    allowed = static_cast<std::size_t>(RoomOnDisk(stream, static_cast<std::uint64_t>(start), want));
  // Out of room unless an injected fault says otherwise: a write cut short at
  // a virtual disk's capacity is a full disk.
  bool noRoom = allowed < want;
  bool injected = false;

  // Injected refusals: bytes over what the file holds take no new room.
  UpdateFault(stream);
  const std::uint64_t inPlace =
      start < stream->size ? static_cast<std::uint64_t>(stream->size - start) : 0;
  for (std::size_t index : stream->writeFaults) {
    const Fault& fault = g_faults[index];
    std::uint64_t room =
        inPlace + (fault.offset > fault.written ? fault.offset - fault.written : 0);
    if (room < allowed) {
      allowed = static_cast<std::size_t>(room);
      noRoom = fault.kind != kWriteFaultTooBig;
      injected = true;
    }
  }

  ForgetReadAheadOf(stream);
  int error = 0;
  std::size_t done = Place(stream, static_cast<const char*>(buffer), allowed, start, &error);
  // ENOSPC, EDQUOT, EIO: the medium takes no more. EFBIG is no lack of room:
  // the next file may still fit.
  if (error) {
    noRoom = error != EFBIG;
    injected = false;
  }
  if (done < want) {
    stream->failed = true;
    if (noRoom) MarkFull(stream->medium, stream->mediumRoot, injected);
  }
  const std::int64_t grown = start + static_cast<std::int64_t>(done) - stream->size;
  if (grown > 0)
    for (std::size_t index : stream->writeFaults)
      g_faults[index].written += static_cast<std::uint64_t>(grown);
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
  WriteOutGathered(stream);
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
  std::int64_t target = base + offset;
  if (target < 0 || ::lseek(stream->fd, target, SEEK_SET) < 0) return -1;
  stream->position = target;
  stream->atEnd = false;
  return 0;
}

std::int64_t ftell(FILE* stream) { return stream ? stream->position : -1; }

int feof(FILE* stream) { return stream && stream->atEnd; }

int ferror(FILE* stream) { return stream && stream->failed; }

int fclose(FILE* stream) {
  if (!stream) return -1;
  g_streams.erase(std::find(g_streams.begin(), g_streams.end(), stream));
  ReleaseReservation(stream);
  WriteOutGathered(stream);
  int result = stream->lateFailure ? -1 : 0;
  if (stream->written) {
    // Committed before the call returns, so the disk may be taken out at once.
    if (::fsync(stream->fd) != 0) result = -1;
    UpdateFault(stream);
    if (stream->commitFails) result = -1;
    int folder = ::open(ParentFolder(stream->host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      if (::fsync(folder) != 0 && errno == EIO) result = -1;
      ::close(folder);
    }
  }
  if (::close(stream->fd) != 0 && errno == EIO) result = -1;
  GiveBackBuffer(std::move(stream->ahead));
  GiveBackBuffer(std::move(stream->gather));
  delete stream;
  return result;
}

int identity(FILE* stream, FileId* id) {
  if (!stream || !id) return -1;
  id->device = static_cast<std::uint64_t>(stream->device);
  id->inode = static_cast<std::uint64_t>(stream->inode);
  return 0;
}

int stat(const char* path, Stat* status) {
  SettleStreams();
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
  SettleStreams();
  ResolvedPath resolved;
  struct ::stat st;
  if (!ResolveDosPath(path, &resolved) || resolved.depth == 0 ||
      ::lstat(resolved.host.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    return -1;
  if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return -1;  // DOS keeps read-only files
  if (::unlink(resolved.host.c_str()) != 0) return -1;
  if (resolved.slot.capacity) RefreshDisksOver(resolved.slot.root);
  ForgetFull(resolved.slot.medium, resolved.slot.root);  // the medium has room again
  return 0;
}

int getdiskfree(unsigned drive, DWORD* freeBytes) {
  // Measured as if nothing were reserved ahead: a chunk still open counts
  // with the bytes it holds.
  for (FILE* stream : g_streams) ReleaseReservation(stream);
  SettleStreams();
  DriveSlot slot;
  struct ::statvfs fs;
  if (!freeBytes || drive < 1 || drive > kDriveCount ||
      !ResolveDrive(static_cast<int>(drive) - 1, &slot) || slot.root.empty() ||
      ::statvfs(slot.root.c_str(), &fs) != 0)
    return 0;
  std::uint64_t bytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  if (slot.capacity) {
    std::uint64_t used = RefreshDisk(slot)->used;
    bytes = std::min(bytes, slot.capacity > used ? slot.capacity - used : 0);
  }
  if (FullMedium* full = FindFull(slot.medium, slot.root)) {
    if (!full->injected && full->measured && bytes > full->freeWhenMeasured) {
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

}  // namespace dos

UINT GetDriveType(int drive) {
  DriveSlot slot;
  if (!ResolveDrive(drive, &slot)) return DRIVE_NO_ROOT_DIR;
  return slot.type;
}

namespace {

// The fault's place, by DOS or absolute host path; a folder's faults hold
// for the files directly in it.
int PlaceFault(const char* path, bool mayBeFolder, Fault* fault) {
  if (!path) return 0;
  if (path[0] == '/')
    fault->host = path;
  else if (!DosToHostPath(path, &fault->host))
    return 0;
  while (fault->host.size() > 1 && fault->host.back() == '/') fault->host.pop_back();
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
  g_faults.push_back(fault);
  if (fault.folder) g_folderFaults = true;
  ++g_faultGeneration;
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

void SetFileOpenObserver(FileOpenObserver observer) { g_openObserver = observer; }

int RefuseSpaceReservation(const char* path) {
  if (!path) return 0;
  std::string host;
  if (path[0] == '/')
    host = path;
  else if (!DosToHostPath(path, &host))
    return 0;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  g_noReservation.push_back(host);
  return 1;
}

void SettleStreams() {
  for (dos::FILE* stream : g_streams) WriteOutGathered(stream);
}

void ClearDiskFaults() {
  g_faults.clear();
  g_noReservation.clear();
  g_folderFaults = false;
  g_fullMedia.clear();
  ++g_faultGeneration;
}

int SetFileReadOnly(const char* path, int readOnly) {
  std::string host;
  if (!path) return 0;
  if (path[0] == '/')
    host = path;
  else if (!DosToHostPath(path, &host))
    return 0;
  struct ::stat st;
  if (::stat(host.c_str(), &st) != 0) return 0;
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
  return ::chmod(host.c_str(), mode) == 0;
}
