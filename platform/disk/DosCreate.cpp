// Files made in a folder that others may write to: every call works through
// a descriptor of the folder, reached beneath its drive's root (or held for
// the run), and never follows a symbolic link, so no link planted there
// leads a write to its target.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/disk/Beneath.h"
#include "platform/disk/Commits.h"
#include "platform/disk/Dos.h"
#include "platform/disk/DosStreams.h"

namespace {

// The made file's identity and birth, as the descriptor shows them.
bool Describe(int fd, dos::MadeFile* made) {
  struct ::statx st;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &st) != 0)
    return false;
  made->id.device = ::makedev(st.stx_dev_major, st.stx_dev_minor);
  made->id.inode = st.stx_ino;
  made->haveBirth = (st.stx_mask & STATX_BTIME) != 0;
  made->bornSeconds = made->haveBirth ? st.stx_btime.tv_sec : 0;
  made->bornNanoseconds = made->haveBirth ? st.stx_btime.tv_nsec : 0;
  return true;
}

}  // namespace

namespace dos {

int find_entry(const char* path, char* name, std::size_t size) {
  WriteOutEverything();
  Place place;
  struct ::stat st;
  if (!name || size == 0 || !OpenPlace(path, &place) || !FindEntry(&place, &st)) return 0;
  std::snprintf(name, size, "%s", place.name.c_str());
  return 1;
}

// remove() already reaches the entry beneath the folder and never follows
// a link at the name.
int remove_entry(const char* path) { return remove(path); }

FILE* fopen_new(const char* path, MadeFile* made) {
  WriteOutEverything();
  Place place;
  struct ::stat st;
  if (!OpenPlace(path, &place) || FindEntry(&place, &st) || !IsPlainName(place.name))
    return nullptr;
  int fd =
      ::openat(place.folder, place.name.c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  if (!made || ::fstat(fd, &st) != 0 || !Describe(fd, made)) {
    ::close(fd);
    return nullptr;
  }
  FILE* stream = AdoptStream(fd, st, &place, false, true, true, true, "ab");
  GatherWrites(stream);
  return stream;
}

FILE* fopen_same(const char* path, const MadeFile& made) {
  WriteOutEverything();
  Place place;
  struct ::stat st;
  if (!OpenPlace(path, &place) || !FindEntry(&place, &st) || !S_ISREG(st.st_mode)) return nullptr;
  // The descriptor that wrote the file before, while the name still leads
  // to it: the file it holds cannot have been replaced by one given the same
  // inode number.
  if (st.st_dev == made.id.device && st.st_ino == made.id.inode &&
      (st.st_mode & S_IWUSR)) {  // the read-only attribute
    const int kept = TakeKept(st.st_dev, st.st_ino, O_WRONLY | O_APPEND);
    if (kept >= 0) {
      FILE* stream = AdoptStream(kept, st, &place, false, true, true, false, "ab");
      OwesCommit(stream);
      GatherWrites(stream);
      return stream;
    }
  }
  // Non-blocking, so that whatever was put at the name cannot hold the open.
  int fd = ::openat(place.folder, place.name.c_str(),
                    O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  MadeFile now;
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              (st.st_mode & S_IWUSR) &&  // the read-only attribute
              Describe(fd, &now) && now.id == made.id && now.haveBirth == made.haveBirth &&
              now.bornSeconds == made.bornSeconds && now.bornNanoseconds == made.bornNanoseconds;
  if (!same) {
    ::close(fd);
    return nullptr;
  }
  FILE* stream = AdoptStream(fd, st, &place, false, true, true, false, "ab");
  GatherWrites(stream);
  return stream;
}

}  // namespace dos
