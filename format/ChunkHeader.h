// Chunk files: a 308-byte header at offset 0, then the chunk's data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types/Types.h"

// Field widths and offsets of the header, which has no gaps: each field
// starts where the one before it ends, so the size check covers every offset.
constexpr std::size_t kU16Bytes = 2, kU32Bytes = 4;
constexpr std::size_t kMagicBytes = 7;
constexpr std::size_t kSourcePathBytes = 255;
constexpr std::size_t kNextChunkPathBytes = 20;
constexpr std::size_t kReservedBytes = 12;
constexpr std::size_t kMagicOffset = 0;
constexpr std::size_t kSourcePathOffset = kMagicOffset + kMagicBytes;
constexpr std::size_t kDiskNumberOffset = kSourcePathOffset + kSourcePathBytes;
constexpr std::size_t kNextDiskNumberOffset = kDiskNumberOffset + kU16Bytes;
constexpr std::size_t kNextChunkPathOffset = kNextDiskNumberOffset + kU16Bytes;
constexpr std::size_t kReservedOffset = kNextChunkPathOffset + kNextChunkPathBytes;
constexpr std::size_t kSetIdOffset = kReservedOffset + kReservedBytes;
constexpr std::size_t kFileSizeOffset = kSetIdOffset + kU16Bytes;
constexpr std::size_t kFileCountOffset = kFileSizeOffset + kU32Bytes;
constexpr std::size_t kFileIndexOffset = kFileCountOffset + kU16Bytes;
constexpr std::size_t kChunkHeaderSize = kFileIndexOffset + kU16Bytes;
static_assert(kChunkHeaderSize == 308);

constexpr char kFormatTag[] = "QV1.01";  // the first six bytes of every chunk file
constexpr std::size_t kFormatTagBytes = 6;
constexpr WORD kEndMark = 0xFFFF;  // nextDiskNumber of a set's last chunk
// The set identifier no set draws: a split's placeholder header carries it
// until the chunk is finished, and a restore holds it until the start file
// gives the set's own.
constexpr WORD kNoSetId = 0xFFFF;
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

// What a read of a header found: all 308 bytes, or fewer (no header).
enum class HeaderRead { Whole, Short };

// Reads a header from the first 308 of `length` bytes. Each text field is
// read up to its first NUL and never past its width. Short when fewer than
// 308 bytes are given: *header is then left as it was.
HeaderRead ReadChunkHeader(const BYTE* bytes, std::size_t length, ChunkHeader* header);

// Fills the text fields of a header to be written: magic takes the format
// tag, sourcePath and nextChunkPath the given texts, and every byte behind
// each NUL is zero. A text longer than its field's width on disk is cut at
// that width. The texts may be the header's own fields.
void SetChunkHeaderTexts(ChunkHeader* header, const char* sourcePath, const char* nextChunkPath);

// Full path of chunk `sequence` on `driveLetter`: A:\QV_START.ZKV for 0,
// A:\QV_00001.ZKV onwards; always 15 characters and the NUL.
constexpr std::size_t kChunkPathBytes = 16;
void MakeChunkName(char driveLetter, WORD sequence, char path[kChunkPathBytes]);

// True when the first six of `length` bytes are the format tag.
bool IsChunkFileStart(const BYTE* bytes, std::size_t length);
