// The record of one drop as the engines and the services see it: the dropped
// paths, their sizes and the free space last probed.
#pragma once

#include <cstddef>

#include "platform/types/Types.h"

constexpr WORD kMaxDroppedFiles = 20;
constexpr std::size_t kMaxPathBytes = 255;

struct JobRecord {
  DWORD free = 0;
  WORD count = 0;
  char paths[kMaxDroppedFiles][kMaxPathBytes] = {};
  DWORD sizes[kMaxDroppedFiles] = {};
};

// Sets job.free to the free bytes of the drive (letters in either case), held
// at 0xFFFFFFFF; 1 on success, 0 with free at 0 when the drive cannot be
// queried.
int ProbeFreeSpace(JobRecord& job, char driveLetter);

// The drive number of a letter in either case, as the disk services count
// drives: 1 for A.
unsigned DriveNumber(char driveLetter);
