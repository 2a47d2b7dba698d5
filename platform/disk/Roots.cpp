#include "platform/disk/Roots.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/disk/DiskHook.h"
#include "platform/types/UserWaits.h"

struct HeldRoot {
  int drive = -1;
  DriveSlot slot;                 // as the medium told it
  std::uint64_t tableMedium = 0;  // the medium number the table gave before it was asked
  int fd = -1;
  int users = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t mountId = 0;  // the mount the folder lies on
  // The folder's last change as the open saw it, until first asked; and
  // whether its entries were read through the descriptor since.
  mutable bool openTimeUnasked = false;
  std::int64_t openSeconds = 0;
  long openNanoseconds = 0;
  mutable bool listed = false;
  // The free space a look just found, until a write or a use.
  bool freeKnown = false;
  std::uint64_t freeBytes = 0;
  std::uint64_t generation = 0;  // the mounts as they were when it was opened
};

namespace {

// Long enough for a slow stick to wake, short enough that a prompt never
// seems to hang.
constexpr auto kAnswerWithin = std::chrono::milliseconds(2500);

std::vector<HeldRoot*> g_held;

// One opening of a root, made on a thread of its own so that a medium that
// does not answer holds only that thread.
struct Opening {
  std::mutex lock;
  std::condition_variable answered;
  bool done = false;
  bool abandoned = false;  // the caller stopped waiting: the thread closes what it opened
  int fd = -1;
  RootStatus status;
};

// Roots whose opening did not answer in time and still has not: asked
// again only once it has.
std::map<std::string, std::shared_ptr<Opening>> g_stalled;

// Roots that answered since the mounts last changed: opened again at once,
// and their identity stands; and the mounts whose roots answered: a folder
// on them is opened at once too, since their filesystem answers.
struct Answered {
  std::string root;
  std::uint64_t generation = 0;
  RootStatus status;
};
std::vector<Answered> g_answered;
std::vector<std::pair<std::string, std::uint64_t>> g_answeringMounts;  // mount point, generation

bool MountAnswers(const std::string& root, std::uint64_t generation) {
  const std::string mount = MountPointOf(root);
  if (mount.empty()) return false;
  for (const auto& known : g_answeringMounts)
    if (known.first == mount && known.second == generation) return true;
  return false;
}

void NoteAnswered(const std::string& mount, std::uint64_t generation) {
  g_answeringMounts.erase(
      std::remove_if(
          g_answeringMounts.begin(), g_answeringMounts.end(),
          [&](const auto& known) { return known.first == mount || known.second != generation; }),
      g_answeringMounts.end());
  g_answeringMounts.emplace_back(mount, generation);
}

struct Probe {
  int fd = -1;
  RootStatus status;
};

// Opens a root and asks its status: the descriptor, or -1.
int OpenAndStat(DiskHook& disk, const std::string& root, bool medium, RootStatus* status) {
  const int fd = disk.OpenRoot(root.c_str());
  if (fd < 0 || disk.StatRoot(fd, medium, status)) return fd;
  ::close(fd);
  return -1;
}

bool OpenInTime(const std::string& root, bool medium, Probe* probe) {
  auto stalled = g_stalled.find(root);
  if (stalled != g_stalled.end()) {
    std::lock_guard<std::mutex> held(stalled->second->lock);
    if (!stalled->second->done) return false;
  }
  if (stalled != g_stalled.end()) g_stalled.erase(stalled);

  DiskHook* disk = &Disk();
  if (!SeamAnswersOffThread()) {
    // A hook that may be gone before a late answer comes: asked here.
    probe->fd = OpenAndStat(*disk, root, medium, &probe->status);
    return probe->fd >= 0;
  }
  auto opening = std::make_shared<Opening>();
  std::thread([opening, disk, root, medium] {
    RootStatus status;
    const int fd = OpenAndStat(*disk, root, medium, &status);
    std::lock_guard<std::mutex> held(opening->lock);
    opening->done = true;
    if (opening->abandoned) {
      if (fd >= 0) ::close(fd);
      return;
    }
    opening->fd = fd;
    opening->status = std::move(status);
    opening->answered.notify_all();
  }).detach();

  std::unique_lock<std::mutex> held(opening->lock);
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
  if (!opening->answered.wait_until(held, deadline, [&] { return opening->done; })) {
    opening->abandoned = true;
    g_stalled[root] = opening;
    return false;
  }
  probe->fd = opening->fd;
  probe->status = opening->status;
  return probe->fd >= 0;
}

// Opens a root: at once where it answered since the mounts last changed,
// otherwise under the deadline.
bool OpenRoot(const std::string& root, bool medium, Probe* probe) {
  const std::uint64_t generation = MountGeneration();
  for (const Answered& known : g_answered) {
    if (known.root != root || known.generation != generation ||
        (medium && known.status.identity.empty()))
      continue;
    // The folder as it is now; what its medium said of itself stands.
    probe->fd = OpenAndStat(Disk(), root, false, &probe->status);
    probe->status.identity = known.status.identity;
    return probe->fd >= 0;
  }
  // A folder on a mount that answers since the mounts last changed is
  // opened at once: no thread of its own for each disk's folder.
  if (MountAnswers(root, generation)) {
    probe->fd = OpenAndStat(Disk(), root, medium, &probe->status);
    if (probe->fd < 0) return false;
  } else if (!OpenInTime(root, medium, probe)) {
    return false;
  }
  const std::string mount = MountPointOf(root);
  if (!mount.empty()) NoteAnswered(mount, generation);
  g_answered.erase(std::remove_if(g_answered.begin(), g_answered.end(),
                                  [&](const Answered& known) {
                                    return known.root == root || known.generation != generation;
                                  }),
                   g_answered.end());
  g_answered.push_back({root, generation, probe->status});
  return true;
}

bool Matches(const HeldRoot* held, int drive, const DriveSlot& slot) {
  return held->drive == drive && held->slot.root == slot.root &&
         held->slot.mountId == slot.mountId && held->slot.capacity == slot.capacity &&
         (held->tableMedium == slot.medium || held->slot.medium == slot.medium);
}

void Close(HeldRoot* root) {
  g_held.erase(std::find(g_held.begin(), g_held.end(), root));
  ::close(root->fd);
  delete root;
}

// A root held for the drive's medium now; an idle one of another medium
// the drive held before is closed.
HeldRoot* FindHeld(int drive, const DriveSlot& slot) {
  HeldRoot* found = nullptr;
  std::vector<HeldRoot*> stale;
  for (HeldRoot* held : g_held) {
    if (held->drive != drive) continue;
    // One no file holds may have been swapped for another medium since the
    // mounts changed: it is opened and asked again.
    const bool current = held->users > 0 || held->generation == MountGeneration();
    if (!found && current && Matches(held, drive, slot))
      found = held;
    else if (held->users == 0)
      stale.push_back(held);
  }
  for (HeldRoot* held : stale) Close(held);
  return found;
}

// Whenever the program waits for the user, a medium may be taken out.
const bool g_letGoWhileTheUserWaits = (AddUserWaitListener([] { LetGoOfIdleRoots(-1); }), true);

// Opens the root of `slot` and checks that it is what the slot says: for a
// drive that follows the mounts, the root of that very mount.
int OpenChecked(const DriveSlot& slot, Probe* probe) {
  const bool followsMounts = slot.mountSlot >= 0;
  if (!OpenRoot(slot.root, followsMounts, probe)) return 0;
  if (probe->status.folder && !followsMounts) return 1;
  if (probe->status.folder && probe->status.mountRoot &&
      (probe->status.mountId == 0 || probe->status.mountId == slot.mountId))
    return 1;
  ::close(probe->fd);
  probe->fd = -1;
  return 0;
}

}  // namespace

