#include "platform/disk/Paths.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool HasControlCharacter(const std::string& name) {
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// DOS names compare without regard to ASCII case; other bytes must be equal.
bool SameNameIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 0x20);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 0x20);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Splits an absolute host path into components, "." dropped and ".." taken
// back one; 0 for a relative path.
int SplitHostPath(const std::string& path, std::vector<std::string>* parts) {
  parts->clear();
  if (path.empty() || path[0] != '/') return 0;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts->empty()) parts->pop_back();
    } else if (!part.empty() && part != ".") {
      parts->push_back(part);
    }
    start = end + 1;
  }
  return 1;
}

bool Inside(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

}  // namespace

int FindInAnyCase(const std::string& folder, const std::string& name, std::string* found) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  int ok = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    if (SameNameIgnoringCase(entry->d_name, name.c_str()) && (!ok || *found > entry->d_name)) {
      *found = entry->d_name;
      ok = 1;
    }
  }
  ::closedir(dir);
  return ok;
}

namespace {

// A drive's root as realpath gives it, worked out once per medium: the
// medium's mounting does not move, and realpath reads every component's
// link. A drive whose medium is unknown (0) is looked at every time.
int RealRoot(const DriveSlot& slot, char* realRoot) {
  static std::string lastRoot, lastReal;
  static std::uint64_t lastMedium = 0;
  if (slot.medium != 0 && slot.medium == lastMedium && slot.root == lastRoot) {
    std::memcpy(realRoot, lastReal.c_str(), lastReal.size() + 1);
    return 1;
  }
  if (!::realpath(slot.root.c_str(), realRoot)) return 0;
  lastRoot = slot.root;
  lastReal = realRoot;
  lastMedium = slot.medium;
  return 1;
}

// Whether a drive's root is a folder that is there, looked at once per
// medium like its real path.
int RootThere(const DriveSlot& slot) {
  static std::string lastRoot;
  static std::uint64_t lastMedium = 0;
  if (slot.medium != 0 && slot.medium == lastMedium && slot.root == lastRoot) return 1;
  struct ::stat st;
  if (::stat(slot.root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  lastRoot = slot.root;
  lastMedium = slot.medium;
  return 1;
}

}  // namespace

int ResolveDosPath(const char* dosPath, ResolvedPath* resolved, bool exactLast, bool unseenLast) {
  if (!dosPath) return 0;
  char letter = dosPath[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 0x20);
  if (letter < 'A' || letter > 'Z' || dosPath[1] != ':') return 0;
  int drive = letter - 'A';
  DriveSlot slot;
  if (!ResolveDrive(drive, &slot) || slot.root.empty()) return 0;

  std::vector<std::string> parts;
  const char* p = dosPath + 2;
  while (*p) {
    const char* end = std::strchr(p, '\\');
    std::size_t length = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    std::string part(p, length);
    p += length;
    if (*p == '\\') ++p;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return 0;  // above the drive's root
      parts.pop_back();
      continue;
    }
    if (part.find('/') != std::string::npos || HasControlCharacter(part)) return 0;
    parts.push_back(part);
  }

  std::string host = slot.root;
  std::string existing = host;  // the deepest part of the path that is there
  bool present = true;
  // Every part found so far was seen by lstat and is no link.
  bool linkFree = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string candidate = Join(host, part);
    const bool last = i + 1 == parts.size();
    if (present && !(unseenLast && last)) {
      struct ::stat st;
      if (::lstat(candidate.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) linkFree = false;
        host = existing = candidate;
        continue;
      }
      std::string other;
      if (errno == ENOENT && !(exactLast && last) && FindInAnyCase(host, part, &other)) {
        linkFree = false;  // not looked at: it may be a link
        host = existing = Join(host, other);
        continue;
      }
      present = false;
    }
    host = candidate;
  }

  // Parts below the root that are no links keep the path inside the root
  // whatever the root resolves to (and so does a path of which nothing below
  // the root is there yet); only otherwise do the real paths need comparing,
  // the root's once per medium. Paths are resolved at every chunk, and
  // realpath reads every component's link.
  if (slot.root != "/" && !linkFree) {
    char realRoot[PATH_MAX], realExisting[PATH_MAX];
    if (!RealRoot(slot, realRoot)) return 0;
    // A dangling link fails here too: opening it could create its target.
    if (!::realpath(existing.c_str(), realExisting)) return 0;
    if (!Inside(realExisting, realRoot)) return 0;
  } else if (existing == slot.root && !RootThere(slot)) {
    return 0;  // the first part's lstat shows the root there otherwise
  }

  resolved->drive = drive;
  resolved->slot = slot;
  resolved->host = host;
  resolved->depth = static_cast<int>(parts.size());
  return 1;
}

int DosToHostPath(const char* dosPath, std::string* hostPath) {
  ResolvedPath resolved;
  if (!ResolveDosPath(dosPath, &resolved)) return 0;
  *hostPath = resolved.host;
  return 1;
}

int HostToDosPath(const char* hostPath, std::string* dosPath) {
  if (!hostPath) return 0;
  std::vector<std::string> parts;
  if (!SplitHostPath(hostPath, &parts)) return 0;
  for (const std::string& part : parts)
    if (part.find('\\') != std::string::npos || HasControlCharacter(part)) return 0;

  DriveTable table;
  CurrentDriveTable(&table);
  int best = -1;
  std::size_t bestDepth = 0;
  for (int i = 0; i < kDriveCount; ++i) {
    const DriveSlot& slot = table.drives[i];
    if (slot.type == DRIVE_NO_ROOT_DIR || slot.root.empty()) continue;
    std::vector<std::string> rootParts;
    if (!SplitHostPath(slot.root, &rootParts) || rootParts.size() > parts.size()) continue;
    if (!std::equal(rootParts.begin(), rootParts.end(), parts.begin())) continue;
    if (best < 0 || rootParts.size() > bestDepth) {
      best = i;
      bestDepth = rootParts.size();
    }
  }
  if (best < 0) return 0;

  std::string dos;
  dos.push_back(static_cast<char>('A' + best));
  dos += ":\\";
  for (std::size_t i = bestDepth; i < parts.size(); ++i) {
    if (i > bestDepth) dos.push_back('\\');
    dos += parts[i];
  }
  *dosPath = dos;
  return 1;
}

bool IsDosFormPath(const std::string& path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         path[2] == '\\';
}
