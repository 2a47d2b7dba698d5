/*
 * Turns a DOS path into an open folder descriptor and a name in it, so that callers act on an
 * entry relative to that descriptor. OpenPlace and OpenDosFolder first look for a held folder
 * under the path's key; failing that, they hold the drive's root and walk down with
 * OpenFolderBeneath. FindEntry then settles the last name's case. Whenever names change,
 * RebuildHost brings the host path and depth back in line with the parts. The held folders are one
 * list for the whole process, replaced by dos::hold_folder and emptied by dos::let_go_of_folders.
 */
#include "platform/disk/Beneath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/disk/DiskHook.h"
#include "platform/disk/Dos.h"
#include "platform/disk/ParkedFiles.h"

namespace {

// O_PATH needs no read permission on the folder, but its descriptor only serves as a base for the
// *at calls: listing or syncing takes a second open.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

std::string JoinParts(const std::vector<std::string>& parts, std::size_t count, char separator) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out.push_back(separator);
    out += parts[i];
  }
  return out;
}

// Needs the slot filled in first. Root "/mnt/a" with parts DOCS and X.TXT gives
// "/mnt/a/DOCS/X.TXT", depth 2; a root of "/" gets no second slash.
void RebuildHost(ResolvedPath* where) {
  std::string host = where->slot.root;
  for (const std::string& part : where->parts) {
    if (host.empty() || host.back() != '/') host.push_back('/');
    host += part;
  }
  where->host = host;
  where->depth = static_cast<int>(where->parts.size());
}

// A folder's key as a DOS path names it: its letter and components, in
// upper case, as DOS compares names.
std::string FolderKey(int drive, const std::vector<std::string>& parts, std::size_t count) {
  // Drive 2 with "docs" and "Work" gives "C:\DOCS\WORK", and a count of 0 gives "C:". Bytes
  // outside a to z stay as they are.
  std::string key(1, static_cast<char>('A' + drive));
  key.push_back(':');
  for (std::size_t i = 0; i < count; ++i) {
    key.push_back('\\');
    for (char c : parts[i]) key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c);
  }
  return key;
}

// Nothing here closes fd on destruction: whoever removes an entry from the list closes it first.
struct HeldFolder {
  std::string key;
  int fd = -1;
  RootHold root;
  ResolvedPath where;
};
// Held by pointer, so that an entry keeps its address while the list grows.
std::vector<std::unique_ptr<HeldFolder>> g_heldFolders;

HeldFolder* FindHeldFolder(const std::string& key) {
  for (auto& held : g_heldFolders)
    if (held->key == key) return held.get();
  return nullptr;
}

}  // namespace

// A borrowed folder is the root's or a held folder's, which must stay open as long as the place
// uses it.
Place::~Place() {
  if (own && folder >= 0) ::close(folder);
}

int OpenFolderBeneath(int dirFd, const std::vector<std::string>& parts, std::size_t count,
                      std::vector<std::string>* found) {
  found->assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(count));
  // A fresh descriptor of the folder itself, so the caller may close the result whatever the
  // count.
  if (count == 0) return ::openat(dirFd, ".", kFolderFlags);
  const std::string relative = JoinParts(parts, count, '/');
  const int fd = Disk().OpenBeneath(dirFd, relative.c_str(), kFolderFlags, 0);
  if (fd >= 0) return fd;
  // Refused here (ENOSYS, EPERM under a seccomp filter), or a name that may
  // differ in case: a component at a time, each opened without following a
  // link.
  if (errno != ENOSYS && errno != EPERM && errno != ENOENT && errno != E2BIG) return -1;
  int at = dirFd;
  for (std::size_t i = 0; i < count; ++i) {
    int next = ::openat(at, parts[i].c_str(), kFolderFlags | O_NOFOLLOW);
    std::string other;
    if (next < 0 && errno == ENOENT && FindInAnyCase(at, parts[i], &other) && other != parts[i]) {
      next = ::openat(at, other.c_str(), kFolderFlags | O_NOFOLLOW);
      (*found)[i] = other;
    }
    // The parent is done with once its child was tried; dirFd stays open, being the caller's.
    if (at != dirFd) ::close(at);
    if (next < 0) return -1;
    at = next;
  }
  return at;
}

