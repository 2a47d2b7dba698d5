// The DOS file services' streams on POSIX: reads with read-ahead, gathered
// writes, seeks and closes, and what the other parts of the services share
// of them (platform/disk/DosStreams.h). Streams are opened in DosOpen.cpp;
// status, deletion and free space are in DosStatus.cpp.
#include "platform/disk/DosStreams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk/Beneath.h"
#include "platform/disk/Commits.h"
#include "platform/disk/DiskHook.h"
#include "platform/disk/Dos.h"
#include "platform/disk/FullMedia.h"
#include "platform/disk/ParkedFiles.h"
#include "platform/disk/Paths.h"
#include "platform/disk/Roots.h"
#include "platform/disk/VirtualDisks.h"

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
    long n = Disk().ReadAt(stream->Hooked(), stream->fd, bytes + got, want - got, at);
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
    ForgetRootsFree();
    long n = Disk().WriteAt(stream->Hooked(), stream->fd, bytes + done, want - done, at);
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
// Where the filesystem's largest file is near (FAT's 4 GiB - 1), nothing is
// gathered past it: the write that would pass it goes out alone, so that it
// comes back short at its true byte and the next chunk follows on the same
// disk.
static_assert(kGatherBytes <= kReadAheadBytes, "gathered into a spare read-ahead buffer");

// What may refuse a write on the filesystem of a stream's file besides a
// full medium: asked once per medium and filesystem. The disks of a virtual
// set are folders of one filesystem, which answers for all of them.
struct QuotaLook {
  bool asked = false;
  std::uint64_t medium = 0;
  dev_t device = 0;
  std::uint64_t mount = 0;
  std::uint64_t hooks = 0;
  std::string root;
  int kind = kQuotasUnknown;
  std::uint64_t room = 0;
  std::uint64_t largestFile = 0;
};
QuotaLook g_quotaLook;

const QuotaLook& QuotasOf(const dos::FILE* stream) {
  QuotaLook& look = g_quotaLook;
  const bool folder = stream->onVirtualDisk;
  const std::uint64_t medium = folder ? 0 : stream->medium;
  const std::string root = folder ? std::string() : stream->mediumRoot;
  const std::uint64_t mount = RootMountId(stream->root);
  if (!look.asked || look.medium != medium || look.device != stream->device ||
      look.mount != mount || look.hooks != DiskHookGeneration() || look.root != root) {
    look = QuotaLook();
    look.asked = true;
    look.hooks = DiskHookGeneration();
    look.medium = medium;
    look.device = stream->device;
    look.mount = mount;
    look.root = root;
    // The file's own filesystem, which need not be its drive root's.
    look.kind =
        Disk().Quotas(stream->mediumRoot.c_str(), stream->fd, &look.room, &look.largestFile);
    // A limit on the size of the program's files is a largest file too.
    struct ::rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        (look.largestFile == 0 || limit.rlim_cur < look.largestFile))
      look.largestFile = limit.rlim_cur;
  }
  return look;
}

// The room on the filesystem of the stream's own file.
int FreeBytesOf(const dos::FILE* stream, std::uint64_t* bytes) {
  // The drive's look of a moment ago, where the file lies on the root's own
  // filesystem and nothing was written since.
  if (stream->device == RootDevice(stream->root) && TakeRootFree(stream->root, bytes)) return 1;
  return Disk().FreeBytes(stream->mediumRoot.c_str(), stream->fd, bytes);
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
      stream->roomLeft = FreeBytesOf(stream, &free) ? free : 0;
      // Under a quota, the room it leaves now counts as well.
      if (QuotasOf(stream).kind == kQuotasOn) {
        std::uint64_t room = 0, largest = 0;
        if (Disk().Quotas(stream->mediumRoot.c_str(), stream->fd, &room, &largest) != kQuotasOn)
          room = 0;
        stream->roomLeft = std::min(stream->roomLeft, room);
      }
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

}  // namespace

void GatherWhereNothingElseRefuses(dos::FILE* stream) {
  const QuotaLook& quotas = QuotasOf(stream);
  if (quotas.kind == kQuotasUnknown) return;
  stream->gathers = true;
  if (quotas.largestFile) stream->gatherEnd = quotas.largestFile;
}

