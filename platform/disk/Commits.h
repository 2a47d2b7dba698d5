// Files written and closed since their medium was last committed: the
// commit (dos::commit) waits until the user may take the medium out.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk/Roots.h"

struct WrittenFile {
  int drive = -1;  // 0 = A:
  std::string host;
  std::vector<std::string> parts;  // its path below the drive's root
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t medium = 0;
  std::string root;
};

// Queues a closed file for its medium's commit, unless it waits already.
// `fd`: its descriptor, which the queue keeps for the commit when it may
// (a few at a time), together with its root, so that the commit reaches
// the file that was written whatever has its name by then, and costs no
// reopen; `flags`: its access and appending (O_ACCMODE | O_APPEND) as it
// was opened. True when it kept it, and then the caller must not close it.
bool QueueForCommit(const WrittenFile& file, int fd, int flags, bool mayKeep, HeldRoot* root);

// The kept descriptor of a queued file that is opened again to be written
// on (a restored file, chunk after chunk): taken out of the queue with its
// flags, for the new stream that owes its commit now; -1 for none.
int TakeKept(dev_t device, ino_t inode, int flags);

// A file taken off its medium gives its room back only once no descriptor
// holds it.
void LetGoOfKept(dev_t device, ino_t inode);

// Commits the files queued for drive number `drive` (1 = A:), what their
// streams gathered already written out (dos::commit): 0, or -1 when one of
// them or their folders failed to reach the medium.
int CommitDrive(unsigned drive);

// dos::commit for every drive with files queued, then an empty queue: 0, or
// -1 when one commit failed.
int CommitAllQueued();
