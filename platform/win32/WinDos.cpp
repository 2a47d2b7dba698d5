// The DOS file services on Win32: drive letters, paths, streams, commits,
// searches and free space, through the calls of WinFiles.h.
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
#include "platform/win32/WinDiskHook.h"
#include "platform/win32/WinDrives.h"
#include "platform/win32/WinFiles.h"

// ---- the seam --------------------------------------------------------------

namespace {

WinDiskHook g_systemDisk;
WinDiskHook* g_topDisk = &g_systemDisk;

}  // namespace

WinDiskHook::~WinDiskHook() {
  if (g_topDisk == this) g_topDisk = m_below ? m_below : &g_systemDisk;
}

bool WinDiskHook::ReadAt(winfs::Handle handle, std::uint64_t offset, void* buffer, std::size_t size,
                         std::size_t* done, int* error) {
  if (m_below) return m_below->ReadAt(handle, offset, buffer, size, done, error);
  return winfs::ReadAt(handle, offset, buffer, size, done, error);
}

bool WinDiskHook::WriteAt(winfs::Handle handle, std::uint64_t offset, const void* buffer,
                          std::size_t size, std::size_t* done, int* error) {
  if (m_below) return m_below->WriteAt(handle, offset, buffer, size, done, error);
  return winfs::WriteAt(handle, offset, buffer, size, done, error);
}

bool WinDiskHook::Flush(winfs::Handle handle, int* error) {
  if (m_below) return m_below->Flush(handle, error);
  return winfs::Flush(handle, error);
}

WinDiskHook& WinDisk() { return *g_topDisk; }

void SetWinDiskHook(WinDiskHook* hook) {
  if (!hook) hook = &g_systemDisk;
  for (WinDiskHook* h = g_topDisk; h; h = h->m_below)
    if (h == hook) {
      g_topDisk = hook;
      return;
    }
  hook->m_below = g_topDisk;
  g_topDisk = hook;
}

// ---- drives ----------------------------------------------------------------

