// The chain check, and the predicates on recorded paths it is made of.
#include "restore/ChainCheck.h"

#include <cstring>
#include <string>

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// One path component that the file services take as a plain name: not empty,
// not "." or "..", without "/" (a host separator) and control characters.
bool IsPlainComponent(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || IsControl(c)) return false;
  return true;
}

}  // namespace

std::string DestinationName(const char* sourcePath) {
  const char* slash = std::strrchr(sourcePath, '\\');
  if (slash == nullptr || !IsPlainComponent(slash + 1)) return std::string();
  return std::string(slash);
}

bool IsFullDrivePath(const char* path) {
  char letter = path[0];
  bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  if (!isLetter || path[1] != ':' || path[2] != '\\') return false;
  std::string rest(path + 3);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = rest.find('\\', start);
    if (!IsPlainComponent(rest.substr(start, end == std::string::npos ? end : end - start)))
      return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string ChunkKey(const std::string& path) {
  std::string key = path;
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return key;
}

std::string NextChunkPath(const ChunkHeader& header, char driveLetter) {
  std::string next = header.nextChunkPath;
  next[0] = driveLetter;
  return next;
}

ChainCheck CheckHeader(const ChunkHeader& header, char driveLetter,
                       const std::set<std::string>& chunksRead) {
  if (DestinationName(header.sourcePath).empty()) return ChainCheck::BadName;
  if (header.nextDiskNumber == kEndMark) return ChainCheck::Sound;
  if (!IsFullDrivePath(header.nextChunkPath)) return ChainCheck::BadNextPath;
  if (chunksRead.count(ChunkKey(NextChunkPath(header, driveLetter))) != 0)
    return ChainCheck::RepeatedChunk;
  return ChainCheck::Sound;
}

bool FileIsWhole(DWORD fileSize, std::uint64_t bytesWritten) {
  if (fileSize == 0xFFFFFFFFu) return bytesWritten >= 0xFFFFFFFFu;
  return bytesWritten == fileSize;
}
