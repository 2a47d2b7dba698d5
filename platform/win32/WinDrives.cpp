// The Win32 disk backend's drive table: the system's letters with the
// program's override laid over them, DOS paths turned into Windows paths and
// back, the media in the drives and their full marks, and the program's own
// file.
#include "platform/win32/WinDrives.h"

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

using namespace windrives;

// ResolveDrive and MediumOf each take this lock themselves and std::mutex is not recursive, so
// neither may be called by code that already holds it.
std::mutex windrives::g_lock;

// ---- drives ----------------------------------------------------------------

namespace {

// A slot with a type but an empty root is a drive that exists with nothing in it. Resolve,
// MediumOf and getdiskfree all fail on the empty root, while GetDriveType still reports the type.
struct Slot {
  UINT type = DRIVE_NO_ROOT_DIR;
  std::wstring root;  // ends in a backslash; empty: no medium
};

// `set` tells an overridden drive without a medium from a letter left to the system; an empty root
// alone could not.
struct Override {
  bool set = false;
  Slot slot;
};

Override g_override[kDrives];
bool g_overrideRead = false;
std::string g_moduleOverride;
bool g_haveModuleOverride = false;

// Every prefix test and path join below relies on the closing backslash: it keeps C:\disk from
// matching C:\disk2\file. An empty root stays empty, since that means no medium.
std::wstring WithBackslash(std::wstring root) {
  if (!root.empty() && root.back() != L'\\') root += L'\\';
  return root;
}

// Reads the entries one by one into `table`. A bad entry is reported and skipped without undoing
// the others, and when a letter comes twice the later entry wins. For
// "A=removable:;C=fixed:D:\disk" it makes A a removable drive without a medium and C a fixed drive
// rooted at D:\disk\.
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
      // Empty entries, as between two semicolons or after a last one, are passed over without
      // counting as errors.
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
    // The first colon divides type from folder, so the colon in a folder such as D:\disk stays
    // part of the folder.
    const std::string folder = colon == std::string::npos ? "" : entry.substr(colon + 1);
    // An unlisted type ends up as DRIVE_UNKNOWN, which is 0, hence the test of `kind`. An empty
    // folder passes for a removable drive alone, as the others cannot stand without a medium.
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

// The caller holds g_lock. The flag is set before the variable is read, so a missing or faulty
// value is not looked up again.
void ReadOverrideOnce() {
  if (g_overrideRead) return;
  g_overrideRead = true;
  const std::wstring env = winfs::Environment(L"QUORVANE_DRIVES");
  if (!env.empty()) ParseOverride(winfs::Narrow(env).c_str(), g_override);
}

// Overridden letters count as present too, even those the system's mask lacks.
bool SystemHasDriveAbove(int drive, std::uint32_t mask) {
  for (int d = drive + 1; d < kDrives; ++d)
    if ((mask >> d) & 1u || g_override[d].set) return true;
  return false;
}

// The drive's type and root now. A gap among the system's letters is a drive
// of no known kind, so the destination dialog goes on past it; behind the
// last drive, there is no drive.
Slot ResolveDrive(int drive) {
  // Held to the end, so the override is read whole, not halfway through a replacement by
  // SetWinDriveOverride. The slot goes back as a copy that stays valid after the lock is released.
  std::lock_guard<std::mutex> hold(g_lock);
  ReadOverrideOnce();
  if (drive < 0 || drive >= kDrives) return Slot{};
  if (g_override[drive].set) return g_override[drive].slot;
  const std::uint32_t mask = winfs::LogicalDrives();
  Slot slot;
  // Bit 0 of the mask is A. With A, C and D present and no override, B is a gap and gets
  // DRIVE_UNKNOWN, while E has nothing above it and gets DRIVE_NO_ROOT_DIR.
  if ((mask >> drive) & 1u) {
    slot.root = std::wstring(1, static_cast<wchar_t>(L'A' + drive)) + L":\\";
    slot.type = winfs::DriveTypeOf(slot.root);
    // A letter in the mask must not look like the end of the drives, so this answer is turned into
    // the one a gap gets.
    if (slot.type == DRIVE_NO_ROOT_DIR) slot.type = DRIVE_UNKNOWN;
  } else {
    slot.type = SystemHasDriveAbove(drive, mask) ? DRIVE_UNKNOWN : DRIVE_NO_ROOT_DIR;
  }
  return slot;
}

// Zero-based, A = 0, and -1 for anything but an ASCII letter. Drive numbers elsewhere start at 1,
// hence the + 1 and - 1 where the two meet.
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

// The backslash is not in the list because Resolve has already split at it. Bytes from 0x80 up
// pass, so UTF-8 names are allowed.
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
  // The root itself is not tested, just the parts below it. A part that does not exist yet makes
  // InfoAt fail and counts as no link, so paths about to be created still resolve.
  std::wstring path = root;
  for (std::size_t i = 0; i < count; ++i) {
    path += winfs::Widen(parts[i].c_str());
    winfs::Info info;
    if (winfs::InfoAt(path, &info) && info.link) return true;
    path += L'\\';
  }
  return false;
}

}  // namespace

