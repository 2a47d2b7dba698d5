// The core of every test that touches disks: a temporary root folder, a
// drive table that holds only the test's drives, and one reset of what the
// program and its platform layer keep between runs.
//
//   qvtest::TempDrives disks;                      // fresh root; the state reset
//   disks.AddDrive('A', "removable", "disk1");     // A: is the folder <root>/disk1
//   disks.AddDrive('B', "removable", "");          // B: a removable drive without a medium
//   disks.AddDrive('D', "fixed", "d", 1457664);    // a virtual disk of that capacity
//   disks.SetDriveTable("C=fixed:/;E=fixed:{}/e"); // a table written out; {} is the root
//   disks.WriteHostFile(disks.PathUnder("e/A.DAT"), "bytes");
//
// The machine's own mounts are hidden: until a test names C:, it is "/" and
// no other drive exists. Everything is undone when the object goes: the
// tmpfs mounts made here, the drive table, the injected disk faults, the
// program's shared values, and the root with everything in it (read-only
// files and folders included).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

// Puts back what a fresh start of the program finds: the run state, the busy
// guard, the main window and module path globals, the destination dialog's
// shared values, the drop handler's engine hooks, and the platform layer's
// test overrides (drive table, mount list, module path, disk faults, file
// open observer), and forgets the media the program asked to take out
// (support/MediaStandIn.h). A main window still open is not deleted: its
// owner does that first.
void ResetProgramState();

// `size` bytes from a fixed generator seeded with `seed`: the same bytes for
// the same seed on every machine (xorshift32 of seed + 0x9E3779B9, one byte
// per step from bits 24..31).
std::string SeededBytes(std::uint64_t size, std::uint32_t seed);

class TempDrives {
 public:
  TempDrives();
  ~TempDrives();
  TempDrives(const TempDrives&) = delete;
  TempDrives& operator=(const TempDrives&) = delete;

  // Set-up problems (a folder that could not be made, a table refused, ...),
  // one line each; empty when all went well.
  const std::vector<std::string>& Problems() const { return m_problems; }

  const std::string& Root() const { return m_root; }
  // Host path of `relative` under the root; nothing is created.
  std::string PathUnder(const std::string& relative) const;
  // Host path of folder `name` (relative to the root), created.
  std::string Folder(const std::string& name);

  // ---- drives ----
  // type: "removable", "fixed" or "remote"; folder: a folder under the root,
  // "" for a removable drive without a medium; capacity non-zero: a virtual
  // disk. Returns 1, or 0 with a problem noted.
  int AddDrive(char letter, const std::string& type, const std::string& folder,
               std::uint64_t capacity = 0);
  // Puts folder `folder` (under the root) into the drive as its medium; ""
  // takes it out.
  int PutMedium(char letter, const std::string& folder);
  // The whole table as its entries (LETTER=TYPE:FOLDER[@CAPACITY];...), with
  // "{}" standing for the root; replaces what AddDrive set.
  int SetDriveTable(const std::string& entries);

  // ---- host files ----
  // By host path; the parent folders are made. Returns 1, or 0 with a
  // problem noted.
  int WriteHostFile(const std::string& hostPath, const std::string& bytes, unsigned mode = 0644);
  int MakeHostFolder(const std::string& hostPath, unsigned mode = 0755);
  // The file's bytes; false when it cannot be read.
  static bool ReadHostFile(const std::string& hostPath, std::string* bytes);
  // Every entry under the root, with type, size, mode, time and a content
  // hash, one line each: two equal snapshots mean nothing was created,
  // changed or removed.
  std::string Snapshot() const;

  // ---- mounts ----
  // Mounts a tmpfs at `relative` with `options`; false when this process may
  // not mount (not root, no namespace rights): the caller skips.
  bool MountTmpfs(const std::string& relative, const char* options);
  bool RemountReadOnly(const std::string& relative, const char* options);
  // Makes a filesystem of `fsType` (ext2, ext4, vfat, ...) in an image file
  // of `bytes` beside `relative` and loop-mounts it there; false when this
  // process may not (not root, no loop devices, no mkfs): the caller skips.
  bool MountImage(const std::string& relative, const char* fsType, std::uint64_t bytes);
  // Makes a FAT image of `bytes` beside `relative` and mounts it there through
  // FUSE (fusefat, run as this process's child until the mount goes); false
  // when this process may not (not root, no /dev/fuse, no fusefat or
  // mkfs.fat): the caller skips.
  bool MountFatThroughFuse(const std::string& relative, std::uint64_t bytes);

 protected:
  bool Problem(const std::string& what);

 private:
  int ApplyDrives();

  std::string m_root;
  struct DriveEntry {
    std::string type;  // empty: not set
    std::string host;  // host folder; empty: no medium
    std::uint64_t capacity = 0;
  };
  DriveEntry m_drives[26];
  std::vector<std::string> m_mounts;
  std::vector<pid_t> m_fuseDaemons;  // end once their mounts are gone
  std::vector<std::string> m_problems;
};

}  // namespace qvtest
