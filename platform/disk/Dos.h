// DOS file services: streams, file status, existence, deletion, directory
// search and free space, all on DOS paths (X:\FOLDER\NAME.EXT).
//
// The program reaches files only through these calls. Offsets and sizes
// are 64-bit; every call fails quietly (no box, no signal) for a drive without
// a medium, a letter without a drive, or a path that would leave its drive.
//
// On POSIX the calls live in platform/disk/: opens in DosOpen.cpp, streams
// and commits in DosStreams.cpp, status, deletion and free space in
// DosStatus.cpp, files made in shared folders in DosCreate.cpp, the
// directory search in DosFilesSearch.cpp, held folders in Beneath.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/types/Types.h"

namespace dos {

struct FILE;  // an open stream; opaque to the program

// Origins of fseek, named apart from the C library's SEEK_* macros.
constexpr int kSeekSet = 0;
constexpr int kSeekCur = 1;
constexpr int kSeekEnd = 2;

// Opens a stream with the logic's mode strings: "r+b" (existing file, read and
// update; fails for a missing file, a folder, a read-only file and a drive
// without a medium; opens for reading only on a read-only filesystem), "w+b"
// (create or empty, read and update), "ab" (append, create when missing);
// "rb", "wb" and "a+b" as in C. Only regular files open. Read-only is the DOS
// attribute: a file whose owner write bit is clear, even for root; opening it
// for writing fails (except "r+b" on a read-only filesystem, which reads).
// Returns null on failure.
FILE* fopen(const char* path, const char* mode);

// As fopen, but sharing is denied to everybody else: also fails while another
// process holds the file open, whoever owns the file. Used by the drop
// classification. The host has no mandatory sharing modes; the open is
// refused when a write lease (F_SETLEASE) cannot be had because another
// process has the file open, or, where no lease may be taken (a file of
// another owner, a filesystem without leases), when another descriptor of the
// file shows among the processes this user can see (their /proc/PID/fdinfo,
// read without touching the file's filesystem, for a bounded time); the
// stream then holds an exclusive flock until it is closed.
FILE* fopen_exclusive(const char* path, const char* mode);

// As fopen, but fails, leaving the file as it was, when the path names one
// of the `count` files of `keep` (under whatever name): a copy never empties
// its own source.
struct FileId;
FILE* fopen_apart(const char* path, const char* mode, const FileId* keep, std::size_t count);

// Reads up to size * count bytes; returns the number of whole items read.
// A read that returns fewer bytes than asked sets the end indicator when the
// file ended and the error indicator when the medium failed. A stream read in
// order is read ahead in large pieces; a failing medium still shows at the
// byte where a direct read shows it.
std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream);

// Returns the items that really reached the file, written at once: a full
// medium, a virtual disk's capacity or the filesystem's largest file size
// shows as a short count at its true byte, never as a later error. The
// streams of fopen_new and fopen_same alone gather their writes while their
// medium's room reads well beyond what is gathered (see there).
std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream);

int fseek(FILE* stream, std::int64_t offset, int origin);  // 0 on success
std::int64_t ftell(FILE* stream);
int feof(FILE* stream);
int ferror(FILE* stream);

// Closes the stream. A stream that was written waits for the commit of its
// medium (commit()); the close itself does not wait for the medium. 0 on
// success, nonzero when the close failed.
int fclose(FILE* stream);

// Commits every file written and closed on the medium in drive number
// `drive` (1 = A) since its last commit, and their folders, so that the
// medium may be taken out. 0 when all of it reached the medium; -1 when a
// commit failed or the drive holds another medium now than the one they were
// written to. The files are forgotten either way.
int commit(unsigned drive);

// commit() of every drive that has files waiting; 0 when all of them reached
// their media.
int commit_all();

// Owns an open stream and closes it when it goes, on every path out of the
// owner's scope. Close() closes it at once and gives fclose's result, for
// the file whose commit must be read, or where the order of closes matters.
class File {
 public:
  File() = default;
  File(const char* path, const char* mode) : m_stream(fopen(path, mode)) {}
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `path` as fopen does, closing the stream held before; true when
  // it opened.
  bool Open(const char* path, const char* mode) {
    Close();
    m_stream = fopen(path, mode);
    return m_stream != nullptr;
  }
  // As Open, through fopen_apart.
  bool OpenApart(const char* path, const char* mode, const FileId* keep, std::size_t count) {
    Close();
    m_stream = fopen_apart(path, mode, keep, count);
    return m_stream != nullptr;
  }
  // Holds `stream` (null: none), closing the stream held before; true when
  // it holds one.
  bool Adopt(FILE* stream) {
    Close();
    m_stream = stream;
    return m_stream != nullptr;
  }
  operator FILE*() const { return m_stream; }
  // 0, or what fclose gave; a stream already closed gives 0 again.
  int Close() {
    FILE* stream = m_stream;
    m_stream = nullptr;
    return stream ? fclose(stream) : 0;
  }

 private:
  FILE* m_stream = nullptr;
};

// Which file an open stream is: two streams of the same file, under whatever
// names, have equal identities. The values are opaque.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
  bool operator<(const FileId& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};
// 0 and the identity on success, -1 for a null stream.
int identity(FILE* stream, FileId* id);
// The identity of the file a path names; -1 when it names no file.
int file_identity(const char* path, FileId* id);