namespace {

constexpr int kDrives = 26;

struct Slot {
  UINT type = DRIVE_NO_ROOT_DIR;
  std::wstring root;  // ends in a backslash; empty: no medium
};

struct Override {
  bool set = false;
  Slot slot;
};

std::mutex g_lock;  // the tables below; the copy may pump while it runs
Override g_override[kDrives];
bool g_overrideRead = false;
std::string g_moduleOverride;
bool g_haveModuleOverride = false;

std::wstring WithBackslash(std::wstring root) {
  if (!root.empty() && root.back() != L'\\') root += L'\\';
  return root;
}

bool ParseOverride(const char* entries, Override (&table)[kDrives]) {
  bool allWell = true;
  const std::string text = entries ? entries : "";
  std::size_t at = 0;
  while (at <= text.size() && !text.empty()) {
    std::size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(at, end - at);
    at = end + 1;
    if (entry.empty()) {
      if (end == text.size()) break;
      continue;
    }
    const std::size_t colon = entry.find(':');
    char letter = entry[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    const std::string type = colon == std::string::npos ? "" : entry.substr(2, colon - 2);
    UINT kind = type == "removable" ? DRIVE_REMOVABLE
                : type == "fixed"   ? DRIVE_FIXED
                : type == "remote"  ? DRIVE_REMOTE
                                    : DRIVE_UNKNOWN;
    const std::string folder = colon == std::string::npos ? "" : entry.substr(colon + 1);
    if (entry.size() < 2 || letter < 'A' || letter > 'Z' || entry[1] != '=' || kind == 0 ||
        folder.find('@') != std::string::npos || (folder.empty() && kind != DRIVE_REMOVABLE)) {
      std::fprintf(stderr, "QUORVANE_DRIVES: ignored \"%s\"\n", entry.c_str());
      allWell = false;
    } else {
      Override& o = table[letter - 'A'];
      o.set = true;
      o.slot.type = kind;
      o.slot.root = folder.empty() ? std::wstring() : WithBackslash(winfs::Widen(folder.c_str()));
    }
    if (end == text.size()) break;
  }
  return allWell;
}

void ReadOverrideOnce() {
  if (g_overrideRead) return;
  g_overrideRead = true;
  const std::wstring env = winfs::Environment(L"QUORVANE_DRIVES");
  if (!env.empty()) ParseOverride(winfs::Narrow(env).c_str(), g_override);
}

bool SystemHasDriveAbove(int drive, std::uint32_t mask) {
  for (int d = drive + 1; d < kDrives; ++d)
    if ((mask >> d) & 1u || g_override[d].set) return true;
  return false;
}

// The drive's type and root now. A gap among the system's letters is a drive
// of no known kind, so the destination dialog goes on past it; behind the
// last drive, there is no drive.
Slot ResolveDrive(int drive) {
  std::lock_guard<std::mutex> hold(g_lock);
  ReadOverrideOnce();
  if (drive < 0 || drive >= kDrives) return Slot{};
  if (g_override[drive].set) return g_override[drive].slot;
  const std::uint32_t mask = winfs::LogicalDrives();
  Slot slot;
  if ((mask >> drive) & 1u) {
    slot.root = std::wstring(1, static_cast<wchar_t>(L'A' + drive)) + L":\\";
    slot.type = winfs::DriveTypeOf(slot.root);
    if (slot.type == DRIVE_NO_ROOT_DIR) slot.type = DRIVE_UNKNOWN;
  } else {
    slot.type = SystemHasDriveAbove(drive, mask) ? DRIVE_UNKNOWN : DRIVE_NO_ROOT_DIR;
  }
  return slot;
}

int DriveIndexOf(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

// The long form, so that the system neither cuts trailing dots and blanks
// nor limits the length.
std::wstring LongForm(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

bool BadComponent(const std::string& c) {
  for (char ch : c) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7F || std::strchr("/:<>\"|?*", ch)) return true;
  }
  return false;
}

// A folder on the way that is a link or junction is not passed through.
bool LinkOnTheWay(const std::wstring& root, const std::vector<std::string>& parts,
                  std::size_t count) {
  std::wstring path = root;
  for (std::size_t i = 0; i < count; ++i) {
    path += winfs::Widen(parts[i].c_str());
    winfs::Info info;
    if (winfs::InfoAt(path, &info) && info.link) return true;
    path += L'\\';
  }
  return false;
}

bool Resolve(const char* dos, std::wstring* host, unsigned* drive, bool* isRoot = nullptr) {
  if (!dos || !dos[0] || dos[1] != ':') return false;
  const int index = DriveIndexOf(dos[0]);
  if (index < 0) return false;
  const Slot slot = ResolveDrive(index);
  if (slot.root.empty()) return false;
  std::vector<std::string> parts;
  const char* p = dos + 2;
  while (*p) {
    while (*p == '\\') ++p;
    const char* end = std::strchr(p, '\\');
    std::string part = end ? std::string(p, end) : std::string(p);
    p = end ? end : p + part.size();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
      continue;
    }
    if (BadComponent(part)) return false;
    parts.push_back(part);
  }
  const std::wstring root = LongForm(slot.root);
  if (!parts.empty() && LinkOnTheWay(root, parts, parts.size() - 1)) return false;
  std::wstring path = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) path += L'\\';
    path += winfs::Widen(parts[i].c_str());
  }
  *host = path;
  *drive = static_cast<unsigned>(index + 1);
  if (isRoot) *isRoot = parts.empty();
  return true;
}

}  // namespace

UINT GetDriveType(int drive) { return ResolveDrive(drive).type; }

int SetWinDriveOverride(const char* entries) {
  Override table[kDrives];
  const int well = ParseOverride(entries, table) ? 1 : 0;
  std::lock_guard<std::mutex> hold(g_lock);
  for (int d = 0; d < kDrives; ++d) g_override[d] = table[d];
  g_overrideRead = true;
  return well;
}

