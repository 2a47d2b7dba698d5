/*
 * Maps a DOS path to its host file, then widens that regular file's mode only if bits are missing.
 */
#include "platform/disk/DosExec.h"

#include <sys/stat.h>

#include <string>

#include "platform/disk/Paths.h"

namespace dos {

int make_executable(const char* path) {
  std::string host;
  if (!DosToHostPath(path, &host)) return 0;
  struct ::stat status;
  if (::stat(host.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  const mode_t mode = status.st_mode & 07777;
  // Execute exactly where reading is allowed: r-- becomes r-x.
  const mode_t executable = mode | ((mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2);
  // A mode such as 0755 succeeds here without chmod, even where changing it would be refused.
  if (executable == mode) return 1;
  return ::chmod(host.c_str(), executable) == 0 ? 1 : 0;
}

}  // namespace dos
