// The DOS file services on Win32: a file's status and identity, removal,
// directory searches and the folder held for a run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/disk/Dos.h"
#include "platform/disk/DosExec.h"
#include "platform/disk/Media.h"
#include "platform/disk/Module.h"
#include "platform/types/DosPatterns.h"
#include "platform/win32/WinDiskHook.h"
#include "platform/win32/WinDrives.h"
#include "platform/win32/WinFiles.h"

using namespace windrives;

// ---- status, removal, search -------------------------------------------------

namespace {

// The file is opened without read or write access, just to be asked about. A link counts as not
// found, so stat, exists and file_identity fail on it.
bool InfoOfPath(const char* path, winfs::Info* info, bool* isRoot = nullptr) {
  std::wstring host;
  unsigned drive = 0;
  if (!Resolve(path, &host, &drive, isRoot)) return false;
  int error = 0;
  winfs::Handle h = winfs::Open(host, 0, winfs::kOpenExisting, false, true, nullptr, &error);
  if (!h) return false;
  const bool known = winfs::InfoOf(h, info);
  winfs::Close(h);
  return known && !info->link;
}

// Names that a search leaves out: a backslash would be taken for a separator in a path, and
// control characters are not shown. The limit of 255 bytes also bounds the copy into the entry's
// name.
bool Unreachable(const std::string& name) {
  for (char c : name)
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return name.empty() || name.size() > 255;
}

// The sorted result of one search. The caller's find_t owns it until _dos_findnext runs out or
// _dos_findclose is called.
struct Search {
  std::vector<dos::find_t> entries;
  std::size_t next = 0;
};

// The folder's entries as DOS shows them; "." and ".." below a root.
bool ListDos(const char* folderPath, std::vector<winfs::Entry>* entries, bool* isRoot) {
  std::wstring host;
  unsigned drive = 0;
  if (!Resolve(folderPath, &host, &drive, isRoot)) return false;
  winfs::Info info;
  int error = 0;
  winfs::Handle h = winfs::Open(host, 0, winfs::kOpenExisting, false, true, nullptr, &error);
  if (!h) return false;
  const bool folder = winfs::InfoOf(h, &info) && info.folder && !info.link;
  winfs::Close(h);
  return folder && winfs::ListFolder(host, entries);
}

}  // namespace

