// The files a split must never overwrite: those it was dropped.
#pragma once

#include <cstddef>

#include "platform/disk/Dos.h"
#include "services/JobRecord.h"

// The identities of the files the job names, in ids[0..kMaxDroppedFiles);
// the count found. A chunk or program copy that would be one of them is
// refused, so a split never empties its own source.
std::size_t DroppedFileIds(const JobRecord& job, dos::FileId* ids);
