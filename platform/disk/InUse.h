// Whether another process holds a file open: the sharing that the exclusive
// open of a drop denies to everybody else.
#pragma once

#include <sys/stat.h>

// 1 when another process holds the file behind `fd` (whose fstat is `st`)
// open, 0 otherwise. A write lease tells at once where one may be had (the
// owner, or CAP_LEASE, on a filesystem that grants them). Otherwise the
// descriptors of the processes this user can see are looked through by the
// inode and mount each one names in /proc, calling into no filesystem, so no
// unresponsive mount can stall the look; the look is also bounded in time.
int OpenedElsewhere(int fd, const struct ::stat& st);

// The look through /proc alone: 1 when a descriptor of the same file (inode,
// on a mount of the same filesystem) other than `fd` shows among the
// processes this user can see. Looks that follow one another within a moment
// (the files of one drop) share one reading of the descriptors.
int OpenInAnotherDescriptor(int fd, const struct ::stat& st);
