// Preloaded into `split -b` by the benchmark: every regular file the tool
// wrote is committed, with its folder, when the tool closes it, so each
// piece reaches the medium before the next is written, as the split engine
// commits each disk before it asks for the next. It costs the tool no
// process per piece, as the engine pays none. A commit that fails fails the
// close, and so the tool.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int RealClose(int fd) {
  static int (*const real)(int) = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "close"));
  return real(fd);
}

int CommitFolderOf(int fd) {
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return -1;
  path[n] = '\0';
  char* slash = std::strrchr(path, '/');
  if (!slash) return -1;
  *(slash == path ? slash + 1 : slash) = '\0';
  int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  int result = ::fsync(folder);
  RealClose(folder);
  return result;
}

}  // namespace

extern "C" int close(int fd) {
  struct ::stat st;
  int flags = fd > 2 ? ::fcntl(fd, F_GETFL) : -1;
  if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && ::fstat(fd, &st) == 0 &&
      S_ISREG(st.st_mode) && (::fsync(fd) != 0 || CommitFolderOf(fd) != 0)) {
    int error = errno;
    RealClose(fd);
    errno = error;
    return -1;
  }
  return RealClose(fd);
}
