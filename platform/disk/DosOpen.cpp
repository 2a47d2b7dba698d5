// The DOS file services' opens on POSIX: a mode's text taken apart, the
// file reached beneath its drive's held root and opened there, never through
// a link, and handed to a stream (platform/disk/DosStreams.h).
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
#include "platform/disk/Dos.h"
#include "platform/disk/DosStreams.h"
#include "platform/disk/InUse.h"
#include "platform/disk/Module.h"
#include "platform/disk/ParkedFiles.h"
#include "platform/disk/Paths.h"

namespace {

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

// Opens the place's file for the mode, never through a link: an existing
// name as it stands (or, unless the mode empties it, in another case), a
// missing one, for a mode that creates, made exclusively, so that *created
// tells whether this open made it.
int OpenAt(Place* place, int flags, const Mode& mode, bool* created) {
  *created = false;
  flags |= O_NOFOLLOW;
  // A file emptied or made anew is the program's own name: no other case.
  // Mostly it is not there yet, and an exclusive create needs no look at it.
  if (mode.truncate) {
    int fd = ::openat(place->folder, place->name.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      *created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::openat(place->folder, place->name.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    std::string other;
    if (!mode.truncate && FindInAnyCase(place->folder, place->name, &other) &&
        other != place->name) {
      fd = ::openat(place->folder, other.c_str(), flags);
      if (fd >= 0) NameInPlace(place, other);
      if (fd >= 0 || errno != ENOENT) return fd;
    }
    if (!mode.create) return -1;
    fd = ::openat(place->folder, place->name.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      *created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
    // Made by another between the two opens: open what is there now.
  }
  return -1;
}

dos::FILE* Open(const char* path, const char* modeText, bool exclusive,
                const dos::FileId* keep = nullptr, std::size_t keepCount = 0) {
  Mode mode;
  if (!ParseMode(modeText, &mode)) return nullptr;
  struct ::stat image;  // the program's own file reads as the program that runs
  if (int fd = mode.write ? -1 : OpenRunningImage(path, &image); fd >= 0) {
    Place running;  // on no drive: nothing of a medium's is held for it
    return AdoptStream(fd, image, &running, true, false, false, false, modeText);
  }
  WriteOutEverything();
  // Non-blocking, so that a file under another's lease, or whatever was put
  // at the name, fails at once.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  flags |= mode.read && mode.write ? O_RDWR : mode.write ? O_WRONLY : O_RDONLY;
  if (mode.append) flags |= O_APPEND;
  bool writable = mode.write;
  bool created = false;
  Place place;
  if (!OpenPlace(path, &place)) return nullptr;
  int fd = -1;
  struct ::stat st;
  // The same file as one closed before, still under this name: its
  // descriptor again.
  // An exclusive open must find no descriptor of the program's own.
  if (HaveParkedFiles() &&
      ::fstatat(place.folder, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode)) {
    if (exclusive || mode.create)
      LetGoOfParked(st.st_dev, st.st_ino);
    else
      fd = TakeParked(place.where.drive, place.where.slot.medium, st,
                      flags & (O_ACCMODE | O_APPEND));
  }
  // A parked descriptor's file is the one `st` describes already.
  const bool parked = fd >= 0;
  if (fd < 0) fd = OpenAt(&place, flags, mode, &created);
  if (fd < 0 && errno == EROFS && mode.read && mode.write && !mode.create) {
    // A write-protected medium: read and update opens for reading, and the
    // writes through it fail, so a set can be restored from it.
    fd = OpenAt(&place, (flags & ~O_ACCMODE) | O_RDONLY, mode, &created);
    writable = false;
  }
  if (fd < 0) return nullptr;

  bool usable = (parked || ::fstat(fd, &st) == 0) && S_ISREG(st.st_mode) &&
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
      AdoptStream(fd, st, &place, mode.read, writable, mode.append, created, modeText);
  stream->exclusive = exclusive;
  stream->openFlags = writable ? flags & (O_ACCMODE | O_APPEND)
                               : ((flags & ~O_ACCMODE) | O_RDONLY) & (O_ACCMODE | O_APPEND);
  stream->madeAnew = created && mode.truncate;
  // A file made anew is written from its start on. Its writes are gathered
  // only where nothing unseen can refuse a write-out while room reads high:
  // elsewhere a refusal must show as a short count at its true byte, so that
  // a chunk cut short continues on the next disk.
  if (stream->madeAnew) GatherWhereNothingElseRefuses(stream);
  return stream;
}

}  // namespace

namespace dos {

FILE* fopen(const char* path, const char* mode) { return Open(path, mode, false); }

FILE* fopen_exclusive(const char* path, const char* mode) { return Open(path, mode, true); }

FILE* fopen_apart(const char* path, const char* mode, const FileId* keep, std::size_t count) {
  return Open(path, mode, false, keep, count);
}

}  // namespace dos
