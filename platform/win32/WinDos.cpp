// The DOS file services on Win32: streams and commits, through the calls
// of WinFiles.h, on the drives of WinDrives.cpp; status, removal, searches
// and held folders are in WinDosStatus.cpp.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/disk/Dos.h"
#include "platform/disk/DosExec.h"
#include "platform/disk/Media.h"
#include "platform/disk/Module.h"
#include "platform/win32/WinDiskHook.h"
#include "platform/win32/WinDrives.h"
#include "platform/win32/WinFiles.h"

using namespace windrives;

// ---- streams ---------------------------------------------------------------

namespace dos {

// An open stream. The position is kept here and handed to each read and write. The medium is the
// one in the drive at the open, so that commit can tell whether it has been changed since.
struct FILE {
  winfs::Handle handle = nullptr;
  unsigned drive = 0;
  std::uint64_t medium = 0;
  std::uint64_t position = 0;
  bool canRead = false;
  bool canWrite = false;
  bool append = false;
  bool atEnd = false;
  bool failed = false;
  bool wrote = false;
};

}  // namespace dos

namespace {

// What a written stream leaves behind at its close: where it wrote, and whether its bytes were
// flushed without a failure.
struct Waiting {
  unsigned drive = 0;
  std::uint64_t medium = 0;
  bool reached = true;
};
std::vector<Waiting> g_waiting;  // closed files since their drive's commit; under g_lock

struct Mode {
  char base = 0;  // r, w, a
  bool update = false;
};

bool ParseMode(const char* mode, Mode* m) {
  if (!mode || !std::strchr("rwa", mode[0])) return false;
  m->base = mode[0];
  // The '+' counts wherever it stands, so "r+b" and "rb+" mean the same; a 'b' has no effect.
  m->update = std::strchr(mode, '+') != nullptr;
  return true;
}

enum class Keep { None, Apart };

// The one way a stream is opened. The file is opened first and checked through its handle, so the
// checks hold for the very file that will be used; only then is it emptied or handed out.
dos::FILE* OpenStream(const char* path, const char* modeText, bool exclusive,
                      const dos::FileId* keep, std::size_t keepCount, winfs::Disposition forced,
                      bool force, winfs::Info* opened) {
  Mode mode;
  std::wstring host;
  unsigned drive = 0;
  bool isRoot = false;
  if (!ParseMode(modeText, &mode) || !Resolve(path, &host, &drive, &isRoot) || isRoot)
    return nullptr;
  int access = 0;
  if (mode.base == 'r') access = winfs::kRead | (mode.update ? winfs::kWrite : 0);
  if (mode.base != 'r') access = winfs::kWrite | (mode.update ? winfs::kRead : 0);
  // "w" does not empty the file here: its contents must survive if a check below refuses it.
  winfs::Disposition how = mode.base == 'r' ? winfs::kOpenExisting : winfs::kOpenAlways;
  if (force) how = forced;
  int error = 0;
  bool created = false;
  winfs::Handle h = winfs::Open(host, access, how, exclusive, false, &created, &error);
  // A write-protected medium still reads: "r+b" restores from it.
  if (!h && mode.base == 'r' && mode.update && winfs::IsReadOnlyMedium(error)) {
    // The stream then has no write access, so a later fwrite on it fails and sets the error flag.
    access = winfs::kRead;
    h = winfs::Open(host, access, how, exclusive, false, &created, &error);
  }
  if (!h) return nullptr;
  winfs::Info info;
  bool refuse = !winfs::InfoOf(h, &info) || info.folder || info.link;
  // Read-only is the file's attribute, checked here: the system lets some
  // callers open such a file for writing all the same.
  if (!refuse && (access & winfs::kWrite) && info.readOnly) refuse = true;
  // Files are compared by volume and index, not by name, so a file to be kept is recognized under
  // another path too. This has to come before the truncation, which would destroy it.
  for (std::size_t i = 0; !refuse && i < keepCount; ++i)
    if (keep[i].device == info.serial && keep[i].inode == info.index) refuse = true;
  if (!refuse && mode.base == 'w' && info.size != 0 && !winfs::Truncate(h, &error)) refuse = true;
  if (refuse) {
    // A file that this call itself created is taken away again, so a refusal leaves no empty file
    // behind.
    if (created) winfs::DeleteThrough(h, &error);
    winfs::Close(h);
    return nullptr;
  }
  if (created) {
    std::lock_guard<std::mutex> hold(g_lock);
    // Files made here are remembered by identity; removing one of them later does not clear the
    // drive's full mark.
    g_made.insert({info.serial, info.index});
  }
  auto* stream = new dos::FILE;
  stream->handle = h;
  stream->drive = drive;
  stream->medium = MediumOf(drive);
  stream->canRead = (access & winfs::kRead) != 0;
  stream->canWrite = (access & winfs::kWrite) != 0;
  stream->append = mode.base == 'a';
  // The information was read before the truncation, so its size is out of date for "w".
  if (mode.base == 'w') info.size = 0;
  if (opened) *opened = info;
  return stream;
}

bool SizeOf(dos::FILE* stream, std::uint64_t* size) {
  winfs::Info info;
  if (!winfs::InfoOf(stream->handle, &info)) return false;
  *size = info.size;
  return true;
}

// Writes what the medium takes, in smaller pieces once it refuses, so that a
// full medium shows at its true byte.
std::size_t WriteWhatFits(dos::FILE* stream, std::uint64_t offset, const unsigned char* bytes,
                          std::size_t size, int* refusal) {
  std::size_t total = 0;
  // Pieces shrink from 65536 to 4096, 512 and 1 byte. With 5000 bytes free, and refused calls
  // writing nothing, 4096 bytes go first, then one piece of 512 (4608), then 392 single bytes up
  // to 5000.
  std::size_t piece = 65536;
  while (total < size) {
    const std::size_t want = std::min(piece, size - total);
    std::size_t done = 0;
    int error = 0;
    const bool ok =
        WinDisk().WriteAt(stream->handle, offset + total, bytes + total, want, &done, &error);
    total += done;
    if (ok && done > 0) continue;
    // Success with no byte written counts as a refusal without a code; otherwise the loop could go
    // on forever.
    if (ok) error = 0;
    if (piece > 512) {
      piece = piece > 4096 ? 4096 : 512;
      continue;
    }
    // Single bytes are worth trying only on a full medium; after another error the loop gives up
    // at 512.
    if (piece > 1 && winfs::IsFull(error)) {
      piece = 1;
      continue;
    }
    *refusal = error ? error : -1;
    break;
  }
  return total;
}

}  // namespace

