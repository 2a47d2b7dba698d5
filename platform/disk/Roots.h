// Drives' root folders, held open while the program works on their media.
//
// Every file of a drive is reached beneath a descriptor of its root, so no
// name swapped on the way can lead a call elsewhere. A root is held for as
// long as a file on its medium is open or waits for its commit; one that no
// file holds stays open only until the program waits for the user (a box or
// a dialog), commits that drive or takes its medium out, so that between
// disks the program holds nothing open on a removable medium. A root is opened by its mount point
// only when the mount table says so, and the descriptor must be that mount's root; a medium that
// does not answer within a deadline counts as no medium, and is not asked again while the first
// request still waits.
#pragma once

#include <cstdint>
#include <string>

#include "platform/disk/Drives.h"

struct HeldRoot;

// Resolves drive number `drive` (0 = A:) and holds its root: 1, the slot as
// the medium now in the drive has it (its medium number asked of the medium
// itself where the drive follows the mounts) and the root, which the caller
// lets go of; 0 when the letter is no drive, holds no medium or its root
// cannot be opened in time.
int HoldRoot(int drive, DriveSlot* slot, HeldRoot** root);

// One more holder of a held root.
void KeepRoot(HeldRoot* root);

// One holder less. A root no one holds stays open for the next call on the
// same medium until LetGoOfIdleRoots.
void LetGoOfRoot(HeldRoot* root);

// Closes the roots no file holds: of drive `drive` (0 = A:), or of every
// drive for -1.
void LetGoOfIdleRoots(int drive = -1);

// The descriptor of a held root, its folder's identity, and the id of the
// mount the folder lies on (0 where not told).
int RootFd(const HeldRoot* root);
std::uint64_t RootDevice(const HeldRoot* root);
std::uint64_t RootInode(const HeldRoot* root);
std::uint64_t RootMountId(const HeldRoot* root);

// The folder's last change as the root's open saw it, the first time it is
// asked after the open: a look made a moment later needs no call of its own.
// False once asked, or where the open was not told.
bool TakeRootOpenTime(const HeldRoot* root, std::int64_t* seconds, long* nanoseconds);

// The free space of the root's filesystem as a look just found it, kept
// for one use until anything is written there: a file made right after the
// look needs no look of its own. Any write forgets every root's, since
// two drives may share a filesystem.
void NoteRootFree(HeldRoot* root, std::uint64_t bytes);
void ForgetRootsFree();
bool TakeRootFree(HeldRoot* root, std::uint64_t* bytes);

// Whether the root's entries were read through its descriptor before, which
// then stands past its start; counts this reading.
bool RootListedBefore(const HeldRoot* root);

// Whether the mount that holds host path `path` answers: at once where it
// answered since the mounts last changed, otherwise its root is asked under
// the deadline. A path the user names is looked at only once this is so.
bool MountOfPathAnswers(const std::string& path);

// How many roots are open now, held or idle.
int HeldRootCount();

// Holds a root for one scope.
class RootHold {
 public:
  RootHold() = default;
  ~RootHold() { Release(); }
  RootHold(const RootHold&) = delete;
  RootHold& operator=(const RootHold&) = delete;
  // Holds drive `drive`'s root as HoldRoot does, letting go of any held
  // before; 1 and *slot, or 0.
  int Hold(int drive, DriveSlot* slot) {
    Release();
    return HoldRoot(drive, slot, &m_root);
  }
  // Holds `root` too, letting go of any held before.
  void Share(HeldRoot* root) {
    if (root) KeepRoot(root);
    Release();
    m_root = root;
  }
  void Release() {
    if (m_root) LetGoOfRoot(m_root);
    m_root = nullptr;
  }
  HeldRoot* get() const { return m_root; }
  int fd() const { return m_root ? RootFd(m_root) : -1; }

 private:
  HeldRoot* m_root = nullptr;
};
