// The park of descriptors of files the program read and closed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

struct HeldRoot;  // platform/disk/Roots.h

// Descriptors of files the program read and closed, kept for the next open
// of the same file (a split's source, opened again for every chunk): a
// fresh open costs its calls, and on FAT through FUSE a read far into a
// freshly opened file walks its cluster chain from the start. Only on
// drives the user does not take media out of, and only for one run.
struct Parked {
  int fd = -1;
  int drive = -1;
  std::uint64_t medium = 0;
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t size = 0;
  int flags = 0;
  HeldRoot* root = nullptr;
};
// Keeps the descriptor of a file just closed, and holds its root, while the
// park has room: true, and the descriptor is the park's; false, and the
// caller closes it.
bool Park(const Parked& parked);

// Whether any descriptor is parked.
bool HaveParkedFiles();

// Closes the parked descriptors of the file `device` and `inode` name.
void LetGoOfParked(dev_t device, ino_t inode);

// The parked descriptor of the file `st` describes on `drive`'s medium
// `medium`, opened with `flags`, taken out of the park; -1 for none.
int TakeParked(int drive, std::uint64_t medium, const struct ::stat& st, int flags);

// Closes the descriptors of read files kept for their next open: at a
// run's end.
void LetGoOfParkedFiles();