int SetWinDriveMedium(char letter, const char* folder) {
  const int d = DriveIndexOf(letter);
  if (d < 0) return 0;
  std::lock_guard<std::mutex> hold(g_lock);
  ReadOverrideOnce();
  Override& o = g_override[d];
  if (!o.set) o.slot.type = DRIVE_REMOVABLE;
  o.set = true;
  o.slot.root = folder && *folder ? WithBackslash(winfs::Widen(folder)) : std::wstring();
  return 1;
}

void SetWinModulePathOverride(const char* dosPath) {
  g_haveModuleOverride = dosPath != nullptr;
  g_moduleOverride = dosPath ? dosPath : "";
}

bool DosToWinPath(const char* dos, std::wstring* host, unsigned* drive) {
  return Resolve(dos, host, drive);
}

namespace {

wchar_t UpperW(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

bool PrefixOf(const std::wstring& root, const std::wstring& path) {
  if (root.size() > path.size()) return false;
  for (std::size_t i = 0; i < root.size(); ++i)
    if (UpperW(root[i]) != UpperW(path[i])) return false;
  return true;
}

}  // namespace

bool WinToDosPath(const std::wstring& host, std::string* dos) {
  std::wstring path = host;
  if (path.rfind(L"\\\\?\\", 0) == 0 && path.rfind(L"\\\\?\\UNC\\", 0) != 0) path = path.substr(4);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  int best = -1;
  std::size_t bestLength = 0;
  for (int d = 0; d < kDrives; ++d) {
    const Slot slot = ResolveDrive(d);
    if (slot.root.empty()) continue;
    std::wstring root = slot.root;
    const bool whole = path.size() + 1 == root.size() && PrefixOf(path, root);
    if ((whole || PrefixOf(root, path)) && root.size() > bestLength) {
      best = d;
      bestLength = root.size();
    }
  }
  if (best < 0) return false;
  const std::wstring rest = path.size() >= bestLength ? path.substr(bestLength) : std::wstring();
  const std::string tail = winfs::Narrow(rest);
  for (char c : tail)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  *dos = std::string(1, static_cast<char>('A' + best)) + ":\\" + tail;
  return true;
}

// ---- media -----------------------------------------------------------------

namespace {

struct MediumKey {
  std::uint32_t serial = 0;
  std::uint64_t index = 0;
  bool operator<(const MediumKey& o) const {
    return serial != o.serial ? serial < o.serial : index < o.index;
  }
};

std::map<MediumKey, std::uint64_t> g_media;  // under g_lock

// The medium now in the drive: the volume and its root folder, as the
// system names them, turned into a number of this run.
std::uint64_t MediumOf(unsigned drive) {
  const Slot slot = ResolveDrive(static_cast<int>(drive) - 1);
  if (slot.root.empty()) return 0;
  int error = 0;
  winfs::Handle root =
      winfs::Open(LongForm(slot.root), 0, winfs::kOpenExisting, false, true, nullptr, &error);
  if (!root) return 0;
  winfs::Info info;
  const bool known = winfs::InfoOf(root, &info);
  winfs::Close(root);
  if (!known) return 0;
  std::lock_guard<std::mutex> hold(g_lock);
  const MediumKey key{info.serial, info.index};
  auto found = g_media.find(key);
  if (found != g_media.end()) return found->second;
  const std::uint64_t number = g_media.size() + 1;
  g_media[key] = number;
  return number;
}

// A medium that refused a write reads no free space until the drive holds
// another, a file of someone else's is removed from it, or it reads more
// than at the first measurement after the refusal.
struct FullMark {
  std::uint64_t medium = 0;
  bool measured = false;
  std::uint64_t freeThen = 0;
};
FullMark g_full[kDrives + 1];                              // by drive number; under g_lock
std::set<std::pair<std::uint32_t, std::uint64_t>> g_made;  // files this run made

void MarkFull(unsigned drive, std::uint64_t medium) {
  if (drive == 0 || drive > kDrives || medium == 0) return;
  std::lock_guard<std::mutex> hold(g_lock);
  g_full[drive] = FullMark{medium, false, 0};
}

}  // namespace

namespace dos {

std::uint64_t getmedium(unsigned drive) {
  if (drive == 0 || drive > kDrives) return 0;
  return MediumOf(drive);
}

int getdiskfree(unsigned drive, DWORD* freeBytes) {
  if (drive == 0 || drive > kDrives || !freeBytes) return 0;
  const Slot slot = ResolveDrive(static_cast<int>(drive) - 1);
  if (slot.root.empty()) return 0;
  std::uint64_t bytes = 0;
  int error = 0;
  if (!winfs::FreeBytes(slot.root, &bytes, &error)) return 0;
  const std::uint64_t medium = MediumOf(drive);
  {
    std::lock_guard<std::mutex> hold(g_lock);
    FullMark& mark = g_full[drive];
    if (mark.medium != 0) {
      if (mark.medium != medium) {
        mark = FullMark{};
      } else if (!mark.measured) {
        mark.measured = true;
        mark.freeThen = bytes;
        bytes = 0;
      } else if (bytes > mark.freeThen) {
        mark = FullMark{};
      } else {
        bytes = 0;
      }
    }
  }
  *freeBytes = bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(bytes);
  return 1;
}

}  // namespace dos

// Windows takes media out itself ("Safely Remove"): nothing to ask here.
void MediaBeginRun() {}
void MediaNextDisk() {}
int ReleaseMedium(int, const char* const*, std::size_t) { return 0; }
int MountWaitingMedium(int, bool (*)()) { return 0; }

// ---- streams ---------------------------------------------------------------

namespace dos {

struct FILE {
  winfs::Handle handle = nullptr;
  unsigned drive = 0;
  std::uint64_t medium = 0;
  std::uint64_t position = 0;
  bool canRead = false;
  bool canWrite = false;
  bool append = false;
  bool atEnd = false;
  bool failed = false;
  bool wrote = false;
};

}  // namespace dos

namespace {

struct Waiting {
  unsigned drive = 0;
  std::uint64_t medium = 0;
  bool reached = true;
};
std::vector<Waiting> g_waiting;  // closed files since their drive's commit; under g_lock

struct Mode {
  char base = 0;  // r, w, a
  bool update = false;
};

bool ParseMode(const char* mode, Mode* m) {
  if (!mode || !std::strchr("rwa", mode[0])) return false;
  m->base = mode[0];
  m->update = std::strchr(mode, '+') != nullptr;
  return true;
}

enum class Keep { None, Apart };

dos::FILE* OpenStream(const char* path, const char* modeText, bool exclusive,
                      const dos::FileId* keep, std::size_t keepCount, winfs::Disposition forced,
                      bool force, winfs::Info* opened) {
  Mode mode;
  std::wstring host;
  unsigned drive = 0;
  bool isRoot = false;
  if (!ParseMode(modeText, &mode) || !Resolve(path, &host, &drive, &isRoot) || isRoot)
    return nullptr;
  int access = 0;
  if (mode.base == 'r') access = winfs::kRead | (mode.update ? winfs::kWrite : 0);
  if (mode.base != 'r') access = winfs::kWrite | (mode.update ? winfs::kRead : 0);
  winfs::Disposition how = mode.base == 'r' ? winfs::kOpenExisting : winfs::kOpenAlways;
  if (force) how = forced;
  int error = 0;
  bool created = false;
  winfs::Handle h = winfs::Open(host, access, how, exclusive, false, &created, &error);
  // A write-protected medium still reads: "r+b" restores from it.
  if (!h && mode.base == 'r' && mode.update && winfs::IsReadOnlyMedium(error)) {
    access = winfs::kRead;
    h = winfs::Open(host, access, how, exclusive, false, &created, &error);
  }
  if (!h) return nullptr;
  winfs::Info info;
  bool refuse = !winfs::InfoOf(h, &info) || info.folder || info.link;
  // Read-only is the file's attribute, checked here: the system lets some
  // callers open such a file for writing all the same.
  if (!refuse && (access & winfs::kWrite) && info.readOnly) refuse = true;
  for (std::size_t i = 0; !refuse && i < keepCount; ++i)
    if (keep[i].device == info.serial && keep[i].inode == info.index) refuse = true;
  if (!refuse && mode.base == 'w' && info.size != 0 && !winfs::Truncate(h, &error)) refuse = true;
  if (refuse) {
    if (created) winfs::DeleteThrough(h, &error);
    winfs::Close(h);
    return nullptr;
  }
  if (created) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_made.insert({info.serial, info.index});
  }
  auto* stream = new dos::FILE;
  stream->handle = h;
  stream->drive = drive;
  stream->medium = MediumOf(drive);
  stream->canRead = (access & winfs::kRead) != 0;
  stream->canWrite = (access & winfs::kWrite) != 0;
  stream->append = mode.base == 'a';
  if (mode.base == 'w') info.size = 0;
  if (opened) *opened = info;
  return stream;
}

bool SizeOf(dos::FILE* stream, std::uint64_t* size) {
  winfs::Info info;
  if (!winfs::InfoOf(stream->handle, &info)) return false;
  *size = info.size;
  return true;
}

// Writes what the medium takes, in smaller pieces once it refuses, so that a
// full medium shows at its true byte.
std::size_t WriteWhatFits(dos::FILE* stream, std::uint64_t offset, const unsigned char* bytes,
                          std::size_t size, int* refusal) {
  std::size_t total = 0;
  std::size_t piece = 65536;
  while (total < size) {
    const std::size_t want = std::min(piece, size - total);
    std::size_t done = 0;
    int error = 0;
    const bool ok =
        WinDisk().WriteAt(stream->handle, offset + total, bytes + total, want, &done, &error);
    total += done;
    if (ok && done > 0) continue;
    if (ok) error = 0;
    if (piece > 512) {
      piece = piece > 4096 ? 4096 : 512;
      continue;
    }
    if (piece > 1 && winfs::IsFull(error)) {
      piece = 1;
      continue;
    }
    *refusal = error ? error : -1;
    break;
  }
  return total;
}

}  // namespace