// Splits the path at backslashes and collects the parts, dropping empty ones and ".", while ".."
// removes the part before it. A:\X\..\Y gives the single part Y, and A:\.. fails because nothing
// is left to remove. There is no current folder per drive: A:X means the same as A:\X. The outputs
// are written on success alone.
bool windrives::Resolve(const char* dos, std::wstring* host, unsigned* drive, bool* isRoot) {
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
    // Stops on the backslash or on the closing zero; the next round skips the backslashes, so
    // doubled and trailing ones do no harm.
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
  // The last part is left out of the test, so a path may name a link itself, which winfs::Open
  // then opens without following it.
  if (!parts.empty() && LinkOnTheWay(root, parts, parts.size() - 1)) return false;
  std::wstring path = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The root already ends in a backslash, so separators go between the parts only.
    if (i) path += L'\\';
    path += winfs::Widen(parts[i].c_str());
  }
  *host = path;
  *drive = static_cast<unsigned>(index + 1);
  if (isRoot) *isRoot = parts.empty();
  return true;
}

UINT GetDriveType(int drive) { return ResolveDrive(drive).type; }

// The entries are parsed into a table of its own before the lock is taken, then replace the old
// ones whole; letters not named fall back to the system.
int SetWinDriveOverride(const char* entries) {
  Override table[kDrives];
  const int well = ParseOverride(entries, table) ? 1 : 0;
  std::lock_guard<std::mutex> hold(g_lock);
  for (int d = 0; d < kDrives; ++d) g_override[d] = table[d];
  // Keeps a later ReadOverrideOnce from laying QUORVANE_DRIVES over the table just set.
  g_overrideRead = true;
  return well;
}

int SetWinDriveMedium(char letter, const char* folder) {
  const int d = DriveIndexOf(letter);
  if (d < 0) return 0;
  std::lock_guard<std::mutex> hold(g_lock);
  // The environment has to be read first; read later, it could overwrite the medium set here.
  ReadOverrideOnce();
  Override& o = g_override[d];
  // A letter already overridden keeps its type, so a fixed drive stays fixed when its folder
  // changes.
  if (!o.set) o.slot.type = DRIVE_REMOVABLE;
  o.set = true;
  o.slot.root = folder && *folder ? WithBackslash(winfs::Widen(folder)) : std::wstring();
  return 1;
}

// The path is handed out as given, with no check that it resolves.
void SetWinModulePathOverride(const char* dosPath) {
  g_haveModuleOverride = dosPath != nullptr;
  g_moduleOverride = dosPath ? dosPath : "";
}

bool DosToWinPath(const char* dos, std::wstring* host, unsigned* drive) {
  return Resolve(dos, host, drive);
}

namespace {

// Folds ASCII letters alone; other letters must match exactly.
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
  // Removes the long-form prefix, as the system's roots are held without it. The UNC form is left
  // alone, since cutting four characters from it would not give a share path.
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

// Serial and index together identify a root folder. Two folders on one volume used as media share
// the serial and differ in the index.
struct MediumKey {
  std::uint32_t serial = 0;
  std::uint64_t index = 0;
  bool operator<(const MediumKey& o) const {
    return serial != o.serial ? serial < o.serial : index < o.index;
  }
};

// Nothing is erased here, so a medium put back into a drive gets its earlier number again.
std::map<MediumKey, std::uint64_t> g_media;  // under g_lock

}  // namespace

// Returns 0 for no medium or one that cannot be read; real numbers start at 1. The root is opened
// without read or write access, which is enough for InfoOf.
std::uint64_t windrives::MediumOf(unsigned drive) {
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
  // Taken only now, because ResolveDrive above needs the same lock.
  std::lock_guard<std::mutex> hold(g_lock);
  const MediumKey key{info.serial, info.index};
  auto found = g_media.find(key);
  if (found != g_media.end()) return found->second;
  const std::uint64_t number = g_media.size() + 1;
  g_media[key] = number;
  return number;
}

FullMark windrives::g_full[kDrives + 1];
std::set<std::pair<std::uint32_t, std::uint64_t>> windrives::g_made;

void windrives::MarkFull(unsigned drive, std::uint64_t medium) {
  if (drive == 0 || drive > kDrives || medium == 0) return;
  std::lock_guard<std::mutex> hold(g_lock);
  // Starting again unmeasured makes the next getdiskfree take a new baseline.
  g_full[drive] = FullMark{medium, false, 0};
}

namespace dos {

std::uint64_t getmedium(unsigned drive) {
  if (drive == 0 || drive > kDrives) return 0;
  return MediumOf(drive);
}

// Reports 0 free bytes for a medium marked full, whatever the system says. If 5000 bytes are free
// at the first call after the refusal, that becomes the baseline; later readings up to 5000 give 0
// too, and 5001 clears the mark and is reported.
int getdiskfree(unsigned drive, DWORD* freeBytes) {
  if (drive == 0 || drive > kDrives || !freeBytes) return 0;
  const Slot slot = ResolveDrive(static_cast<int>(drive) - 1);
  if (slot.root.empty()) return 0;
  std::uint64_t bytes = 0;
  int error = 0;
  if (!winfs::FreeBytes(slot.root, &bytes, &error)) return 0;
  // Asked before the lock is taken, since MediumOf locks it itself.
  const std::uint64_t medium = MediumOf(drive);
  {
    std::lock_guard<std::mutex> hold(g_lock);
    FullMark& mark = g_full[drive];
    if (mark.medium != 0) {
      // Another medium is in the drive, so the mark no longer applies and the measured value
      // stands.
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
void MediaNextDisk(int) {}
int ReleaseMedium(int, const char* const*, std::size_t) { return 0; }
// Returns at once without calling the function it is given.
int MountWaitingMedium(int, bool (*)()) { return 0; }

// ---- the program's own file --------------------------------------------------

void SetStartedProgramFile(const std::string&) {}

std::string ProgramHostPath() { return winfs::Narrow(winfs::ModulePath()); }

// Returns the length without the closing zero, or 0 on failure. A path that does not fit is
// refused, not cut: eight characters need a `size` of at least 9.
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