namespace dos {

FILE* fopen(const char* path, const char* mode) {
  return OpenStream(path, mode, false, nullptr, 0, winfs::kOpenExisting, false, nullptr);
}

FILE* fopen_exclusive(const char* path, const char* mode) {
  return OpenStream(path, mode, true, nullptr, 0, winfs::kOpenExisting, false, nullptr);
}

FILE* fopen_apart(const char* path, const char* mode, const FileId* keep, std::size_t count) {
  return OpenStream(path, mode, false, keep, count, winfs::kOpenExisting, false, nullptr);
}

// The forced disposition replaces the open-always that "ab" would get, so the open is meant to
// make the file, not to append to one already there. Its identity goes to the caller for
// fopen_same.
FILE* fopen_new(const char* path, MadeFile* made) {
  winfs::Info info;
  FILE* stream = OpenStream(path, "ab", false, nullptr, 0, winfs::kCreateNew, true, &info);
  if (stream && made) {
    *made = MadeFile{};
    made->id = FileId{info.serial, info.index};
  }
  return stream;
}

FILE* fopen_same(const char* path, const MadeFile& made) {
  winfs::Info info;
  FILE* stream = OpenStream(path, "ab", false, nullptr, 0, winfs::kOpenExisting, true, &info);
  // The name may lead to another file by now; only the one whose identity was recorded is
  // accepted. Closing the other leaves nothing for commit, as nothing was written.
  if (stream && !(FileId{info.serial, info.index} == made.id)) {
    fclose(stream);
    return nullptr;
  }
  return stream;
}

std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream) {
  if (!stream || size == 0 || count == 0) return 0;
  if (!stream->canRead) {
    stream->failed = true;
    return 0;
  }
  const std::size_t want = size * count;
  std::size_t total = 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (total < want) {
    std::size_t done = 0;
    int error = 0;
    if (!WinDisk().ReadAt(stream->handle, stream->position, bytes + total, want - total, &done,
                          &error)) {
      stream->failed = true;
      break;
    }
    // The end shows only when a read brings nothing, so reading exactly the last byte does not set
    // it yet.
    if (done == 0) {
      stream->atEnd = true;
      break;
    }
    total += done;
    stream->position += done;
  }
  // Only whole items count, but the position moves past every byte read: with 10 bytes left, 3
  // items of 4 give 2 and the position advances by 10.
  return total / size;
}

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream) {
  if (!stream || size == 0 || count == 0) return 0;
  if (!stream->canWrite) {
    stream->failed = true;
    return 0;
  }
  // An appending stream goes to the file's present end before each write, whatever fseek set.
  if (stream->append && !SizeOf(stream, &stream->position)) {
    stream->failed = true;
    return 0;
  }
  const std::size_t want = size * count;
  int refusal = 0;
  const std::size_t put = WriteWhatFits(stream, stream->position,
                                        static_cast<const unsigned char*>(buffer), want, &refusal);
  stream->position += put;
  if (put > 0) stream->wrote = true;
  // A file too large for its file system says nothing about free space, so the drive is not
  // marked. A full medium is marked but leaves ferror at 0; in both cases the caller learns of it
  // from the short count. Other refusals set the error flag as well.
  if (put < want && !winfs::IsTooLarge(refusal)) {
    MarkFull(stream->drive, stream->medium);
    if (!winfs::IsFull(refusal)) stream->failed = true;
  }
  return put / size;
}