namespace dos {

FILE* fopen(const char* path, const char* mode) {
  return OpenStream(path, mode, false, nullptr, 0, winfs::kOpenExisting, false, nullptr);
}

FILE* fopen_exclusive(const char* path, const char* mode) {
  return OpenStream(path, mode, true, nullptr, 0, winfs::kOpenExisting, false, nullptr);
}

FILE* fopen_apart(const char* path, const char* mode, const FileId* keep, std::size_t count) {
  return OpenStream(path, mode, false, keep, count, winfs::kOpenExisting, false, nullptr);
}

FILE* fopen_new(const char* path, MadeFile* made) {
  winfs::Info info;
  FILE* stream = OpenStream(path, "ab", false, nullptr, 0, winfs::kCreateNew, true, &info);
  if (stream && made) {
    *made = MadeFile{};
    made->id = FileId{info.serial, info.index};
  }
  return stream;
}

FILE* fopen_same(const char* path, const MadeFile& made) {
  winfs::Info info;
  FILE* stream = OpenStream(path, "ab", false, nullptr, 0, winfs::kOpenExisting, true, &info);
  if (stream && !(FileId{info.serial, info.index} == made.id)) {
    fclose(stream);
    return nullptr;
  }
  return stream;
}

std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream) {
  if (!stream || size == 0 || count == 0) return 0;
  if (!stream->canRead) {
    stream->failed = true;
    return 0;
  }
  const std::size_t want = size * count;
  std::size_t total = 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (total < want) {
    std::size_t done = 0;
    int error = 0;
    if (!WinDisk().ReadAt(stream->handle, stream->position, bytes + total, want - total, &done,
                          &error)) {
      stream->failed = true;
      break;
    }
    if (done == 0) {
      stream->atEnd = true;
      break;
    }
    total += done;
    stream->position += done;
  }
  return total / size;
}

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream) {
  if (!stream || size == 0 || count == 0) return 0;
  if (!stream->canWrite) {
    stream->failed = true;
    return 0;
  }
  if (stream->append && !SizeOf(stream, &stream->position)) {
    stream->failed = true;
    return 0;
  }
  const std::size_t want = size * count;
  int refusal = 0;
  const std::size_t put = WriteWhatFits(stream, stream->position,
                                        static_cast<const unsigned char*>(buffer), want, &refusal);
  stream->position += put;
  if (put > 0) stream->wrote = true;
  if (put < want && !winfs::IsTooLarge(refusal)) {
    MarkFull(stream->drive, stream->medium);
    if (!winfs::IsFull(refusal)) stream->failed = true;
  }
  return put / size;
}

