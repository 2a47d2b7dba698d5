#include "platform/disk/Drives.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/disk/DiskHook.h"

namespace {

struct Mount {
  std::string key;  // mount id, device and mount point: one mounting of one medium
  std::uint64_t id = 0;
  unsigned major = 0;
  unsigned minor = 0;
  std::string mountPoint;
  std::string fsType;
  std::string source;
};

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The backslash needs three characters after it, and a first digit of at most 3 keeps the
    // value within a byte. "\040" gives 0*64 + 4*8 + 0 = 32, a space. Anything else after a
    // backslash is copied unchanged.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char* p = field.c_str() + i + 1;
      if (p[0] >= '0' && p[0] <= '3' && p[1] >= '0' && p[1] <= '7' && p[2] >= '0' && p[2] <= '7') {
        out.push_back(static_cast<char>((p[0] - '0') * 64 + (p[1] - '0') * 8 + (p[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// One line: ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPER
int ParseMountLine(const std::string& line, Mount* mount) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  std::string field;
  while (in >> field) fields.push_back(field);
  if (fields.size() < 6) return 0;
  std::size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  if (dash + 1 >= fields.size()) return 0;  // no filesystem type
  unsigned major = 0, minor = 0;
  if (std::sscanf(fields[2].c_str(), "%u:%u", &major, &minor) != 2) return 0;
  mount->key = fields[0] + ' ' + fields[2] + ' ' + fields[4];
  mount->id = std::strtoull(fields[0].c_str(), nullptr, 10);
  mount->major = major;
  mount->minor = minor;
  mount->mountPoint = Unescape(fields[4]);
  mount->fsType = fields[dash + 1];
  mount->source = dash + 2 < fields.size() ? Unescape(fields[dash + 2]) : std::string();
  return mount->mountPoint.size() > 0 && mount->mountPoint[0] == '/';
}

// Names are compared whole, so "nfs" does not take in "nfsd", which IsPseudoType lists.
bool IsNetworkType(const std::string& type) {
  static const char* const kTypes[] = {
      "nfs",  "nfs4",      "cifs",       "smb3",        "smbfs",          "9p",       "afs",
      "ceph", "glusterfs", "fuse.sshfs", "fuse.rclone", "fuse.glusterfs", "fuse.ceph"};
  for (const char* t : kTypes)
    if (type == t) return true;
  return false;
}

// host:/path or //host/share.
bool IsNetworkSource(const std::string& source) {
  if (source.rfind("//", 0) == 0 && source.size() > 2) return true;
  std::size_t colon = source.find(":/");
  // The first slash must be the one right after the colon. "server:/export" has its colon at 6 and
  // its first slash at 7, so it passes; "a/b:/c" has a slash before the colon and fails.
  return colon != std::string::npos && colon > 0 && source[0] != '/' && source.find('/') > colon;
}

// Mounts of these types get no drive, unless one is the root. "fuseblk" is not caught by the test
// for "fuse." below, so block devices mounted through FUSE still count as media.
bool IsPseudoType(const std::string& type) {
  static const char* const kTypes[] = {
      "proc",    "sysfs",       "cgroup",   "cgroup2",    "devtmpfs", "devpts",    "tmpfs",
      "ramfs",   "squashfs",    "overlay",  "overlayfs",  "aufs",     "mqueue",    "debugfs",
      "tracefs", "securityfs",  "pstore",   "bpf",        "configfs", "fusectl",   "hugetlbfs",
      "autofs",  "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",     "selinuxfs", "nfsd",
      "rootfs",  "devfs",       "usbfs",    "zram",       "erofs"};
  for (const char* t : kTypes)
    if (type == t) return true;
  // FUSE helpers of the desktop (portals, gvfs, lxcfs, snaps) are no media;
  // the network ones were taken before.
  return type.rfind("fuse.", 0) == 0 || type == "fuse";
}

// True only for something inside the folder, not for the folder itself: "/media/x" passes, while
// "/media", "/media/" and "/mediax" do not. The folder must be given without a trailing slash.
bool Below(const std::string& path, const char* folder) {
  std::size_t n = std::strlen(folder);
  return path.size() > n + 1 && path.compare(0, n, folder) == 0 && path[n] == '/';
}

bool IsSystemFolder(const std::string& mountPoint) {
  if (Below(mountPoint, "/run/media")) return false;
  // Containers bind single files over /etc (hosts, resolv.conf): the mount
  // list cannot tell them from folders, and no medium is mounted there.
  static const char* const kFolders[] = {"/etc",
                                         "/proc",
                                         "/sys",
                                         "/dev",
                                         "/run",
                                         "/snap",
                                         "/var/lib/snapd",
                                         "/var/lib/docker",
                                         "/var/lib/containers"};
  for (const char* f : kFolders)
    if (mountPoint == f || Below(mountPoint, f)) return true;
  return false;
}

// Where udisks mounts media for the desktop user.
bool IsMediaFolder(const std::string& mountPoint) {
  return Below(mountPoint, "/media") || Below(mountPoint, "/run/media");
}

// ---- the override ----

DriveOverride g_override;
bool g_environmentRead = false;

// Stops at one character, so "/" stays "/", while "/mnt/a/" becomes "/mnt/a". Claims depend on
// this, as they are compared with mount points as the kernel writes them.
std::string CleanFolder(const std::string& folder) {
  std::string out = folder;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Parses one entry; 1 on success.
int ParseEntry(const std::string& entry, int* drive, DriveSlot* slot) {
  // The form is letter=type:folder, with an optional @bytes. "a=removable:/mnt/a/@1440000" gives
  // drive 0, root "/mnt/a" and capacity 1440000. The outputs are written only after every check
  // has passed.
  if (entry.size() < 3 || entry[1] != '=') return 0;
  char letter = entry[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 0x20);
  if (letter < 'A' || letter > 'Z') return 0;
  std::size_t colon = entry.find(':', 2);
  if (colon == std::string::npos) return 0;
  std::string type = entry.substr(2, colon - 2);
  std::string folder = entry.substr(colon + 1);
  UINT driveType;
  if (type == "removable")
    driveType = DRIVE_REMOVABLE;
  else if (type == "fixed")
    driveType = DRIVE_FIXED;
  else if (type == "remote")
    driveType = DRIVE_REMOTE;
  else
    return 0;
  std::uint64_t capacity = 0;
  // The last '@' starts the capacity, so a folder with '@' in its name needs one: "/mnt/a@b@1000"
  // is the folder "/mnt/a@b" with 1000 bytes, while "/mnt/a@b" alone is refused.
  std::size_t at = folder.rfind('@');
  if (at != std::string::npos) {
    std::string digits = folder.substr(at + 1);
    // Nineteen digits reach at most 9999999999999999999, which still fits 64 bits, so the
    // conversion cannot overflow.
    if (digits.empty() || digits.size() > 19 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return 0;
    capacity = std::strtoull(digits.c_str(), nullptr, 10);
    // Zero already stands for an entry without a capacity.
    if (capacity == 0) return 0;
    folder.resize(at);
  }
  if (folder.empty()) {
    if (driveType != DRIVE_REMOVABLE) return 0;  // only a removable drive can stand empty
  } else if (folder[0] != '/') {
    return 0;
  }
  *drive = letter - 'A';
  slot->type = driveType;
  slot->root = CleanFolder(folder);
  slot->capacity = capacity;
  return 1;
}

// A malformed entry is reported and skipped while the others still count; the result is then 0. A
// null text means no override and is a success. If a letter comes twice, the later entry wins.
int ParseOverride(const char* entries, DriveOverride* out) {
  *out = DriveOverride();
  if (!entries) return 1;
  int good = 1;
  std::string text = entries;
  std::size_t start = 0;
  // The start may equal the size after a trailing ';', which yields one empty entry. It then moves
  // past the size and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(start, end - start);
    // Blanks round an entry are harmless; an empty entry (a trailing ';') is none.
    std::size_t b = entry.find_first_not_of(" \t");
    std::size_t e = entry.find_last_not_of(" \t");
    entry = b == std::string::npos ? std::string() : entry.substr(b, e - b + 1);
    if (!entry.empty()) {
      int drive;
      DriveSlot slot;
      if (ParseEntry(entry, &drive, &slot)) {
        // A drive standing empty has no medium to number.
        if (!slot.root.empty()) slot.medium = NewMediumNumber();
        out->set[drive] = true;
        out->slot[drive] = slot;
      } else {
        std::fprintf(stderr, "QUORVANE_DRIVES: ignoring malformed entry \"%s\"\n", entry.c_str());
        good = 0;
      }
    }
    start = end + 1;
  }
  return good;
}

// ---- the built table, built again whenever the mounts may have changed ----

std::string g_mountText;
MountLookup g_mountLookup;
DriveTable g_builtTable;
bool g_built = false;
bool g_rebuild = false;
DriveHistory g_history;
std::uint64_t g_generation = 0;
std::vector<std::string> g_mountPoints;  // every mount of the last list, pseudo ones too

void HostDriveTable(DriveTable* table) {
  std::string text;
  MountLookup lookup;
  if (Disk().Mounts(&text, &lookup)) {
    // Even an unchanged text may hide another medium at the same mount
    // (same id, same device): its identity is asked again at its next use.
    g_mountText = std::move(text);
    g_mountLookup = std::move(lookup);
    g_rebuild = true;
    ++g_generation;
  }
  if (!g_built || g_rebuild) {
    BuildDriveTable(g_mountText, g_mountLookup, &g_builtTable, &g_history);
    g_mountPoints.clear();
    std::istringstream in(g_mountText);
    std::string line;
    while (std::getline(in, line)) {
      Mount mount;
      if (ParseMountLine(line, &mount)) g_mountPoints.push_back(mount.mountPoint);
    }
    g_built = true;
    g_rebuild = false;
  }
  *table = g_builtTable;
}

}  // namespace

void BuildDriveTable(const std::string& mountinfo, const MountLookup& lookup, DriveTable* table,
                     DriveHistory* history) {
  *table = DriveTable();
  std::vector<Mount> mounts;
  std::istringstream in(mountinfo);
  std::string line;
  while (std::getline(in, line)) {
    Mount mount;
    if (!ParseMountLine(line, &mount)) continue;
    // A later mount on the same point hides the earlier one, and so does a
    // later mount above it (a tmpfs over /media hides the media mounted
    // there before): no path reaches them any more.
    mounts.erase(std::remove_if(mounts.begin(), mounts.end(),
                                [&](const Mount& m) {
                                  return m.mountPoint == mount.mountPoint ||
                                         (mount.mountPoint != "/" &&
                                          Below(m.mountPoint, mount.mountPoint.c_str()));
                                }),
                 mounts.end());
    mounts.push_back(mount);
  }

  const Mount* rootMount = nullptr;
  std::vector<const Mount*> removable, fixed, remote;
  for (Mount& m : mounts) {
    if (m.mountPoint == "/") {  // always C:
      rootMount = &m;
      continue;
    }
    if (IsNetworkType(m.fsType) || IsNetworkSource(m.source)) {
      if (!IsSystemFolder(m.mountPoint)) remote.push_back(&m);
      continue;
    }
    if (IsPseudoType(m.fsType) || IsSystemFolder(m.mountPoint)) continue;
    bool isRemovable =
        IsMediaFolder(m.mountPoint) ||
        (!lookup.mediaFolder.empty() && Below(m.mountPoint, lookup.mediaFolder.c_str())) ||
        (lookup.removableDevice && lookup.removableDevice(m.major, m.minor));
    (isRemovable ? removable : fixed).push_back(&m);
  }
  auto byPoint = [](const Mount* a, const Mount* b) { return a->mountPoint < b->mountPoint; };
  std::sort(removable.begin(), removable.end(), byPoint);
  std::sort(fixed.begin(), fixed.end(), byPoint);
  std::sort(remote.begin(), remote.end(), byPoint);

  // The medium number of a mount: kept while it stays mounted (and while its
  // medium tells the same identity, MediumOfIdentity).
  std::vector<std::pair<std::string, std::uint64_t>> media;
  auto mediumOf = [&](const Mount* m) -> std::uint64_t {
    if (!history || !m) return 0;
    for (const auto& known : media)
      if (known.first == m->key) return known.second;
    std::uint64_t number = 0;
    for (const auto& known : history->media)
      if (known.first == m->key) number = known.second;
    if (number == 0) number = NewMediumNumber();
    media.emplace_back(m->key, number);
    return number;
  };

  // A medium still mounted keeps its slot; the others fill the free slots in
  // mount-point order.
  const Mount* slotted[2] = {nullptr, nullptr};
  std::vector<const Mount*> unslotted;
  for (const Mount* m : removable) {
    int kept = -1;
    for (int i = 0; history && i < 2; ++i)
      if (history->slotMount[i] == m->key) kept = i;
    if (kept >= 0)
      slotted[kept] = m;
    else
      unslotted.push_back(m);
  }
  // A slot whose medium went claims the point it was mounted at: an
  // automounter mounts the next disk of one label where the last one was, so
  // that disk is the one put in this drive, not another medium mounted
  // meanwhile at a point that sorts first.
  for (int i = 0; history && i < 2; ++i) {
    if (slotted[i] || history->slotMount[i].empty() || !history->claimedPoint[i].empty()) continue;
    const std::size_t id = history->slotMount[i].find(' ');
    const std::size_t point =
        id == std::string::npos ? id : history->slotMount[i].find(' ', id + 1);
    if (point != std::string::npos)
      history->claimedPoint[i] = Unescape(history->slotMount[i].substr(point + 1));
  }
  // A claimed mount point goes to its slot first.
  for (int i = 0; history && i < 2; ++i) {
    if (slotted[i]) history->claimedPoint[i].clear();  // the slot is held: the claim is over
    if (history->claimedPoint[i].empty()) continue;
    for (auto it = unslotted.begin(); it != unslotted.end(); ++it) {
      if ((*it)->mountPoint != history->claimedPoint[i]) continue;
      slotted[i] = *it;
      unslotted.erase(it);
      history->claimedPoint[i].clear();
      break;
    }
  }
  std::vector<const Mount*> further;
  for (const Mount* m : unslotted) {
    if (!slotted[0])
      slotted[0] = m;
    else if (!slotted[1])
      slotted[1] = m;
    else
      further.push_back(m);
  }

  auto place = [&](DriveSlot* slot, const Mount* m) {
    slot->root = m->mountPoint;
    slot->medium = mediumOf(m);
    slot->mountId = m->id;
    if (history)
      for (std::size_t k = 0; k < media.size(); ++k)
        if (media[k].first == m->key) slot->mountSlot = static_cast<int>(k);
  };
  for (int i = 0; i < 2; ++i) {
    table->drives[i].type = DRIVE_REMOVABLE;
    if (slotted[i]) place(&table->drives[i], slotted[i]);
  }
  table->drives[2].type = DRIVE_FIXED;
  table->drives[2].root.assign(1, '/');  // not = "/": GCC 12 warns falsely (-Wrestrict)
  table->drives[2].medium = mediumOf(rootMount);
  int next = 3;
  auto add = [&](const Mount* m, UINT type) {
    if (next >= kDriveCount) return;
    table->drives[next].type = type;
    place(&table->drives[next], m);
    ++next;
  };
  for (const Mount* m : fixed) add(m, DRIVE_FIXED);
  for (const Mount* m : remote) add(m, DRIVE_REMOTE);
  for (const Mount* m : further) add(m, DRIVE_REMOVABLE);

  if (history) {
    for (int i = 0; i < 2; ++i)
      history->slotMount[i] = slotted[i] ? slotted[i]->key : std::string();
    // What the media said of themselves stays only for mounts still there.
    std::vector<std::pair<std::string, std::string>> identities;
    for (const auto& known : history->identities)
      for (const auto& mount : media)
        if (mount.first == known.first) identities.push_back(known);
    history->identities = std::move(identities);
    history->media = std::move(media);
  }
}

// Numbers start at 1, leaving 0 for "none", and mounts and overrides draw from the same count, so
// no two media share one.
std::uint64_t NewMediumNumber() {
  static std::uint64_t last = 0;
  return ++last;
}

std::uint64_t MountGeneration() { return g_generation; }

std::uint64_t MediumOfIdentity(int drive, const DriveSlot& slot, const std::string& identity) {
  if (slot.mountSlot < 0 || static_cast<std::size_t>(slot.mountSlot) >= g_history.media.size())
    return slot.medium;
  auto& [key, number] = g_history.media[static_cast<std::size_t>(slot.mountSlot)];
  if (number != slot.medium) return slot.medium;  // the table moved on since
  for (auto& known : g_history.identities) {
    if (known.first != key) continue;
    if (known.second != identity) {
      known.second = identity;
      number = NewMediumNumber();
    }
    if (drive >= 0 && drive < kDriveCount && g_builtTable.drives[drive].mountSlot == slot.mountSlot)
      g_builtTable.drives[drive].medium = number;
    return number;
  }
  g_history.identities.emplace_back(key, identity);
  return number;
}

void RebuildDriveTable() { g_rebuild = true; }

std::string MountPointOf(const std::string& path) {
  DriveTable table;
  HostDriveTable(&table);  // the mount list as it is now, whatever drive asks
  std::string best;
  for (const std::string& point : g_mountPoints)
    if ((point == "/" || path == point || Below(path, point.c_str())) && point.size() > best.size())
      best = point;
  return best;
}

int ParseDriveOverride(const char* entries, DriveOverride* out) {
  return ParseOverride(entries, out);
}

// The environment is read once; later changes to the variable have no effect. Every function that
// consults the override calls this first.
void LoadDriveOverrideFromEnvironment() {
  if (g_environmentRead) return;
  g_environmentRead = true;
  ParseOverride(std::getenv("QUORVANE_DRIVES"), &g_override);
}

void CurrentDriveTable(DriveTable* table) {
  LoadDriveOverrideFromEnvironment();
  HostDriveTable(table);
  for (int i = 0; i < kDriveCount; ++i) {
    DriveSlot slot;
    if (Disk().Drive(i, &slot))
      table->drives[i] = slot;
    else if (g_override.set[i])
      table->drives[i] = g_override.slot[i];
  }
}

int ClaimDriveSlot(int drive, const char* mountPoint) {
  if (drive < 0 || drive > 1 || !mountPoint || !DriveFollowsMounts(drive)) return 0;
  g_history.claimedPoint[drive] = CleanFolder(mountPoint);
  g_rebuild = true;
  return 1;
}

int DriveFollowsMounts(int drive) {
  if (drive < 0 || drive >= kDriveCount) return 0;
  LoadDriveOverrideFromEnvironment();
  DriveSlot slot;
  if (Disk().Drive(drive, &slot)) return 0;
  return g_override.set[drive] ? 0 : 1;
}

int ResolveDrive(int drive, DriveSlot* slot) {
  if (drive < 0 || drive >= kDriveCount) return 0;
  LoadDriveOverrideFromEnvironment();
  if (Disk().Drive(drive, slot)) {
    // the hook's drive
  } else if (g_override.set[drive]) {
    *slot = g_override.slot[drive];
  } else {
    DriveTable table;
    HostDriveTable(&table);
    *slot = table.drives[drive];
  }
  return slot->type != DRIVE_NO_ROOT_DIR;
}

std::string DriveEntryFolder(const std::string& entry) {
  if (entry.size() != 2 || entry[1] != ':') return std::string();
  // Clearing this bit turns lower case into upper: 'c' is 0x63 and becomes 0x43, 'C', hence drive
  // 2. An empty result can mean a malformed entry, no such drive, or a drive without a medium.
  char letter = static_cast<char>(entry[0] & ~0x20);
  if (letter < 'A' || letter > 'Z') return std::string();
  DriveSlot slot;
  if (!ResolveDrive(letter - 'A', &slot)) return std::string();
  return slot.root;
}

namespace {
// Malformed entries of the environment are reported at start-up, before the
// first drive is resolved.
const bool g_environmentAtStart = (LoadDriveOverrideFromEnvironment(), true);
}  // namespace
