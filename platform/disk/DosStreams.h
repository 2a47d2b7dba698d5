// The streams of the DOS file services, and what their parts share: the
// opens (DosOpen.cpp), the looks at paths (DosStatus.cpp), the creation of
// files (DosCreate.cpp), the commits (Commits.cpp).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/DiskHook.h"
#include "platform/disk/Dos.h"

struct Place;        // platform/disk/Beneath.h
struct HeldRoot;     // platform/disk/Roots.h
struct VirtualDisk;  // platform/disk/VirtualDisks.h

// An open stream.
struct dos::FILE {
  int fd = -1;
  bool readable = false;
  bool writable = false;
  bool append = false;
  bool atEnd = false;
  bool failed = false;
  bool written = false;
  bool madeAnew = false;    // created by this open, to be written from its start
  bool exclusive = false;   // sharing denied: its lock goes with the descriptor
  bool removable = false;   // on a removable drive's medium
  bool owesCommit = false;  // written through an earlier stream, not yet committed
  int openFlags = 0;        // access and appending, as the descriptor was opened

  // Gathered writes: the last `gathered` bytes of `size` are here, not yet in
  // the file. `lost`: a write-out was refused, so bytes reported as written
  // are not in the file.
  bool gathers = false;  // a restored file's stream (GatherWrites), or one made anew
                         // on a medium that keeps no quotas
  std::unique_ptr<char[]> gather;
  std::size_t gathered = 0;
  bool roomy = false;          // the medium had room well beyond a buffer's worth
  std::uint64_t roomLeft = 0;  // its free space when measured, less what was gathered since
  bool lost = false;
  std::uint64_t gatherEnd = UINT64_MAX;  // gathered only while the file stays within it
  std::int64_t position = 0;             // where the next read or write goes (pread/pwrite)
  std::int64_t size = 0;                 // the file's size as this stream knows it
  std::string host;
  std::vector<std::string> parts;  // its path below the drive's root
  HeldRoot* root = nullptr;        // its drive's root, held while it is open
  dev_t device = 0;
  ino_t inode = 0;
  std::shared_ptr<VirtualDisk> disk;  // set for a file in a virtual disk's root
  bool onVirtualDisk = false;         // anywhere in a virtual disk's folder
  std::uint64_t medium = 0;           // the medium the file is on, as its drive named it
  std::string mediumRoot;
  int drive = -1;  // the drive it was opened on, 0 = A:

  // Read-ahead: a read that starts where the last one ended is served from
  // one large read of the file. Dropped by a seek and by a write.
  std::unique_ptr<char[]> ahead;
  std::int64_t aheadStart = 0;  // file offset of ahead[0]
  std::size_t aheadFill = 0;
  std::int64_t readEnd = -1;  // where the last read ended

  HookedFile Hooked() const {
    HookedFile file;
    file.host = host.c_str();
    file.device = static_cast<std::uint64_t>(device);
    file.inode = static_cast<std::uint64_t>(inode);
    return file;
  }
};

// The stream over `fd`, a regular file opened by the caller with the access
// given, whose status is `st` and whose place is `place`; `created`: the
// open made the file. The stream owns the descriptor from here on, and
// holds the place's root while it is open.
dos::FILE* AdoptStream(int fd, const struct ::stat& st, Place* place, bool readable, bool writable,
                       bool append, bool created, const char* modeText);

// What the removal of the entry at `place`, whose status was `st`, changes:
// a virtual disk's count of its bytes, and the full mark of the medium.
void NoteRemoved(const Place& place, const struct ::stat& st);

// Lets an append-only stream gather its writes into large ones while its
// medium has room well beyond them (a restored file: a refusal at the
// write-out fails its later writes and its close, which end the run).
void GatherWrites(dos::FILE* stream);

// The stream's file was written through an earlier stream whose commit it
// takes over: it is committed once this one is closed, written or not.
void OwesCommit(dos::FILE* stream);

// A stream written from its end on gathers its writes wherever the medium
// can say what may refuse them: only a full medium, or a quota whose room
// is then counted as the free space is. Where it cannot be told, every
// write goes out at once, so that a refusal shows at its true byte.
void GatherWhereNothingElseRefuses(dos::FILE* stream);

// Writes out whatever streams gathered, before a look at a file or a medium,
// so that the look sees it.
void WriteOutEverything();