int HoldRoot(int drive, DriveSlot* slot, HeldRoot** root) {
  *root = nullptr;
  DriveSlot now;
  if (!ResolveDrive(drive, &now) || now.root.empty()) return 0;
  // A root held for the medium now in the drive is held once more.
  auto share = [&](HeldRoot* held) {
    ++held->users;
    *slot = held->slot;
    *root = held;
    return 1;
  };
  if (HeldRoot* held = FindHeld(drive, now)) return share(held);
  Probe probe;
  if (!OpenChecked(now, &probe)) {
    if (now.mountSlot < 0) return 0;
    // The mounts changed since the table was built: build it again and try
    // what it says now, once.
    RebuildDriveTable();
    if (!ResolveDrive(drive, &now) || now.root.empty()) return 0;
    if (HeldRoot* held = FindHeld(drive, now)) return share(held);
    if (!OpenChecked(now, &probe)) return 0;
  }
  auto* held = new HeldRoot;
  held->drive = drive;
  held->slot = now;
  held->tableMedium = now.medium;
  if (now.mountSlot >= 0) held->slot.medium = MediumOfIdentity(drive, now, probe.status.identity);
  held->fd = probe.fd;
  held->users = 1;
  held->generation = MountGeneration();
  held->device = probe.status.device;
  held->inode = probe.status.inode;
  held->mountId = probe.status.mountId;
  held->openTimeUnasked = probe.status.timed;
  held->openSeconds = probe.status.changedSeconds;
  held->openNanoseconds = probe.status.changedNanoseconds;
  g_held.push_back(held);
  *slot = held->slot;
  *root = held;
  return 1;
}

