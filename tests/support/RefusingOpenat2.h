// A disk hook that refuses openat2(2), as a seccomp filter that does not
// know the call does, so that the services walk every path a component at
// a time; the rest passes on. Laid over the seam by the test that holds it.
#pragma once

#include <cerrno>

#include "platform/disk/DiskHook.h"

class RefusingOpenat2 : public DiskHook {
 public:
  int calls = 0;  // the opens refused
  int OpenBeneath(int, const char*, int, unsigned) override {
    ++calls;
    errno = ENOSYS;
    return -1;
  }
};
