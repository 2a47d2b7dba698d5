// The fault fuzz targets' input, taken apart, and the chunk header, read and
// written apart from the program.
#include "fuzz/FaultFuzzer.h"

namespace faultfuzz {

// A size class and value: sizes of every kind that matters to the chunking,
// empty files and whole blocks among them. Most are small, so that an input
// stays cheap; two classes of sixteen reach a few hundred kilobytes.
std::uint32_t SizeOf(std::uint8_t cls, WORD value) {
  const std::uint32_t few = value % 8u;    // up to 7 blocks
  const std::uint32_t many = value % 80u;  // up to 79 blocks
  switch (cls % 16) {
    case 0:
    case 1:
      // Any multiple of 97, 0 included, gives an empty file; the largest size here is 96.
      return value % 97u;
    case 2:
    case 3:
      return few * 4096u;
    case 4:
      // With no blocks the unsigned subtraction would wrap to 4294967295, so 0 gives 4095
      // directly, the same size that 1 gives.
      return few == 0 ? 4095u : few * 4096u - 1;
    case 5:
      return few * 4096u + 1;
    case 6:
      // Together with its header such a file fills whole blocks: value 2 gives 8192 + 3788 = 11980
      // data bytes, and the 308 of the header make it 12288, three blocks.
      return few * 4096u + (4096u - static_cast<std::uint32_t>(kHeaderBytes));
    case 7:
    case 8:
    case 9:
    case 10:
      return value % 20000u;
    case 11:
    case 12:
      return value % 40000u;
    case 13:
      return value;
    case 14:
      return many * 4096u;
    default:
      return static_cast<std::uint32_t>(value) * 5u;
  }
}

WORD ReadU16(const std::uint8_t* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// Takes input of any length: what is lacking reads as zero, so no bytes at all give one empty file
// and no faults. Encode writes in the order read here, and the two must change together.
Input Parse(const std::uint8_t* data, std::size_t size) {
  Input in;
  std::size_t at = 0;
  auto byte = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  in.options = byte();
  in.capacity = byte();
  in.variation = byte();
  in.seed = byte();
  // The three bits hold 0 to 7, so 4 gives five files and 5 wraps round to one.
  int files = (in.options & kOptFiles) % kMaxFiles + 1;
  for (int i = 0; i < files; ++i) {
    std::uint8_t cls = byte();
    WORD value = 0;
    if (size - std::min(at, size) >= 2) {
      value = ReadU16(data + at);
      at += 2;
    } else {
      // A single byte left over is dropped, and with the input used up no faults follow.
      at = size;
    }
    in.sizeCodes.push_back({cls, value});
    in.sizes.push_back(SizeOf(cls, value));
  }
  // Only whole records of four bytes count; a shorter tail, and whatever follows the sixth fault,
  // is ignored.
  while (size - std::min(at, size) >= 4 && in.faults.size() < kMaxFaults) {
    Fault f;
    // The remainder makes every byte a valid kind, but the targets have different numbers of
    // kinds: byte 20 is kSfCommitFails (20 % 17 = 3) in a split and kRfCancel (20 % 11 = 9) in a
    // restore.
    f.kind =
        static_cast<std::uint8_t>(data[at] % (kSplitMode ? static_cast<int>(kSplitFaultKinds)
                                                         : static_cast<int>(kRestoreFaultKinds)));
    f.arg = data[at + 1];
    f.number = ReadU16(data + at + 2);
    at += 4;
    in.faults.push_back(f);
  }
  return in;
}

// Writes the size codes and not `sizes`, from which class and value cannot be told. Parse gives
// the same job back only if the file count in the options matches the number of codes.
std::string Encode(const Input& in) {
  std::string out;
  out.push_back(static_cast<char>(in.options));
  out.push_back(static_cast<char>(in.capacity));
  out.push_back(static_cast<char>(in.variation));
  out.push_back(static_cast<char>(in.seed));
  for (const auto& [cls, value] : in.sizeCodes) {
    out.push_back(static_cast<char>(cls));
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
  }
  for (const Fault& f : in.faults) {
    out.push_back(static_cast<char>(f.kind));
    out.push_back(static_cast<char>(f.arg));
    out.push_back(static_cast<char>(f.number & 0xFF));
    out.push_back(static_cast<char>(f.number >> 8));
  }
  return out;
}

// Contents of file `index` of a job drawn from `seed`: different for every
// file, so that a chunk of the wrong file shows.
std::string Contents(std::uint32_t size, std::uint8_t seed, int index) {
  std::string bytes(size, '\0');
  // The factor differs for every seed and index while the index stays below 8. It is never 0, and
  // neither is the product: a zero state would stay zero through the shifts below.
  std::uint64_t x = 0x9E3779B97F4A7C15ull *
                    (static_cast<std::uint64_t>(seed) * 8 + static_cast<std::uint64_t>(index) + 1);
  std::size_t at = 0;
  while (at < size) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::size_t n = std::min<std::size_t>(8, size - at);
    std::memcpy(&bytes[at], &x, n);
    at += n;
  }
  return bytes;
}

std::string TextAt(const std::string& bytes, std::size_t offset, std::size_t width) {
  std::string text = bytes.substr(offset, width);
  std::size_t nul = text.find('\0');
  return nul == std::string::npos ? text : text.substr(0, nul);
}

WORD U16At(const std::string& b, std::size_t at) {
  // Without the casts a byte from 0x80 up could be sign-extended and set the high bits of the
  // result.
  return static_cast<WORD>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1])
                                                                  << 8);
}

