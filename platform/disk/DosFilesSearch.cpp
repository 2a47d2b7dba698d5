// DOS directory search on POSIX folders.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/disk/Beneath.h"
#include "platform/disk/Dos.h"
#include "platform/disk/DosStreams.h"
#include "platform/types/DosPatterns.h"

namespace {

struct Entry {
  std::string name;
  BYTE attrib = 0;
  std::uint64_t size = 0;
};

// The search's state: every matching entry, read at the first call, so the
// folder may change while the caller walks it.
struct Search {
  std::vector<Entry> entries;
  std::size_t next = 0;
};

bool Unreachable(const char* name) {
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return true;
  return false;
}

int Describe(int folder, const char* name, Entry* entry) {
  struct ::stat st;
  // A link is no DOS entry: nothing beneath a drive's root follows one.
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  if (S_ISDIR(st.st_mode))
    entry->attrib = dos::_A_SUBDIR;
  else if (S_ISREG(st.st_mode))
    entry->attrib = 0;
  else
    return 0;  // devices, pipes and sockets are no DOS files
  // "." and ".." are plain folder entries, so the way up is always offered.
  bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
  if (!dots && !(st.st_mode & S_IWUSR)) entry->attrib |= dos::_A_RDONLY;
  if (name[0] == '.' && !dots) entry->attrib |= dos::_A_HIDDEN;
  entry->name = name;
  entry->size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  return 1;
}

void Fill(dos::find_t* found, const Entry& entry) {
  found->attrib = entry.attrib;
  found->size = entry.size;
  std::size_t n = std::min(entry.name.size(), sizeof found->name - 1);
  std::memcpy(found->name, entry.name.data(), n);
  found->name[n] = 0;
}

}  // namespace

namespace dos {

unsigned _dos_findfirst(const char* pattern, unsigned attributes, find_t* entry) {
  WriteOutEverything();
  if (!entry) return 1;
  _dos_findclose(entry);
  if (!pattern) return 1;
  const char* slash = std::strrchr(pattern, '\\');
  std::string folderPath, namePattern;
  if (slash) {
    folderPath.assign(pattern, static_cast<std::size_t>(slash - pattern));
    namePattern = slash + 1;
  } else if (pattern[0] && pattern[1] == ':') {
    folderPath.assign(pattern, 2);
    namePattern = pattern + 2;
  } else {
    return 1;
  }
  ResolvedPath resolved;
  RootHold root;
  int at = -1;
  if (namePattern.empty() || !OpenDosFolder(folderPath.c_str(), &root, &at, &resolved)) return 1;
  const int folder = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::close(at);
  if (folder < 0) return 1;
  DIR* dir = ::fdopendir(folder);
  if (!dir) {
    ::close(folder);
    return 1;
  }

  std::vector<Entry> entries;
  auto take = [&](const char* name) {
    Entry e;
    if (Unreachable(name) || !Describe(folder, name, &e)) return;
    // Ordinary and read-only entries always; the rest only when asked for.
    unsigned special = e.attrib & (_A_SUBDIR | _A_HIDDEN | _A_SYSTEM);
    if ((special & ~attributes) != 0 || !MatchesDosPattern(namePattern, name)) return;
    entries.push_back(e);
  };
  if (resolved.depth > 0) {  // a drive's root has no "." and ".."
    take(".");
    take("..");
  }
  std::size_t dots = entries.size();
  while (struct dirent* d = ::readdir(dir))
    if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) take(d->d_name);
  ::closedir(dir);
  // Name order, so that a walk does not depend on how the folder stores entries.
  std::sort(entries.begin() + static_cast<std::ptrdiff_t>(dots), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  if (entries.empty()) return 1;

  auto* search = new Search;
  search->entries = std::move(entries);
  entry->search = search;
  return _dos_findnext(entry);
}

unsigned _dos_findnext(find_t* entry) {
  if (!entry || !entry->search) return 1;
  auto* search = static_cast<Search*>(entry->search);
  if (search->next >= search->entries.size()) {
    _dos_findclose(entry);
    return 1;
  }
  Fill(entry, search->entries[search->next++]);
  return 0;
}

void _dos_findclose(find_t* entry) {
  if (!entry || !entry->search) return;
  delete static_cast<Search*>(entry->search);
  entry->search = nullptr;
}

}  // namespace dos