dos::FILE* AdoptStream(int fd, const struct ::stat& st, Place* place, bool readable, bool writable,
                       bool append, bool created, const char* modeText) {
  const ResolvedPath& resolved = place->where;
  if (created) NoteCreated(resolved.host, st.st_dev, st.st_ino);

  auto* stream = new dos::FILE;
  stream->fd = fd;
  stream->readable = readable;
  stream->writable = writable;
  stream->append = append;
  stream->size = st.st_size;
  stream->position = append ? st.st_size : 0;
  stream->host = resolved.host;
  stream->parts = resolved.parts;
  stream->root = place->root.get();
  KeepRoot(stream->root);
  stream->device = st.st_dev;
  stream->inode = st.st_ino;
  stream->medium = resolved.slot.medium;
  stream->mediumRoot = resolved.slot.root;
  stream->drive = resolved.drive;
  stream->removable = resolved.slot.type == DRIVE_REMOVABLE;
  stream->onVirtualDisk = resolved.slot.capacity != 0;
  if (resolved.slot.capacity && resolved.depth == 1)
    stream->disk = DiskOfOpened(resolved.slot, stream->root, created);
  g_streams.push_back(stream);
  Disk().Opened(stream->host.c_str(), modeText);
  return stream;
}

void GatherWrites(dos::FILE* stream) {
  if (!stream || !stream->append || stream->readable) return;
  GatherWhereNothingElseRefuses(stream);
}

void OwesCommit(dos::FILE* stream) {
  if (stream) stream->owesCommit = true;
}

void WriteOutEverything() {
  for (dos::FILE* stream : g_streams)
    if (stream->gathered) WriteOut(stream);
}

void NoteRemoved(const Place& place, const struct ::stat& st) {
  const ResolvedPath& resolved = place.where;
  LetGoOfKept(st.st_dev, st.st_ino);
  LetGoOfParked(st.st_dev, st.st_ino);
  if (resolved.slot.capacity && resolved.depth == 1)
    OwnChangeOn(place.root.get(),
                S_ISREG(st.st_mode)
                    ? -static_cast<std::int64_t>(RoundUp512(static_cast<std::uint64_t>(st.st_size)))
                    : 0);
  if (!ForgetCreated(resolved.host, st.st_dev, st.st_ino)) {
    ForgetFull(resolved.slot.medium, resolved.slot.root);  // the medium has room again
  } else if (FullMedium* full = FindFull(resolved.slot.medium, resolved.slot.root)) {
    // A file of this program's own made room the refusal already counted:
    // the medium stays full, measured afresh without it.
    full->measured = false;
  }
}

namespace dos {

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
  // program with SIGXFSZ. Nothing else in the program sets its disposition,
  // so once is enough.
  static bool guarded = false;
  if (!guarded) {
    ::signal(SIGXFSZ, SIG_IGN);
    guarded = true;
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
  bool kept = false;
  // Committed with its medium (commit()), when the user may take it out.
  if (stream->written || stream->owesCommit) {
    WrittenFile file;
    file.drive = stream->drive;
    file.host = stream->host;
    file.parts = stream->parts;
    file.device = stream->device;
    file.inode = stream->inode;
    file.medium = stream->medium;
    file.root = stream->mediumRoot;
    // The descriptor that wrote it is kept for the commit, so the commit
    // reaches that very file, whatever has its name by then.
    // A stream of a file made for appending tells its flags by its access.
    const int flags = stream->openFlags != 0 ? stream->openFlags
                                             : (stream->writable ? O_WRONLY : O_RDONLY) |
                                                   (stream->append ? O_APPEND : 0);
    kept = QueueForCommit(file, stream->fd, flags, true, stream->root);
  }
  if (!kept && !stream->written && !stream->owesCommit && !stream->exclusive &&
      !stream->removable && stream->openFlags != 0) {
    Parked parked;
    parked.fd = stream->fd;
    parked.drive = stream->drive;
    parked.medium = stream->medium;
    parked.device = stream->device;
    parked.inode = stream->inode;
    parked.size = stream->size;
    parked.flags = stream->openFlags;
    parked.root = stream->root;
    kept = Park(parked);
  }
  if (!kept && ::close(stream->fd) != 0 && errno == EIO) result = -1;
  LetGoOfRoot(stream->root);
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

int commit(unsigned drive) {
  WriteOutEverything();
  const int result = CommitDrive(drive);
  // Committed, the medium may be taken out: nothing stays open on it that
  // no open file needs.
  LetGoOfIdleRoots(static_cast<int>(drive) - 1);
  return result;
}

int commit_all() {
  WriteOutEverything();
  return CommitAllQueued();
}

}  // namespace dos