namespace dos {

int file_identity(const char* path, FileId* id) {
  winfs::Info info;
  if (!id || !InfoOfPath(path, &info)) return -1;
  *id = FileId{info.serial, info.index};
  return 0;
}

int stat(const char* path, Stat* status) {
  winfs::Info info;
  if (!status || !InfoOfPath(path, &info)) return -1;
  status->size = info.folder ? 0 : info.size;
  status->folder = info.folder;
  status->readOnly = info.readOnly;
  return 0;
}

int exists(const char* path) {
  winfs::Info info;
  return InfoOfPath(path, &info) ? 1 : 0;
}

namespace {

// Removes the entry through a handle of its own: a link goes itself.
int RemoveAt(const std::wstring& host, unsigned drive, bool linksToo) {
  int error = 0;
  winfs::Handle h =
      winfs::Open(host, winfs::kDelete, winfs::kOpenExisting, false, true, nullptr, &error);
  if (!h) return -1;
  winfs::Info info;
  // A link goes only when asked for, and then whatever its attributes; anything else must be a
  // file that is not read-only. When the information can't be read, the entry stays.
  bool keep = !winfs::InfoOf(h, &info) || (info.link && !linksToo) ||
              (!info.link && (info.folder || info.readOnly));
  if (!keep && !winfs::DeleteThrough(h, &error)) keep = true;
  winfs::Close(h);
  if (keep) return -1;
  std::lock_guard<std::mutex> hold(g_lock);
  // Removing a file that was there before gives space back, so the drive no longer counts as full.
  // Files made by this program leave the mark as it is.
  if (!g_made.count({info.serial, info.index}) && drive <= kDrives) g_full[drive] = FullMark{};
  return 0;
}

}  // namespace

int remove(const char* path) {
  std::wstring host;
  unsigned drive = 0;
  bool isRoot = false;
  if (!Resolve(path, &host, &drive, &isRoot) || isRoot) return -1;
  return RemoveAt(host, drive, false);
}

unsigned _dos_findfirst(const char* pattern, unsigned attributes, find_t* entry) {
  if (!entry) return 1;
  // An earlier search on the same entry is freed first, so the entry's search pointer must be null
  // or come from such a search.
  _dos_findclose(entry);
  if (!pattern) return 1;
  const char* slash = std::strrchr(pattern, '\\');
  std::string folder, namePattern;
  if (slash) {
    // The folder keeps its backslash: "C:\DIR\*.TXT" gives "C:\DIR\" and "*.TXT". Without one,
    // "A:*.*" gives "A:" and "*.*".
    folder.assign(pattern, slash + 1);
    namePattern = slash + 1;
  } else if (pattern[0] && pattern[1] == ':') {
    folder.assign(pattern, 2);
    namePattern = pattern + 2;
  } else {
    return 1;
  }
  std::vector<winfs::Entry> listed;
  bool isRoot = false;
  if (!ListDos(folder.c_str(), &listed, &isRoot)) return 1;
  std::vector<find_t> found, dots;
  for (const winfs::Entry& e : listed) {
    const std::string name = winfs::Narrow(e.name);
    const bool dot = name == "." || name == "..";
    if ((dot && isRoot) || Unreachable(name)) continue;
    find_t f;
    f.attrib = e.folder ? _A_SUBDIR : 0;
    if (!dot && e.readOnly) f.attrib |= _A_RDONLY;
    if (!dot && (e.hidden || name[0] == '.')) f.attrib |= _A_HIDDEN;
    // Folders and hidden entries appear only when the caller asks for them, and a hidden folder
    // needs both bits. Read-only files are listed regardless.
    const unsigned special = f.attrib & (_A_SUBDIR | _A_HIDDEN);
    if ((special & ~attributes) != 0 || !MatchesDosPattern(namePattern, name.c_str())) continue;
    f.size = e.folder ? 0 : e.size;
    std::memcpy(f.name, name.c_str(), name.size() + 1);
    (dot ? dots : found).push_back(f);
  }
  // The two dot entries come first and the rest follow in byte order, so the result does not
  // depend on the order the system lists them in.
  std::sort(dots.begin(), dots.end(),
            [](const find_t& a, const find_t& b) { return std::strcmp(a.name, b.name) < 0; });
  std::sort(found.begin(), found.end(),
            [](const find_t& a, const find_t& b) { return std::strcmp(a.name, b.name) < 0; });
  dots.insert(dots.end(), found.begin(), found.end());
  if (dots.empty()) return 1;
  auto* search = new Search;
  search->entries = std::move(dots);
  entry->search = search;
  // The first entry is delivered the same way as the later ones.
  return _dos_findnext(entry);
}

unsigned _dos_findnext(find_t* entry) {
  if (!entry || !entry->search) return 1;
  auto* search = static_cast<Search*>(entry->search);
  if (search->next >= search->entries.size()) {
    // Running out frees the search, and the null pointer makes a later _dos_findclose or
    // _dos_findnext harmless.
    delete search;
    entry->search = nullptr;
    return 1;
  }
  const find_t& f = search->entries[search->next++];
  entry->attrib = f.attrib;
  entry->size = f.size;
  std::memcpy(entry->name, f.name, sizeof entry->name);
  return 0;
}

void _dos_findclose(find_t* entry) {
  if (!entry || !entry->search) return;
  delete static_cast<Search*>(entry->search);
  entry->search = nullptr;
}

// Finds how a name is really spelled in its folder. The exact spelling wins; failing that, the
// first entry differing only in ASCII case is taken, so "readme.txt" can find "README.TXT".
int find_entry(const char* path, char* name, std::size_t size) {
  if (!path || !name || size == 0) return 0;
  const char* slash = std::strrchr(path, '\\');
  if (!slash || !slash[1]) return 0;
  const std::string folder(path, slash + 1);
  const std::string wanted = slash + 1;
  std::vector<winfs::Entry> listed;
  bool isRoot = false;
  if (!ListDos(folder.c_str(), &listed, &isRoot)) return 0;
  std::string same, other;
  for (const winfs::Entry& e : listed) {
    const std::string n = winfs::Narrow(e.name);
    if (n == wanted) same = n;
    // The matcher serves here only to compare without case, so a wanted name with wildcards is
    // kept out.
    if (other.empty() && n.size() == wanted.size() && MatchesDosPattern(wanted, n.c_str()) &&
        wanted.find_first_of("*?") == std::string::npos)
      other = n;
  }
  const std::string& chosen = same.empty() ? other : same;
  // A name that does not fit with its terminator is reported as not found, never cut short.
  if (chosen.empty() || chosen.size() + 1 > size) return 0;
  std::memcpy(name, chosen.c_str(), chosen.size() + 1);
  return 1;
}

int remove_entry(const char* path) {
  char name[256];
  if (!find_entry(path, name, sizeof name)) return -1;
  const char* slash = std::strrchr(path, '\\');
  // The path is rebuilt with the spelling found, so the removal names the entry as the folder
  // lists it. Unlike remove, this also takes a link.
  const std::string exact = std::string(path, static_cast<std::size_t>(slash + 1 - path)) + name;
  std::wstring host;
  unsigned drive = 0;
  if (!Resolve(exact.c_str(), &host, &drive)) return -1;
  return RemoveAt(host, drive, true);
}

namespace {

winfs::Handle g_heldFolder = nullptr;

}  // namespace

// The folder is held so that nobody renames or removes it while the run
// reaches its files by name.
int hold_folder(const char* path) {
  // One folder is held at a time; the previous one is released even when the new one then can't be
  // held.
  let_go_of_folders();
  std::wstring host;
  unsigned drive = 0;
  if (!Resolve(path, &host, &drive)) return 0;
  int error = 0;
  winfs::Handle h = winfs::HoldFolder(host, &error);
  winfs::Info info;
  if (!h || !winfs::InfoOf(h, &info) || !info.folder || info.link) {
    winfs::Close(h);
    return 0;
  }
  g_heldFolder = h;
  return 1;
}

void let_go_of_folders() {
  winfs::Close(g_heldFolder);
  // Forgetting the handle keeps the next call from closing it twice.
  g_heldFolder = nullptr;
}

// The system starts a file by its name's extension.
int make_executable(const char* path) {
  winfs::Info info;
  // Nothing is changed on the file; this only confirms that it exists and is not a folder.
  return InfoOfPath(path, &info) && !info.folder ? 1 : 0;
}

}  // namespace dos