// File status by path: 0 and the size on success, -1 on failure.
struct Stat {
  std::uint64_t size = 0;
  bool folder = false;
  bool readOnly = false;
};
int stat(const char* path, Stat* status);

// 1 when the path names an existing file or folder, 0 otherwise.
int exists(const char* path);

// Deletes a file; 0 on success. Folders and read-only files are kept, as DOS
// kept them.
int remove(const char* path);

// Directory search. The pattern is a DOS path whose last component may hold
// the wildcards * and ?; "*.*" matches every name. The attribute mask admits,
// besides ordinary files, entries with those attribute bits (0x10 folders,
// 0x02 hidden, 0x01 read-only is always admitted). Attribute bytes: 0x10
// folder, 0x01 read-only (owner write bit clear), 0x02 hidden (a name that
// begins with '.'); never archive or system. "." and ".." are reported, as
// plain folders (0x10), for every folder but a drive's root. Names are whole
// (up to 255 bytes), in name order; names that no DOS path can reach (a
// backslash or a control character in them) are left out. Matching ignores
// ASCII case; a pattern ending in ".*" also matches names without a dot.
constexpr BYTE _A_NORMAL = 0x00;
constexpr BYTE _A_RDONLY = 0x01;
constexpr BYTE _A_HIDDEN = 0x02;
constexpr BYTE _A_SYSTEM = 0x04;
constexpr BYTE _A_SUBDIR = 0x10;
constexpr BYTE _A_ARCH = 0x20;

struct find_t {
  BYTE attrib = 0;
  std::uint64_t size = 0;
  char name[256] = {};
  void* search = nullptr;  // the layer's search state; freed by the last findnext
};
// The entries are gathered at findfirst; a findfirst on a record whose search
// is still open ends that search first.
// 0 when an entry was found (and filled in), nonzero when none.
unsigned _dos_findfirst(const char* pattern, unsigned attributes, find_t* entry);
unsigned _dos_findnext(find_t* entry);
void _dos_findclose(find_t* entry);  // ends a search early; safe to call twice

// Free bytes of drive number `drive` (1 = A, 2 = B, ...), held at 0xFFFFFFFF.
// Returns 1 and sets *freeBytes on success, 0 when the drive cannot be queried.
// A medium that refused a write for any reason but the largest file size
// (no room, over a quota, failing) reads 0 until the drive holds another
// medium, a file on it that this program did not create is removed through
// remove(), or it reads more free than at the first measurement after the
// refusal (room made by the user).
int getdiskfree(unsigned drive, DWORD* freeBytes);

// Names the medium now in drive number `drive` (1 = A): the same number for
// as long as that medium stays in, another whenever the drive holds another
// one; 0 when the drive holds none.
std::uint64_t getmedium(unsigned drive);

}  // namespace dos

// Drive type of drive number 0 (A) to 25 (Z), as DRIVE_* of platform/types/Types.h.
UINT GetDriveType(int drive);

namespace dos {

// Files made in a folder that others may write to. The last component of
// `path` is looked for, created and opened through a descriptor of the
// folder that the rest of the path names (its components matched as in
// every DOS path; a folder below the drive's root must be no symbolic link
// itself), and a symbolic link at that name is never followed: it is an
// entry of its own, whether or not its target exists.

// Whether the folder holds an entry of that name (a file, a folder, a link,
// ...): 1 and the entry's name as the folder shows it in `name` (`size`
// bytes, 256 hold any), the exact name before one in another case; 0 when
// there is none or the folder cannot be read.
int find_entry(const char* path, char* name, std::size_t size);

// Removes the entry that find_entry names: a link goes, never its target.
// Folders and read-only files are kept, as remove keeps them. 0 on success.
int remove_entry(const char* path);

// A file made by fopen_new: which file it is, and when it was made where the
// filesystem tells, so that a file made later in its place is another one
// even when it is given the same inode number again.
struct MadeFile {
  FileId id;
  bool haveBirth = false;
  std::int64_t bornSeconds = 0;
  std::uint32_t bornNanoseconds = 0;
};

// Creates the file for appending, as "ab", only where the folder holds no
// entry of that name, and tells which file it made. Null when one is there
// (a link included) or the file cannot be made.
FILE* fopen_new(const char* path, MadeFile* made);

// Opens the file for appending, as "ab", only when the name still holds the
// file `made`; null for a link, another file or none.
//
// The streams of both gather what is written into writes of 256 KiB while
// the medium's free space reads more than 2 MiB beyond them, and write it out
// before a write at another place, any look at a file or a medium, a commit
// and the close. Near full they write at once, so a full medium shows as a
// short count. A medium that refuses a write-out all the same (over a quota,
// failing) fails the stream for good: every later write places nothing and
// the close fails, so what was reported but did not reach the file never
// passes for written.
FILE* fopen_same(const char* path, const MadeFile& made);

// Holds the folder `path` names open for the rest of a run: every later
// call on a path directly in that folder reaches it through this
// descriptor, so renaming or replacing a folder above it changes nothing
// the run touches. Holds one folder at a time: a new hold lets go of the
// last. 1 when it was opened, 0 when it is not there or is no folder.
int hold_folder(const char* path);

// Lets go of the folder hold_folder holds, and of whatever the services
// keep open on any medium for no open file: at a run's end. Safe when none
// is held.
void let_go_of_folders();

}  // namespace dos
