#include "platform/disk/DosExec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/disk/Beneath.h"

namespace dos {

int make_executable(const char* path) {
  Place place;
  struct ::stat status;
  if (!OpenPlace(path, &place) || !FindEntry(&place, &status) || !S_ISREG(status.st_mode)) return 0;
  // Through a descriptor of the file itself, so that a name swapped since
  // the look changes nothing else.
  const int fd = ::openat(place.folder, place.name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  int ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  const mode_t mode = status.st_mode & 07777;
  // Execute exactly where reading is allowed: r-- becomes r-x.
  const mode_t executable = mode | ((mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2);
  if (ok && executable != mode) ok = ::fchmod(fd, executable) == 0;
  ::close(fd);
  return ok;
}

}  // namespace dos
