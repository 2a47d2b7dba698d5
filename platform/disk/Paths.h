// Translation between DOS paths (X:\FOLDER\NAME.EXT) and host paths.
//
// DOS to host: the drive's current root, then the components joined by '/'.
// "." is dropped and ".." goes up one component; a path that would climb above
// the root, a component holding '/' or a control character, a drive without a
// medium or a letter without a drive fail. Every file is then reached beneath
// the drive's root (platform/disk/Beneath.h), where a component for which no
// entry of the exact name exists matches an entry of the same name in
// another case, and no symbolic link is followed. Names keep their case and
// length.
//
// Host to DOS: the drive whose root is the longest prefix of the host path,
// then the rest with '/' turned into '\'. A host path with a backslash or a
// control character in a component, or on no drive, fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk/Drives.h"

struct ResolvedPath {
  int drive = -1;                  // 0 = A:
  DriveSlot slot;                  // the drive as it was resolved
  std::string host;                // the host path
  int depth = 0;                   // components below the drive's root; 0: the root itself
  std::vector<std::string> parts;  // those components, as found once looked up
};

// Takes a DOS path apart and resolves its drive by the table alone, looking
// at no file; 1 on success, 0 on failure.
int ResolveDosPath(const char* dosPath, ResolvedPath* resolved);

// The host path of the file or folder a DOS path names now, reached beneath
// its drive's root with its components matched in any case: 1 and the path,
// or 0 where a part of the way is missing or a link. A path whose last
// component is not there yet still resolves, to that name.
int DosToHostPath(const char* dosPath, std::string* hostPath);

// 1 and the DOS path, or 0. The host path must be absolute.
int HostToDosPath(const char* hostPath, std::string* dosPath);

// A path the user named (dropped, given on the command line) with the links
// among its folders resolved as they stand now, since no file is later
// reached through a link; its last component as named. The path as it was
// where its folder cannot be resolved.
std::string WithFoldersResolved(const std::string& hostPath);

// The entry of the folder open at `folderFd` whose name equals `name`
// ignoring ASCII case, as a DOS name matches; the smallest such name when
// there are several, so the choice does not depend on the folder's order. 1
// and the name, or 0.
int FindInAnyCase(int folderFd, const std::string& name, std::string* found);

// Whether a component can name an entry of a folder: not empty, "." or "..",
// and without '/' or a control character.
bool IsPlainName(const std::string& name);

// Splits an absolute host path into components, "." dropped and ".." taken
// back one, by name; 0 for a relative path.
int SplitHostPath(const std::string& path, std::vector<std::string>* parts);

// Whether `path` is in the program's own form: a drive letter in either
// case, a colon and a backslash (A:\QV_START.ZKV).
bool IsDosFormPath(const std::string& path);
