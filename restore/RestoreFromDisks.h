// The restore engine over the record of a drop, and what a header read from
// a disk must give before the engine follows it.
#pragma once

#include <string>

#include "services/JobRecord.h"

class CWnd;

// Follows the chain of chunk files from the start file the job names first
// and rebuilds every source file in the folder the user picks.
void RestoreFromDisks(JobRecord& job, CWnd* mainWindow);

// Why a run took its source disk for a faulty one before copying on: a chunk
// shorter than its header (or whose header the medium failed to give), a
// source path that names no file inside the chosen folder, a next chunk that
// is not a full path on a drive, a chain back to a chunk already read, a
// chunk that is a file the run writes, a finished file whose length is not
// the one its header gives. Sound: none of them.
enum class ChainCheck {
  Sound,
  ShortHeader,
  BadName,
  BadNextPath,
  RepeatedChunk,
  OwnOutput,
  ShortFile
};

// What the chain checks of the last restore run found: the check that ended
// it, or Sound.
ChainCheck LastChainCheck();

// The part of a recorded source path from its last backslash on, or empty
// when it gives no name that stays inside the destination folder: the last
// component must not be empty, "." or "..", nor hold "/", "\" or a control
// character.
std::string DestinationName(const char* sourcePath);

// Whether `path` is a full path on a drive: letter, colon, backslash and
// plain components joined by single backslashes. A recorded next-chunk path
// must be one, so that swapping in the reader's drive letter keeps the chain
// on that drive's tree.
bool IsFullDrivePath(const char* path);

// The key of a chunk path among those a run has read: DOS names are
// case-insensitive, so one chunk, whatever case its path was written in.
std::string ChunkKey(const std::string& path);
