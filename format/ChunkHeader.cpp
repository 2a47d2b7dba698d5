/*
 * Translates a chunk header between its struct in memory and its 308 bytes on disk, one field at a
 * time, so that neither struct padding nor the host's byte order reaches the file. Encoding and
 * reading share the same offsets and must change together. A header to be written gets its texts
 * from SetChunkHeaderTexts and its numbers from the caller before it is encoded. Reading judges
 * the length alone; the format tag is a separate test, IsChunkFileStart.
 */
#include "format/ChunkHeader.h"

#include <cstdio>
#include <cstring>

namespace {

// Low byte first: 0x1234 is stored as 34 12.
void PutU16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

void PutU32(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}

WORD GetU16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a signed
// int when shifted by 24.
DWORD GetU32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// Copies text up to its NUL, at most `width` bytes, and zeroes the rest.
void PutText(BYTE* p, std::size_t width, const char* text) {
  // A text that fills its field is stored without a NUL.
  std::size_t n = strnlen(text, width);
  std::memcpy(p, text, n);
  std::memset(p + n, 0, width - n);
}

// Reads text up to its first NUL and never past `width`; `out` has width + 1.
void GetText(const BYTE* p, std::size_t width, char* out) {
  std::size_t n = strnlen(reinterpret_cast<const char*>(p), width);
  std::memcpy(out, p, n);
  // At least one byte is left to zero, even when n equals width, so the result ends with a NUL.
  std::memset(out + n, 0, width + 1 - n);
}

}  // namespace

void EncodeChunkHeader(const ChunkHeader& h, BYTE out[kChunkHeaderSize]) {
  PutText(out + kMagicOffset, kMagicBytes, h.magic);
  PutText(out + kSourcePathOffset, kSourcePathBytes, h.sourcePath);
  PutU16(out + kDiskNumberOffset, h.diskNumber);
  PutU16(out + kNextDiskNumberOffset, h.nextDiskNumber);
  PutText(out + kNextChunkPathOffset, kNextChunkPathBytes, h.nextChunkPath);
  // Whatever h.reserved holds is dropped here, so reserved bytes that were read do not survive a
  // rewrite.
  std::memset(out + kReservedOffset, 0, kReservedBytes);
  PutU16(out + kSetIdOffset, h.setId);
  PutU32(out + kFileSizeOffset, h.fileSize);
  PutU16(out + kFileCountOffset, h.fileCount);
  PutU16(out + kFileIndexOffset, h.fileIndex);
}

HeaderRead ReadChunkHeader(const BYTE* in, std::size_t length, ChunkHeader* h) {
  if (length < kChunkHeaderSize) return HeaderRead::Short;
  GetText(in + kMagicOffset, kMagicBytes, h->magic);
  GetText(in + kSourcePathOffset, kSourcePathBytes, h->sourcePath);
  h->diskNumber = GetU16(in + kDiskNumberOffset);
  h->nextDiskNumber = GetU16(in + kNextDiskNumberOffset);
  GetText(in + kNextChunkPathOffset, kNextChunkPathBytes, h->nextChunkPath);
  std::memcpy(h->reserved, in + kReservedOffset, kReservedBytes);
  h->setId = GetU16(in + kSetIdOffset);
  h->fileSize = GetU32(in + kFileSizeOffset);
  h->fileCount = GetU16(in + kFileCountOffset);
  h->fileIndex = GetU16(in + kFileIndexOffset);
  return HeaderRead::Whole;
}

void SetChunkHeaderTexts(ChunkHeader* h, const char* sourcePath, const char* nextChunkPath) {
  // Through the on-disk form, which cuts and zero-fills, so that the texts
  // may come from the header itself.
  BYTE source[kSourcePathBytes];
  BYTE next[kNextChunkPathBytes];
  // Both texts are taken before any field of h changes.
  PutText(source, kSourcePathBytes, sourcePath);
  PutText(next, kNextChunkPathBytes, nextChunkPath);
  std::memset(h->magic, 0, sizeof h->magic);
  // Six tag bytes go into a zeroed field, so the seventh byte on disk is 0.
  std::memcpy(h->magic, kFormatTag, kFormatTagBytes);
  GetText(source, kSourcePathBytes, h->sourcePath);
  GetText(next, kNextChunkPathBytes, h->nextChunkPath);
}

bool IsChunkFileStart(const BYTE* bytes, std::size_t length) {
  // The length is tested first, so memcmp never reads past a short input.
  return length >= kFormatTagBytes && std::memcmp(bytes, kFormatTag, kFormatTagBytes) == 0;
}

void MakeChunkName(char driveLetter, WORD sequence, char path[kChunkPathBytes]) {
  if (driveLetter >= 'a' && driveLetter <= 'z') driveLetter = static_cast<char>(driveLetter - 0x20);
  // A WORD has at most five digits, so 7 gives QV_00007 and 65535 still fits the buffer.
  if (sequence == 0)
    std::snprintf(path, kChunkPathBytes, "%c:\\QV_START.ZKV", driveLetter);
  else
    std::snprintf(path, kChunkPathBytes, "%c:\\QV_%05u.ZKV", driveLetter,
                  static_cast<unsigned>(sequence));
}
