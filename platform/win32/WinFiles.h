// The Win32 file calls the disk backend makes, in the backend's own terms, so
// that <windows.h> stays in WinFilesBridge.cpp: its macros clash with the
// layer's names. Paths are wide throughout; handles are opaque; errors are the
// system's error numbers, told apart by the Is* functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace winfs {

using Handle = void*;  // null: none

constexpr int kRead = 1;
constexpr int kWrite = 2;
constexpr int kDelete = 4;

enum Disposition { kOpenExisting, kOpenAlways, kCreateNew };

// Opens a file or, with `folder`, a folder. A link or junction at the path is
// opened itself, never followed. `exclusive` shares the file with nobody.
// `created` (may be null) tells whether the file was made by this open.
// Null and the error in *error on failure.
Handle Open(const std::wstring& path, int access, Disposition disposition, bool exclusive,
            bool folder, bool* created, int* error);
// For a folder held through a run: others may read and write in it but
// not rename or remove it.
Handle HoldFolder(const std::wstring& path, int* error);
void Close(Handle handle);

// Reads and writes at an offset: true when the call went through, with the
// bytes moved in *done (a read at the end moves none).
bool ReadAt(Handle handle, std::uint64_t offset, void* buffer, std::size_t size, std::size_t* done,
            int* error);
bool WriteAt(Handle handle, std::uint64_t offset, const void* buffer, std::size_t size,
             std::size_t* done, int* error);
bool Flush(Handle handle, int* error);
bool Truncate(Handle handle, int* error);       // to length 0
bool DeleteThrough(Handle handle, int* error);  // the entry goes at close

struct Info {
  std::uint64_t size = 0;
  std::uint32_t serial = 0;  // of the volume
  std::uint64_t index = 0;   // of the file on it
  bool folder = false;
  bool readOnly = false;
  bool link = false;  // a reparse point: symbolic link, junction, mount point
};
bool InfoOf(Handle handle, Info* info);
// Attributes by path, the last component not followed; false when nothing
// is there.
bool InfoAt(const std::wstring& path, Info* info);

struct Entry {
  std::wstring name;
  std::uint64_t size = 0;
  bool folder = false;
  bool readOnly = false;
  bool hidden = false;
};
// Every entry of the folder (FindFirstFileExW on folder\*), "." and ".."
// as the system gives them. False when the folder cannot be read.
bool ListFolder(const std::wstring& folder, std::vector<Entry>* entries);

// Drives: the letters present, a letter's type (DRIVE_*), free bytes for
// this user and the volume's serial number, for a root such as L"A:\\".
std::uint32_t LogicalDrives();
unsigned DriveTypeOf(const std::wstring& root);
bool FreeBytes(const std::wstring& root, std::uint64_t* bytes, int* error);

std::wstring ModulePath();
std::wstring Environment(const wchar_t* name);

bool IsFull(int error);      // no room on the medium
bool IsTooLarge(int error);  // the largest file the filesystem holds
bool IsReadOnlyMedium(int error);
bool IsSharing(int error);  // another process holds the file

std::wstring Widen(const char* utf8);
std::string Narrow(const std::wstring& wide);

}  // namespace winfs