int fseek(FILE* stream, std::int64_t offset, int origin) {
  if (!stream) return -1;
  std::int64_t base = 0;
  if (origin == kSeekCur) base = static_cast<std::int64_t>(stream->position);
  if (origin == kSeekEnd) {
    std::uint64_t size = 0;
    if (!SizeOf(stream, &size)) return -1;
    base = static_cast<std::int64_t>(size);
  }
  if (origin != kSeekSet && origin != kSeekCur && origin != kSeekEnd) return -1;
  // Positions before the start are refused, those past the end accepted. A seek clears the end
  // mark but not the error flag.
  if (base + offset < 0) return -1;
  stream->position = static_cast<std::uint64_t>(base + offset);
  stream->atEnd = false;
  return 0;
}

std::int64_t ftell(FILE* stream) {
  return stream ? static_cast<std::int64_t>(stream->position) : -1;
}

int feof(FILE* stream) { return stream && stream->atEnd ? 1 : 0; }
int ferror(FILE* stream) { return stream && stream->failed ? 1 : 0; }

// What was written is flushed at the close, and the drive's commit reports
// whether it reached the medium that is still in the drive.
int fclose(FILE* stream) {
  if (!stream) return -1;
  if (stream->wrote) {
    int error = 0;
    // A stream that failed earlier counts as not reached even if its flush succeeds. The result
    // still is 0, so callers must ask commit.
    Waiting w{stream->drive, stream->medium, !stream->failed};
    if (!WinDisk().Flush(stream->handle, &error)) w.reached = false;
    std::lock_guard<std::mutex> hold(g_lock);
    g_waiting.push_back(w);
  }
  winfs::Close(stream->handle);
  delete stream;
  return 0;
}

int commit(unsigned drive) {
  std::vector<Waiting> mine;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // The drive's entries are moved out of the list, so each close is judged once: after a
    // failure, the next commit returns 0 unless more was written.
    auto split = std::stable_partition(g_waiting.begin(), g_waiting.end(),
                                       [drive](const Waiting& w) { return w.drive != drive; });
    mine.assign(split, g_waiting.end());
    g_waiting.erase(split, g_waiting.end());
  }
  if (mine.empty()) return 0;
  const std::uint64_t now = MediumOf(drive);
  // One bad entry fails the whole drive. Flushed bytes count as lost to the caller when the medium
  // they went to is no longer the one in the drive.
  for (const Waiting& w : mine)
    if (!w.reached || w.medium != now) return -1;
  return 0;
}

int commit_all() {
  std::set<unsigned> drives;
  {
    // The lock is released before the commits below, since commit takes it itself and the mutex is
    // not recursive.
    std::lock_guard<std::mutex> hold(g_lock);
    for (const Waiting& w : g_waiting) drives.insert(w.drive);
  }
  int result = 0;
  // A failing drive does not stop the others from being committed.
  for (unsigned d : drives)
    if (commit(d) != 0) result = -1;
  return result;
}

int identity(FILE* stream, FileId* id) {
  winfs::Info info;
  if (!stream || !id || !winfs::InfoOf(stream->handle, &info)) return -1;
  *id = FileId{info.serial, info.index};
  return 0;
}

}  // namespace dos