int OpenPlace(const char* dosPath, Place* place) {
  ResolvedPath where;
  if (!ResolveDosPath(dosPath, &where) || where.depth == 0) return 0;
  const std::size_t above = where.parts.size() - 1;
  place->name = where.parts.back();
  // Only the folder directly above is looked up: for "C:\DOCS\X.TXT" the key is "C:\DOCS".
  if (HeldFolder* held = FindHeldFolder(FolderKey(where.drive, where.parts, above))) {
    place->root.Share(held->root.get());
    place->folder = held->fd;
    place->own = false;
    ResolvedPath in = held->where;
    in.parts.push_back(place->name);
    RebuildHost(&in);
    place->where = std::move(in);
    return 1;
  }
  DriveSlot slot;
  if (!place->root.Hold(where.drive, &slot)) return 0;
  where.slot = slot;
  if (above == 0) {
    place->folder = place->root.fd();
    place->own = false;
  } else {
    std::vector<std::string> found;
    place->folder = OpenFolderBeneath(place->root.fd(), where.parts, above, &found);
    if (place->folder < 0) return 0;
    place->own = true;
    found.push_back(place->name);
    where.parts = std::move(found);
  }
  RebuildHost(&where);
  place->where = std::move(where);
  return 1;
}

int FindEntry(Place* place, struct ::stat* st, bool exactOnly) {
  if (::fstatat(place->folder, place->name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0) return 1;
  if (exactOnly || errno != ENOENT) return 0;
  std::string other;
  if (!FindInAnyCase(place->folder, place->name, &other) ||
      ::fstatat(place->folder, other.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0)
    return 0;
  NameInPlace(place, other);
  return 1;
}

void NameInPlace(Place* place, const std::string& name) {
  place->name = name;
  place->where.parts.back() = name;
  RebuildHost(&place->where);
}

int OpenDosFolder(const char* dosPath, RootHold* root, int* fd, ResolvedPath* where) {
  ResolvedPath path;
  if (!ResolveDosPath(dosPath, &path)) return 0;
  // The held descriptor is opened anew through ".", since the caller closes what it gets and the
  // held one must survive that.
  if (HeldFolder* held = FindHeldFolder(FolderKey(path.drive, path.parts, path.parts.size()))) {
    *fd = ::openat(held->fd, ".", kFolderFlags);
    if (*fd < 0) return 0;
    root->Share(held->root.get());
    *where = held->where;
    return 1;
  }
  DriveSlot slot;
  if (!root->Hold(path.drive, &slot)) return 0;
  path.slot = slot;
  std::vector<std::string> found;
  *fd = OpenFolderBeneath(root->fd(), path.parts, path.parts.size(), &found);
  if (*fd < 0) {
    root->Release();
    return 0;
  }
  path.parts = std::move(found);
  RebuildHost(&path);
  *where = std::move(path);
  return 1;
}

int FindDosPath(const char* dosPath, ResolvedPath* resolved) {
  ResolvedPath path;
  if (!ResolveDosPath(dosPath, &path)) return 0;
  // OpenPlace refuses a drive's root, so it is answered here, the root held just long enough to
  // fill the slot.
  if (path.depth == 0) {
    RootHold root;
    DriveSlot slot;
    if (!root.Hold(path.drive, &slot)) return 0;
    path.slot = slot;
    *resolved = std::move(path);
    return 1;
  }
  Place place;
  struct ::stat st;
  if (!OpenPlace(dosPath, &place)) return 0;
  FindEntry(&place, &st);
  *resolved = place.where;
  return 1;
}

// Descriptor and root are lent, not given: the caller must not close them, and they last until the
// folders are let go.
int HeldFolderOf(const std::string& dosFolder, int* fd, HeldRoot** root, ResolvedPath* where) {
  ResolvedPath path;
  if (!ResolveDosPath(dosFolder.c_str(), &path)) return 0;
  HeldFolder* held = FindHeldFolder(FolderKey(path.drive, path.parts, path.parts.size()));
  if (!held) return 0;
  *fd = held->fd;
  *root = held->root.get();
  *where = held->where;
  return 1;
}

namespace dos {

int hold_folder(const char* path) {
  auto held = std::make_unique<HeldFolder>();
  if (!OpenDosFolder(path, &held->root, &held->fd, &held->where)) return 0;
  held->key = FolderKey(held->where.drive, held->where.parts, held->where.parts.size());
  // Lookups make their key from a path as given, so that spelling takes precedence over the names
  // found.
  ResolvedPath asGiven;
  if (ResolveDosPath(path, &asGiven))
    held->key = FolderKey(asGiven.drive, asGiven.parts, asGiven.parts.size());
  // Only after the new folder is open, so a failed call leaves the earlier one held.
  let_go_of_folders();
  g_heldFolders.push_back(std::move(held));
  return 1;
}

void let_go_of_folders() {
  for (auto& held : g_heldFolders) ::close(held->fd);
  g_heldFolders.clear();
  LetGoOfParkedFiles();
  LetGoOfIdleRoots(-1);
}

}  // namespace dos
