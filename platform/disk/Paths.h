// Translation between DOS paths (X:\FOLDER\NAME.EXT) and host paths.
//
// DOS to host: the drive's current root, then the components joined by '/'.
// "." is dropped and ".." goes up one component; a path that would climb above
// the root, a component holding '/' or a control character, a drive without a
// medium or a letter without a drive fail. A component for which no entry of
// the exact name exists matches an entry of the same name in another case.
// Names keep their case and length. On a drive whose root is not "/", the
// path must also stay inside the root after symbolic links are followed, so
// that no link on a medium leads a read or a write outside it.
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
  int drive = -1;    // 0 = A:
  DriveSlot slot;    // the drive as it was resolved
  std::string host;  // the host path
  int depth = 0;     // components below the drive's root; 0: the root itself
};

// Resolves a DOS path; 1 on success, 0 on failure (nothing is filled in).
// With `exactLast`, a last component that is not there in its own case is
// not looked for in another: a name the program is about to create.
// With `unseenLast`, the last component is not looked at at all: a name the
// caller creates exclusively (O_EXCL, which follows no link), and resolves
// again in full when it is there already.
int ResolveDosPath(const char* dosPath, ResolvedPath* resolved, bool exactLast = false,
                   bool unseenLast = false);

// 1 and the host path, or 0.
int DosToHostPath(const char* dosPath, std::string* hostPath);

// 1 and the DOS path, or 0. The host path must be absolute.
int HostToDosPath(const char* hostPath, std::string* dosPath);

// The entry of host folder `folder` whose name equals `name` ignoring ASCII
// case, as a DOS name matches; the smallest such name when there are several,
// so the choice does not depend on the folder's order. 1 and the name, or 0.
int FindInAnyCase(const std::string& folder, const std::string& name, std::string* found);

// Whether `path` is in the program's own form: a drive letter in either
// case, a colon and a backslash (A:\QV_START.ZKV).
bool IsDosFormPath(const std::string& path);