int fseek(FILE* stream, std::int64_t offset, int origin) {
  if (!stream) return -1;
  std::int64_t base = 0;
  if (origin == kSeekCur) base = static_cast<std::int64_t>(stream->position);
  if (origin == kSeekEnd) {
    std::uint64_t size = 0;
    if (!SizeOf(stream, &size)) return -1;
    base = static_cast<std::int64_t>(size);
  }
  if (origin != kSeekSet && origin != kSeekCur && origin != kSeekEnd) return -1;
  if (base + offset < 0) return -1;
  stream->position = static_cast<std::uint64_t>(base + offset);
  stream->atEnd = false;
  return 0;
}

std::int64_t ftell(FILE* stream) {
  return stream ? static_cast<std::int64_t>(stream->position) : -1;
}

int feof(FILE* stream) { return stream && stream->atEnd ? 1 : 0; }
int ferror(FILE* stream) { return stream && stream->failed ? 1 : 0; }

// What was written is flushed at the close, and the drive's commit reports
// whether it reached the medium that is still in the drive.
int fclose(FILE* stream) {
  if (!stream) return -1;
  if (stream->wrote) {
    int error = 0;
    Waiting w{stream->drive, stream->medium, !stream->failed};
    if (!WinDisk().Flush(stream->handle, &error)) w.reached = false;
    std::lock_guard<std::mutex> hold(g_lock);
    g_waiting.push_back(w);
  }
  winfs::Close(stream->handle);
  delete stream;
  return 0;
}

