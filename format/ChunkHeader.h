// Chunk files: a 308-byte header at offset 0, then the chunk's data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Win.h"

// Field widths and offsets of the header, which has no gaps.
constexpr std::size_t kMagicOffset = 0, kMagicBytes = 7;
constexpr std::size_t kSourcePathOffset = 7, kSourcePathBytes = 255;
constexpr std::size_t kDiskNumberOffset = 262;
constexpr std::size_t kNextDiskNumberOffset = 264;
constexpr std::size_t kNextChunkPathOffset = 266, kNextChunkPathBytes = 20;
constexpr std::size_t kReservedOffset = 286, kReservedBytes = 12;
constexpr std::size_t kSetIdOffset = 298;
constexpr std::size_t kFileSizeOffset = 300;
constexpr std::size_t kFileCountOffset = 304;
constexpr std::size_t kFileIndexOffset = 306;
constexpr std::size_t kChunkHeaderSize = kFileIndexOffset + 2;  // 308
static_assert(kChunkHeaderSize == 7 + 255 + 2 + 2 + 20 + 12 + 2 + 4 + 2 + 2);

constexpr char kFormatTag[] = "QV1.01";        // the first six bytes of every chunk file
constexpr std::size_t kFormatTagBytes = 6;
constexpr WORD kEndMark = 0xFFFF;              // nextDiskNumber of a set's last chunk
constexpr DWORD kMinFreeBytes = 4096 + 2 * kChunkHeaderSize;  // 4712: below this a disk is full
static_assert(kMinFreeBytes == 4712);

// The header in memory. Each text field has one byte more than on disk, so
// that a field read to its full width still ends with a NUL.
struct ChunkHeader {
  char magic[kMagicBytes + 1] = {};
  char sourcePath[kSourcePathBytes + 1] = {};
  WORD diskNumber = 0;
  WORD nextDiskNumber = 0;
  char nextChunkPath[kNextChunkPathBytes + 1] = {};
  BYTE reserved[kReservedBytes] = {};
  WORD setId = 0;
  DWORD fileSize = 0;
  WORD fileCount = 0;
  WORD fileIndex = 0;
};

// Writes the header as 308 bytes, little-endian, field by field. Text fields
// are copied up to their NUL and zero-filled behind it; reserved is written as
// zeros.
void EncodeChunkHeader(const ChunkHeader& header, BYTE out[kChunkHeaderSize]);

// Reads a header from 308 bytes. Each text field is read up to its first NUL
// and never past its width.
void DecodeChunkHeader(const BYTE in[kChunkHeaderSize], ChunkHeader* header);

// Full path of chunk `sequence` on `driveLetter`: A:\QV_START.ZKV for 0,
// A:\QV_00001.ZKV onwards; always 15 characters and the NUL.
constexpr std::size_t kChunkPathBytes = 16;
void MakeChunkName(char driveLetter, WORD sequence, char path[kChunkPathBytes]);

// True when the first six of `length` bytes are the format tag.
bool IsChunkFileStart(const BYTE* bytes, std::size_t length);
