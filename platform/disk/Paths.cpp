/*
 * Turns DOS paths into host paths and back, with the drive table giving the roots. ResolveDosPath
 * parses and normalises the text; DosToHostPath takes its components and walks the real folders
 * from a held root descriptor, to find each name's true case and to turn back at links.
 * HostToDosPath goes the other way by comparing names, picking the drive whose root covers most of
 * the path. These three write their result on success alone.
 */
#include "platform/disk/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/disk/Roots.h"

namespace {

bool HasControlCharacter(const std::string& name) {
  // Read as unsigned, bytes from 0x80 up, such as those of UTF-8 names, compare above 0x20 and
  // pass.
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
  // A root of "/" already ends in a slash: with "A" it gives "/A", not "//A".
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

// Walks from slash to slash, so "/a/./b/../c/" gives a and c; the empty pieces from doubled or
// trailing slashes drop out. A ".." at the top stays at the top, where ResolveDosPath fails
// instead.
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

int FindInAnyCase(int folderFd, const std::string& name, std::string* found) {
  // Opened anew rather than duplicated, so the listing starts at the first entry and leaves
  // folderFd's own position alone. It also allows reading where the caller holds an O_PATH
  // descriptor, as DosToHostPath does.
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  // From here the stream owns fd, and closedir closes both.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return 0;
  }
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

bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && !HasControlCharacter(name);
}

int ResolveDosPath(const char* dosPath, ResolvedPath* resolved) {
  if (!dosPath) return 0;
  char letter = dosPath[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 0x20);
  if (letter < 'A' || letter > 'Z' || dosPath[1] != ':') return 0;
  int drive = letter - 'A';
  DriveSlot slot;
  if (!ResolveDrive(drive, &slot) || slot.root.empty()) return 0;

  std::vector<std::string> parts;
  // The backslash after the colon is optional: "A:X" is read from the root like "A:\X".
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
    if (!IsPlainName(part)) return 0;
    parts.push_back(part);
  }

  std::string host = slot.root;
  for (const std::string& part : parts) host = Join(host, part);
  resolved->drive = drive;
  resolved->slot = slot;
  resolved->host = host;
  resolved->depth = static_cast<int>(parts.size());
  resolved->parts = std::move(parts);
  return 1;
}

int DosToHostPath(const char* dosPath, std::string* hostPath) {
  ResolvedPath resolved;
  RootHold root;
  DriveSlot slot;
  if (!ResolveDosPath(dosPath, &resolved) || !root.Hold(resolved.drive, &slot)) return 0;
  // As far as the path is there, each part as found and none a link; the
  // rest as it is written.
  std::string host = slot.root;
  int at = root.fd();
  bool present = true;
  for (const std::string& part : resolved.parts) {
    std::string name = part;
    if (present) {
      struct ::stat st;
      std::string other;
      bool found = ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      // The exact name wins; the folder is listed only when that name is absent, and the entry
      // found is then asked for its own type.
      if (!found && errno == ENOENT && FindInAnyCase(at, name, &other)) {
        name = other;
        found = ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      }
      if (found) {
        if (S_ISLNK(st.st_mode)) {
          if (at != root.fd()) ::close(at);
          return 0;
        }
        // A folder is opened for the next step. A plain file, or a folder that cannot be opened,
        // gives -1, and the components after it are appended as written.
        const int next =
            S_ISDIR(st.st_mode)
                ? ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                : -1;
        // The root's descriptor belongs to the RootHold and is left open; an intermediate folder's
        // is closed once the next was opened from it.
        if (at != root.fd()) ::close(at);
        at = next;
        present = next >= 0;
      } else {
        present = false;
      }
    }
    host = Join(host, name);
  }
  if (present && at != root.fd()) ::close(at);
  *hostPath = host;
  return 1;
}

std::string WithFoldersResolved(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  if (hostPath.empty() || hostPath[0] != '/' || slash == std::string::npos) return hostPath;
  const std::string folder = slash == 0 ? "/" : hostPath.substr(0, slash);
  // realpath looks at every folder on the way: not on a mount that does
  // not answer.
  if (!MountOfPathAnswers(folder)) return hostPath;
  char real[PATH_MAX];
  if (!::realpath(folder.c_str(), real)) return hostPath;
  return Join(real, hostPath.substr(slash + 1));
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
    // The size test also keeps std::equal from reading past the end of parts.
    if (!SplitHostPath(slot.root, &rootParts) || rootParts.size() > parts.size()) continue;
    if (!std::equal(rootParts.begin(), rootParts.end(), parts.begin())) continue;
    // With C: at /srv and D: at /srv/d, the path /srv/d/X matches both and gives D:\X, depth 2
    // beating 1. On equal depth the lower letter stays. A root of "/" has depth 0 and gets in by
    // best < 0.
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
