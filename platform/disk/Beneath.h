// DOS paths reached beneath their drive's root.
//
// The root is held (platform/disk/Roots.h) and every component below it is
// opened relative to the folder before it, in one openat2(2) that follows no
// symbolic link and cannot leave the root, or, where that call is refused or
// a name differs in case, a component at a time with O_NOFOLLOW: so no link,
// and no name swapped between a look and a use, leads a call outside the
// drive's root. A component for which no entry of the exact name exists
// matches one of the same name in another case, looked for in the folder's
// own descriptor.
//
// Folders the program chose may be held for a whole run (hold_folder in
// platform/disk/Dos.h): a path in a held folder is reached through its
// descriptor, whatever was renamed above it since.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/disk/Paths.h"
#include "platform/disk/Roots.h"

// The folder that holds a DOS path's last component, open, and that
// component's name in it.
struct Place {
  RootHold root;
  int folder = -1;     // the folder's descriptor
  bool own = false;    // closed with the place (not the root's or a held folder's)
  std::string name;    // the last component: as given, or as the folder shows it once found
  ResolvedPath where;  // the path, with the names found on the way
  Place() = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place();
};

// Opens the folder of the path's last component: 1, or 0 when the drive
// holds no medium, the path is a drive's root, or a folder on the way is
// missing, no folder or a link.
int OpenPlace(const char* dosPath, Place* place);

// The entry the place's name matches: the exact name, else (unless
// `exactOnly`) one in another case, and then the place's name is that one.
// Its status is the entry's own, never a link's target. 1, or 0 for none.
int FindEntry(Place* place, struct ::stat* st, bool exactOnly = false);

// The place's last component is `name` from now on (as the folder shows it).
void NameInPlace(Place* place, const std::string& name);

// Opens the folder a DOS path names (its drive's root for "X:\"): 1, the
// descriptor, which the caller closes, the root held in `root`, and the path
// with the names found; 0 otherwise.
int OpenDosFolder(const char* dosPath, RootHold* root, int* fd, ResolvedPath* where);

// Resolves a DOS path beneath its root with the names as found: 1, or 0
// where a folder on the way is missing or a link. A last component that is
// not there keeps its name.
int FindDosPath(const char* dosPath, ResolvedPath* resolved);

// The held folder that a DOS folder path names, as hold_folder holds it: 1,
// its descriptor (still the folder's) and root; 0 for none.
int HeldFolderOf(const std::string& dosFolder, int* fd, HeldRoot** root, ResolvedPath* where);

// Opens `parts[0..count)` beneath the folder at `dirFd` as a folder
// (O_PATH): the descriptor, and the names found in `found`; -1 when missing
// or a link.
int OpenFolderBeneath(int dirFd, const std::vector<std::string>& parts, std::size_t count,
                      std::vector<std::string>* found);
