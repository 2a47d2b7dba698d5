// Execute permission for files the system writes, on DOS paths.
#pragma once

namespace dos {

// Lets the file at `path` be started as a program: adds execute permission
// wherever read permission is given (as chmod a+x under the umask would not:
// nobody gains read access). 1 on success; 0 when the path does not resolve
// to a regular file or the medium keeps no permissions (FAT, where the mount
// options decide).
int make_executable(const char* path);

}  // namespace dos
