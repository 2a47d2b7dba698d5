// The disk backend's side of Win32; the only file of it that sees <windows.h>.
#include <windows.h>

#include "platform/win32/WinFiles.h"

namespace winfs {

namespace {

// A drive without a medium fails the call; the system must not ask the user.
struct QuietDrives {
  // Runs while the program's statics are set up, before main, and holds for the whole process, not
  // just for the calls here.
  QuietDrives() { ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }
} g_quietDrives;

// The backend's "none" is null, while CreateFileW's is INVALID_HANDLE_VALUE; this turns the first
// into the second for the calls below.
HANDLE Native(Handle handle) { return handle ? static_cast<HANDLE>(handle) : INVALID_HANDLE_VALUE; }

int LastError() { return static_cast<int>(::GetLastError()); }

// Splits the offset into two 32-bit halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1. The
// handles are not opened for overlapped work, so calls with it still wait until done, and the
// position comes from here, not from the file pointer.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

Handle Open(const std::wstring& path, int access, Disposition disposition, bool exclusive,
            bool folder, bool* created, int* error) {
  // Asked for even with `access` 0, so InfoOf works on every handle opened here.
  DWORD wanted = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  if (access & kRead) wanted |= GENERIC_READ;
  if (access & kWrite) wanted |= GENERIC_WRITE;
  if (access & kDelete) wanted |= DELETE;
  // Sharing for deletion lets others rename or remove the file while a handle that is not
  // exclusive is open.
  const DWORD share = exclusive ? 0 : (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  const DWORD how = disposition == kCreateNew    ? CREATE_NEW
                    : disposition == kOpenAlways ? OPEN_ALWAYS
                                                 : OPEN_EXISTING;
  DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  // CreateFileW does not open a folder without this flag.
  if (folder) flags |= FILE_FLAG_BACKUP_SEMANTICS;
  ::SetLastError(0);
  HANDLE h = ::CreateFileW(path.c_str(), wanted, share, nullptr, how, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = LastError();
    return nullptr;
  }
  // OPEN_ALWAYS succeeds either way and leaves ERROR_ALREADY_EXISTS when the file was there. The
  // error was set to 0 before the open, and no other system call may come between that open and
  // this test.
  if (created) *created = how == CREATE_NEW || (how == OPEN_ALWAYS && ::GetLastError() == 0);
  return h;
}

Handle HoldFolder(const std::wstring& path, int* error) {
  // The right to list the folder matters: Windows does not enforce sharing for a handle that holds
  // attribute rights alone. Together with the missing FILE_SHARE_DELETE it keeps the folder in
  // place until Close.
  HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = LastError();
    return nullptr;
  }
  return h;
}

void Close(Handle handle) {
  // Null is allowed, so callers may close what was never opened.
  if (handle) ::CloseHandle(Native(handle));
}

bool ReadAt(Handle handle, std::uint64_t offset, void* buffer, std::size_t size, std::size_t* done,
            int* error) {
  OVERLAPPED at = At(offset);
  DWORD got = 0;
  // ReadFile takes a 32-bit count, so one call moves at most 1 GiB. For 3 GiB the caller has to go
  // on from `offset` plus *done.
  const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  *done = 0;
  if (!::ReadFile(Native(handle), buffer, want, &got, &at)) {
    *error = LastError();
    // With an explicit offset, a read at or past the end fails with this error. It is turned into
    // success with *done at 0, though *error keeps the number, so callers must go by the return
    // value.
    if (*error == ERROR_HANDLE_EOF) return true;
    return false;
  }
  *done = got;
  return true;
}

// Has the same 1 GiB limit as ReadAt. *done is set even on failure, and *error is left untouched
// on success.
bool WriteAt(Handle handle, std::uint64_t offset, const void* buffer, std::size_t size,
             std::size_t* done, int* error) {
  OVERLAPPED at = At(offset);
  DWORD put = 0;
  const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  const BOOL ok = ::WriteFile(Native(handle), buffer, want, &put, &at);
  *done = put;
  if (!ok) *error = LastError();
  return ok != 0;
}

// The handle must have been opened with kWrite, or the system refuses.
bool Flush(Handle handle, int* error) {
  if (::FlushFileBuffers(Native(handle))) return true;
  *error = LastError();
  return false;
}

bool Truncate(Handle handle, int* error) {
  // Zeroed, so the new end of file is 0. The call leaves the file pointer out of it, but needs a
  // handle opened with kWrite.
  FILE_END_OF_FILE_INFO end = {};
  if (::SetFileInformationByHandle(Native(handle), FileEndOfFileInfo, &end, sizeof end))
    return true;
  *error = LastError();
  return false;
}

// Needs a handle opened with kDelete. Working through the handle removes the very file that was
// opened, even if its path has since come to name another.
bool DeleteThrough(Handle handle, int* error) {
  FILE_DISPOSITION_INFO gone = {};
  gone.DeleteFile = TRUE;
  if (::SetFileInformationByHandle(Native(handle), FileDispositionInfo, &gone, sizeof gone))
    return true;
  *error = LastError();
  return false;
}

// Fills every field, including the serial and index that MediumOf builds its key from. On failure
// *info stays as it was.
bool InfoOf(Handle handle, Info* info) {
  BY_HANDLE_FILE_INFORMATION i;
  if (!::GetFileInformationByHandle(Native(handle), &i)) return false;
  // The halves are widened before the shift; shifting a 32-bit value by 32 would be undefined.
  info->size = (static_cast<std::uint64_t>(i.nFileSizeHigh) << 32) | i.nFileSizeLow;
  info->serial = i.dwVolumeSerialNumber;
  info->index = (static_cast<std::uint64_t>(i.nFileIndexHigh) << 32) | i.nFileIndexLow;
  info->folder = (i.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->readOnly = (i.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info->link = (i.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return true;
}

// The attribute query gives no volume serial or file index, so both stay 0 here; to tell files
// apart, open them and use InfoOf.
bool InfoAt(const std::wstring& path, Info* info) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return false;
  *info = Info{};
  info->size = (static_cast<std::uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
  info->folder = (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->readOnly = (a.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info->link = (a.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return true;
}

// Adds to *entries without clearing it, so a caller reusing a vector must empty it first.
bool ListFolder(const std::wstring& folder, std::vector<Entry>* entries) {
  std::wstring pattern = folder;
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  // FindExInfoBasic leaves out the short 8.3 names, which are not used here.
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
  // The root of an empty volume has no "." or ".." entries, so the search finds nothing. That is a
  // readable folder without entries, not a failure.
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  // The first entry came with the opening of the search, so it is stored before the next one is
  // fetched.
  do {
    Entry e;
    e.name = found.cFileName;
    e.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    e.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.readOnly = (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    e.hidden = (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    entries->push_back(e);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return true;
}

// Bit 0 stands for A, bit 1 for B and so on, the order ResolveDrive tests.
std::uint32_t LogicalDrives() { return ::GetLogicalDrives(); }

unsigned DriveTypeOf(const std::wstring& root) { return ::GetDriveTypeW(root.c_str()); }

bool FreeBytes(const std::wstring& root, std::uint64_t* bytes, int* error) {
  // `mine` is what this user may still take and can be below `all`, the volume's free space, when
  // quotas apply.
  ULARGE_INTEGER mine, total, all;
  if (!::GetDiskFreeSpaceExW(root.c_str(), &mine, &total, &all)) {
    *error = LastError();
    return false;
  }
  *bytes = mine.QuadPart;
  return true;
}

std::wstring ModulePath() {
  // Has room for the longest path Windows allows. A result that fills the buffer was cut, and is
  // given up as empty instead of passed on.
  std::wstring path(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return std::wstring();
  path.resize(n);
  return path;
}

std::wstring Environment(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  // 0 means unset or empty; a value that does not fit returns the size it needs, which is at least
  // the buffer's. Both give an empty string, which ReadOverrideOnce takes as no override.
  if (n == 0 || n >= value.size()) return std::wstring();
  value.resize(n);
  return value;
}

// The system has two codes for a full medium, and either may come from a write.
bool IsFull(int error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }
bool IsTooLarge(int error) { return error == ERROR_FILE_TOO_LARGE; }
bool IsReadOnlyMedium(int error) { return error == ERROR_WRITE_PROTECT; }
bool IsSharing(int error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// With length -1 the count includes the closing zero: "A:" gives n = 3, and the string is cut back
// to 2. Bytes that are not valid UTF-8 are replaced, not refused.
std::wstring Widen(const char* utf8) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
  wide.resize(static_cast<std::size_t>(n - 1));
  return wide;
}

// The reverse of Widen, with the same count and cut. It reads up to the first zero character, so
// anything behind one inside the string is dropped.
std::string Narrow(const std::wstring& wide) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<std::size_t>(n - 1));
  return s;
}

}  // namespace winfs