// Needs at least kHeaderBytes bytes, since U16At does not check its offset. Bytes 286 to 297 are
// not read here, and WriteHeader leaves them zero.
Header ReadHeader(const std::string& bytes) {
  Header h;
  h.magic = TextAt(bytes, 0, 7);
  h.sourcePath = TextAt(bytes, 7, 255);
  h.diskNumber = U16At(bytes, 262);
  h.nextDiskNumber = U16At(bytes, 264);
  h.nextChunkPath = TextAt(bytes, 266, 20);
  h.setId = U16At(bytes, 298);
  // The low half comes first: 300000 is stored as 0x93E0 and then 0x0004.
  h.fileSize = U16At(bytes, 300) | static_cast<std::uint32_t>(U16At(bytes, 302)) << 16;
  h.fileCount = U16At(bytes, 304);
  h.fileIndex = U16At(bytes, 306);
  return h;
}

void PutText(std::string* b, std::size_t at, const std::string& text) {
  b->replace(at, text.size(), text);
}

void PutU16At(std::string* b, std::size_t at, WORD v) {
  (*b)[at] = static_cast<char>(v & 0xFF);
  (*b)[at + 1] = static_cast<char>(v >> 8);
}

std::string WriteHeader(const Header& h) {
  std::string b(kHeaderBytes, '\0');
  PutText(&b, 0, h.magic);
  // Cut to one byte less than the field, so that the zero fill leaves a NUL for TextAt to stop at;
  // the chunk path below is cut likewise.
  PutText(&b, 7, h.sourcePath.substr(0, 254));
  PutU16At(&b, 262, h.diskNumber);
  PutU16At(&b, 264, h.nextDiskNumber);
  PutText(&b, 266, h.nextChunkPath.substr(0, 19));
  PutU16At(&b, 298, h.setId);
  PutU16At(&b, 300, static_cast<WORD>(h.fileSize & 0xFFFF));
  PutU16At(&b, 302, static_cast<WORD>(h.fileSize >> 16));
  PutU16At(&b, 304, h.fileCount);
  PutU16At(&b, 306, h.fileIndex);
  return b;
}

std::string ChunkName(unsigned sequence) {
  char name[32];
  if (sequence == 0)
    std::snprintf(name, sizeof name, "QV_START.ZKV");
  else
    std::snprintf(name, sizeof name, "QV_%05u.ZKV", sequence);
  return name;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return text;
}

}  // namespace faultfuzz