int commit(unsigned drive) {
  std::vector<Waiting> mine;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    auto split = std::stable_partition(g_waiting.begin(), g_waiting.end(),
                                       [drive](const Waiting& w) { return w.drive != drive; });
    mine.assign(split, g_waiting.end());
    g_waiting.erase(split, g_waiting.end());
  }
  if (mine.empty()) return 0;
  const std::uint64_t now = MediumOf(drive);
  for (const Waiting& w : mine)
    if (!w.reached || w.medium != now) return -1;
  return 0;
}

int commit_all() {
  std::set<unsigned> drives;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    for (const Waiting& w : g_waiting) drives.insert(w.drive);
  }
  int result = 0;
  for (unsigned d : drives)
    if (commit(d) != 0) result = -1;
  return result;
}

int identity(FILE* stream, FileId* id) {
  winfs::Info info;
  if (!stream || !id || !winfs::InfoOf(stream->handle, &info)) return -1;
  *id = FileId{info.serial, info.index};
  return 0;
}

}  // namespace dos

// ---- status, removal, search -------------------------------------------------

namespace {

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

bool Unreachable(const std::string& name) {
  for (char c : name)
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return name.empty() || name.size() > 255;
}

bool Match(const char* pattern, const char* name) {
  for (; *pattern; ++pattern, ++name) {
    if (*pattern == '*') {
      for (const char* rest = name;; ++rest) {
        if (Match(pattern + 1, rest)) return true;
        if (!*rest) return false;
      }
    }
    if (!*name) return false;
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (*pattern != '?' && up(*pattern) != up(*name)) return false;
  }
  return !*name;
}

bool MatchDos(const std::string& pattern, const std::string& name) {
  if (Match(pattern.c_str(), name.c_str())) return true;
  const std::size_t n = pattern.size();
  return n >= 2 && pattern.compare(n - 2, 2, ".*") == 0 &&
         Match(pattern.substr(0, n - 2).c_str(), name.c_str());
}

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
  bool keep = !winfs::InfoOf(h, &info) || (info.link && !linksToo) ||
              (!info.link && (info.folder || info.readOnly));
  if (!keep && !winfs::DeleteThrough(h, &error)) keep = true;
  winfs::Close(h);
  if (keep) return -1;
  std::lock_guard<std::mutex> hold(g_lock);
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
  _dos_findclose(entry);
  if (!pattern) return 1;
  const char* slash = std::strrchr(pattern, '\\');
  std::string folder, namePattern;
  if (slash) {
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
    const unsigned special = f.attrib & (_A_SUBDIR | _A_HIDDEN);
    if ((special & ~attributes) != 0 || !MatchDos(namePattern, name)) continue;
    f.size = e.folder ? 0 : e.size;
    std::memcpy(f.name, name.c_str(), name.size() + 1);
    (dot ? dots : found).push_back(f);
  }
  std::sort(dots.begin(), dots.end(),
            [](const find_t& a, const find_t& b) { return std::strcmp(a.name, b.name) < 0; });
  std::sort(found.begin(), found.end(),
            [](const find_t& a, const find_t& b) { return std::strcmp(a.name, b.name) < 0; });
  dots.insert(dots.end(), found.begin(), found.end());
  if (dots.empty()) return 1;
  auto* search = new Search;
  search->entries = std::move(dots);
  entry->search = search;
  return _dos_findnext(entry);
}

