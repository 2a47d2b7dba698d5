// Chunk files laid out by hand: a header with the given fields, through the
// format's own encoding, then the data.
#pragma once

#include <string>

#include "format/ChunkHeader.h"

namespace qvtest {

struct ChunkSpec {
  std::string sourcePath;
  WORD disk = 1;
  WORD nextDisk = kEndMark;
  std::string nextPath;
  WORD setId = 513;
  DWORD fileSize = 0;
  WORD fileCount = 1;
  WORD fileIndex = 0;
  std::string data;
};

inline std::string ChunkFileBytes(const ChunkSpec& c) {
  ChunkHeader h;
  SetChunkHeaderTexts(&h, c.sourcePath.c_str(), c.nextPath.c_str());
  h.diskNumber = c.disk;
  h.nextDiskNumber = c.nextDisk;
  h.setId = c.setId;
  h.fileSize = c.fileSize;
  h.fileCount = c.fileCount;
  h.fileIndex = c.fileIndex;
  BYTE raw[kChunkHeaderSize];
  EncodeChunkHeader(h, raw);
  return std::string(reinterpret_cast<const char*>(raw), kChunkHeaderSize) + c.data;
}

// A set of one file on one disk: its start file, holding all of `data`.
inline ChunkSpec WholeSetChunk(const std::string& sourcePath, const std::string& data) {
  ChunkSpec c;
  c.sourcePath = sourcePath;
  c.nextPath = "A:\\QV_00001.ZKV";
  c.setId = 7;
  c.fileSize = static_cast<DWORD>(data.size());
  c.data = data;
  return c;
}

}  // namespace qvtest
