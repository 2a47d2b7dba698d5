// The chain check: what a header read from a disk must give before the
// restore follows it, and what a restored file must be when its last chunk
// has ended.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "format/ChunkHeader.h"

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

// Whether a header that belongs to the set can be followed safely (Sound),
// or the check it fails: it must name a destination file inside the chosen
// folder, and, unless it is the last, a next chunk on the reader's drive
// that is not among `chunksRead` (the ChunkKey of every chunk the run has
// accepted, this one included).
ChainCheck CheckHeader(const ChunkHeader& header, char driveLetter,
                       const std::set<std::string>& chunksRead);

// The header's next chunk on the reader's drive: its recorded path with the
// drive letter swapped for `driveLetter`.
std::string NextChunkPath(const ChunkHeader& header, char driveLetter);

// Whether a file whose last chunk has just ended is as long as its headers
// say; a size held at 0xFFFFFFFF stands for that or more.
bool FileIsWhole(DWORD fileSize, std::uint64_t bytesWritten);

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