unsigned _dos_findnext(find_t* entry) {
  if (!entry || !entry->search) return 1;
  auto* search = static_cast<Search*>(entry->search);
  if (search->next >= search->entries.size()) {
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
    if (other.empty() && n.size() == wanted.size() && Match(wanted.c_str(), n.c_str()) &&
        wanted.find_first_of("*?") == std::string::npos)
      other = n;
  }
  const std::string& chosen = same.empty() ? other : same;
  if (chosen.empty() || chosen.size() + 1 > size) return 0;
  std::memcpy(name, chosen.c_str(), chosen.size() + 1);
  return 1;
}

int remove_entry(const char* path) {
  char name[256];
  if (!find_entry(path, name, sizeof name)) return -1;
  const char* slash = std::strrchr(path, '\\');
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
  g_heldFolder = nullptr;
}

// The system starts a file by its name's extension.
int make_executable(const char* path) {
  winfs::Info info;
  return InfoOfPath(path, &info) && !info.folder ? 1 : 0;
}

}  // namespace dos

// ---- the program's own file --------------------------------------------------

void SetStartedProgramFile(const std::string&) {}

std::string ProgramHostPath() { return winfs::Narrow(winfs::ModulePath()); }

DWORD GetModuleFileName(char* buffer, DWORD size) {
  std::string dos;
  if (g_haveModuleOverride)
    dos = g_moduleOverride;
  else if (!WinToDosPath(winfs::ModulePath(), &dos))
    return 0;
  if (dos.empty() || !buffer || dos.size() + 1 > size) return 0;
  std::memcpy(buffer, dos.c_str(), dos.size() + 1);
  return static_cast<DWORD>(dos.size());
}