void KeepRoot(HeldRoot* root) {
  if (root) ++root->users;
}

void LetGoOfRoot(HeldRoot* root) {
  if (root && root->users > 0) --root->users;
}

void LetGoOfIdleRoots(int drive) {
  std::vector<HeldRoot*> idle;
  for (HeldRoot* held : g_held)
    if (held->users == 0 && (drive < 0 || held->drive == drive)) idle.push_back(held);
  for (HeldRoot* held : idle) Close(held);
}

bool MountOfPathAnswers(const std::string& path) {
  const std::string mount = MountPointOf(path);
  if (mount.empty()) return true;  // on no mount the list names: nothing to wait for
  const std::uint64_t generation = MountGeneration();
  if (MountAnswers(mount, generation)) return true;
  Probe probe;
  if (!OpenInTime(mount, false, &probe)) return false;
  ::close(probe.fd);
  NoteAnswered(mount, generation);
  return true;
}

int RootFd(const HeldRoot* root) { return root ? root->fd : -1; }
std::uint64_t RootDevice(const HeldRoot* root) { return root ? root->device : 0; }
std::uint64_t RootInode(const HeldRoot* root) { return root ? root->inode : 0; }
std::uint64_t RootMountId(const HeldRoot* root) { return root ? root->mountId : 0; }

bool TakeRootOpenTime(const HeldRoot* root, std::int64_t* seconds, long* nanoseconds) {
  if (!root || !root->openTimeUnasked) return false;
  root->openTimeUnasked = false;
  *seconds = root->openSeconds;
  *nanoseconds = root->openNanoseconds;
  return true;
}

void NoteRootFree(HeldRoot* root, std::uint64_t bytes) {
  if (!root) return;
  root->freeKnown = true;
  root->freeBytes = bytes;
}

void ForgetRootsFree() {
  for (HeldRoot* root : g_held) root->freeKnown = false;
}

bool TakeRootFree(HeldRoot* root, std::uint64_t* bytes) {
  if (!root || !root->freeKnown) return false;
  root->freeKnown = false;
  *bytes = root->freeBytes;
  return true;
}

bool RootListedBefore(const HeldRoot* root) {
  if (!root) return true;
  const bool before = root->listed;
  root->listed = true;
  return before;
}

int HeldRootCount() { return static_cast<int>(g_held.size()); }
