/*
 * Turns the host's mount list into a table of DOS drive letters and answers queries for one drive
 * or for all of them. The text of mountinfo, live or set by the caller, is parsed line by line,
 * sorted into removable, fixed and remote mounts, and dealt out to letters. The built table is
 * kept and rebuilt only when that text changes. Overrides from QUORVANE_DRIVES or from the setters
 * are kept apart and laid over the host's drives at each query, so a change to them needs no
 * rebuild.
 */
#include "platform/Drives.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

struct Mount {
  unsigned major = 0;
  unsigned minor = 0;
  std::string mountPoint;
  std::string fsType;
  std::string source;
};

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& field) {
  // A backslash not followed by three octal digits is copied as it stands. The first digit may be
  // at most 3, which keeps the value within a byte: \377 is 3*64 + 7*8 + 7 = 255, and \040 is 4*8
  // = 32, a space.
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char* p = field.c_str() + i + 1;
      if (p[0] >= '0' && p[0] <= '3' && p[1] >= '0' && p[1] <= '7' && p[2] >= '0' && p[2] <= '7') {
        out.push_back(static_cast<char>((p[0] - '0') * 64 + (p[1] - '0') * 8 + (p[2] - '0')));
        // Lands on the last digit; the loop's own step then moves past it.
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
  // Splitting on blanks is sound only because blanks inside paths are still escaped here, so
  // Unescape must come after the split.
  std::istringstream in(line);
  std::vector<std::string> fields;
  std::string field;
  while (in >> field) fields.push_back(field);
  if (fields.size() < 6) return 0;
  // The optional fields vary in number, so the separator is searched for from index 6, its place
  // when there are none. The type and the source are then counted from the dash, not from the
  // start of the line.
  std::size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  if (dash + 1 >= fields.size()) return 0;  // no filesystem type
  unsigned major = 0, minor = 0;
  if (std::sscanf(fields[2].c_str(), "%u:%u", &major, &minor) != 2) return 0;
  mount->major = major;
  mount->minor = minor;
  mount->mountPoint = Unescape(fields[4]);
  mount->fsType = fields[dash + 1];
  mount->source = dash + 2 < fields.size() ? Unescape(fields[dash + 2]) : std::string();
  return mount->mountPoint.size() > 0 && mount->mountPoint[0] == '/';
}

// Must be asked before IsPseudoType, which takes every type beginning with "fuse." and would
// swallow fuse.sshfs and its like.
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
  // The first slash must come after the colon. In "nas:/data" the colon is at 3 and the slash at
  // 4, so it passes; "/dev/x:/y" fails on its leading slash, and "a/b:/c" because a slash comes
  // first.
  return colon != std::string::npos && colon > 0 && source[0] != '/' && source.find('/') > colon;
}

// Matches whole names apart from the "fuse." prefix, so "fuseblk", a block device mounted through
// FUSE, is not caught and can still get a letter.
bool IsPseudoType(const std::string& type) {
  static const char* const kTypes[] = {
      "proc",    "sysfs",       "cgroup",   "cgroup2",    "devtmpfs", "devpts",    "tmpfs",
      "ramfs",   "squashfs",    "overlay",  "overlayfs",  "aufs",     "mqueue",    "debugfs",
      "tracefs", "securityfs",  "pstore",   "bpf",        "configfs", "fusectl",   "hugetlbfs",
      "autofs",  "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",     "selinuxfs", "nfsd",
      "rootfs",  "devfs",       "usbfs",    "ramfs",      "zram",     "erofs"};
  for (const char* t : kTypes)
    if (type == t) return true;
  // FUSE helpers of the desktop (portals, gvfs, lxcfs, snaps) are no media;
  // the network ones were taken before.
  return type.rfind("fuse.", 0) == 0 || type == "fuse";
}

// True only strictly below the folder: "/media/stick" is below "/media", while "/media", "/media/"
// and "/mediastick" are not.
bool Below(const std::string& path, const char* folder) {
  std::size_t n = std::strlen(folder);
  return path.size() > n + 1 && path.compare(0, n, folder) == 0 && path[n] == '/';
}

bool IsSystemFolder(const std::string& mountPoint) {
  // Has to precede the list, where "/run" would otherwise claim "/run/media/user/stick".
  if (Below(mountPoint, "/run/media")) return false;
  static const char* const kFolders[] = {"/proc",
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

// Reads until the end instead of asking for the size first, since files under /proc report a size
// of 0.
int ReadSmallFile(const std::string& path, std::string* text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  text->clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is not the end of the file; without the retry the mount list
    // could be cut short.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return 1;
}

// A missing or empty attribute file counts as a flag that is not set.
bool SysfsFlag(const std::string& path) {
  std::string text;
  return ReadSmallFile(path, &text) && !text.empty() && text[0] == '1';
}

bool HostRemovableDevice(unsigned major, unsigned minor) {
  if (major == 0) return false;  // anonymous: tmpfs, network, FUSE
  char link[64];
  std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major, minor);
  char real[PATH_MAX];
  // The entry under /sys/dev/block is a link. Resolved, it gives the device's place in the tree
  // with the buses it hangs on, which is what the search for "/usb" relies on.
  if (!::realpath(link, real)) return false;
  std::string device = real;
  if (device.find("/usb") != std::string::npos) return true;
  if (SysfsFlag(device + "/removable")) return true;
  struct ::stat st;
  // Only a partition's directory holds a file named "partition". The removable flag belongs to the
  // whole disk, one directory up: for .../sdb/sdb1 it is read from .../sdb/removable.
  if (::stat((device + "/partition").c_str(), &st) == 0) {
    std::size_t slash = device.rfind('/');
    if (slash != std::string::npos && SysfsFlag(device.substr(0, slash) + "/removable"))
      return true;
  }
  return false;
}

// A single file can be a mount point too, through a bind mount; such mounts cannot serve as a
// drive's root.
bool HostIsFolder(const std::string& mountPoint) {
  struct ::stat st;
  return ::stat(mountPoint.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- the override ----

struct Override {
  // A slot counts only while its flag is set; otherwise the host's drive shows through.
  bool set[kDriveCount] = {};
  DriveSlot slot[kDriveCount];
};

Override g_override;
bool g_environmentRead = false;

std::string CleanFolder(const std::string& folder) {
  // Stops at one character so that "/" survives; an empty folder stays empty.
  std::string out = folder;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Parses one entry; 1 on success.
int ParseEntry(const std::string& entry, int* drive, DriveSlot* slot) {
  // The form is letter=type:folder, with an optional @capacity. "b=removable:/tmp/b@1000" gives
  // drive 1, root "/tmp/b" and capacity 1000. The results are written only after every check has
  // passed, so a refused entry leaves them untouched.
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
  // The last @ starts the capacity, so a folder with an @ in its name needs a capacity after it:
  // "/a@b@500" is folder "/a@b", while "/a@b" alone is refused.
  std::size_t at = folder.rfind('@');
  if (at != std::string::npos) {
    std::string digits = folder.substr(at + 1);
    // Nineteen digits always fit in 64 bits, so the conversion below cannot overflow.
    if (digits.empty() || digits.size() > 19 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return 0;
    capacity = std::strtoull(digits.c_str(), nullptr, 10);
    // Zero is what the slot holds when no capacity is given, so it is not accepted as a given one.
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

// Starts from an empty override, so earlier settings are dropped, and null just clears them. A
// malformed entry makes the result 0, but the good ones still take effect; of two entries for one
// letter the later wins.
int ParseOverride(const char* entries, Override* out) {
  *out = Override();
  if (!entries) return 1;
  int good = 1;
  std::string text = entries;
  std::size_t start = 0;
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

// ---- the built table, cached by the text it came from ----

std::string g_mountText;
DriveTable g_builtTable;
bool g_built = false;
bool g_fixedSource = false;
std::string g_fixedText;

// The text is fetched at every call but compared with the one last built from, so the folder and
// device lookups run only after a mount changed. If mountinfo cannot be read, the empty text still
// yields A:, B: and C:.
void HostDriveTable(DriveTable* table) {
  std::string text;
  if (g_fixedSource)
    text = g_fixedText;
  else if (!ReadSmallFile("/proc/self/mountinfo", &text))
    text.clear();
  if (!g_built || text != g_mountText) {
    // Fixed text is built with empty lookups, so its result depends on the text alone and not on
    // the host's devices.
    BuildDriveTable(text, g_fixedSource ? MountLookup() : HostMountLookup(), &g_builtTable);
    g_mountText = std::move(text);
    g_built = true;
  }
  *table = g_builtTable;
}

}  // namespace

void BuildDriveTable(const std::string& mountinfo, const MountLookup& lookup, DriveTable* table) {
  *table = DriveTable();
  std::vector<Mount> mounts;
  std::istringstream in(mountinfo);
  std::string line;
  while (std::getline(in, line)) {
    Mount mount;
    if (!ParseMountLine(line, &mount)) continue;
    // A later mount on the same point hides the earlier one.
    mounts.erase(std::remove_if(mounts.begin(), mounts.end(),
                                [&](const Mount& m) { return m.mountPoint == mount.mountPoint; }),
                 mounts.end());
    mounts.push_back(mount);
  }

  std::vector<std::string> removable, fixed, remote;
  for (const Mount& m : mounts) {
    if (m.mountPoint == "/") continue;  // always C:
    if (IsNetworkType(m.fsType) || IsNetworkSource(m.source)) {
      // Network mounts are settled here, before the folder test, so a server that does not answer
      // cannot hold up the build.
      if (!IsSystemFolder(m.mountPoint)) remote.push_back(m.mountPoint);
      continue;
    }
    if (IsPseudoType(m.fsType) || IsSystemFolder(m.mountPoint)) continue;
    // An unset lookup is skipped: without isFolder every mount point passes, and without
    // removableDevice only the media folders make a mount removable.
    if (lookup.isFolder && !lookup.isFolder(m.mountPoint)) continue;
    bool isRemovable = IsMediaFolder(m.mountPoint) ||
                       (lookup.removableDevice && lookup.removableDevice(m.major, m.minor));
    (isRemovable ? removable : fixed).push_back(m.mountPoint);
  }
  // Sorting makes the letters depend on which mounts exist, not on the order they were mounted in.
  std::sort(removable.begin(), removable.end());
  std::sort(fixed.begin(), fixed.end());
  std::sort(remote.begin(), remote.end());

  // A: and B: exist even with nothing mounted; an empty root means a drive without a medium.
  table->drives[0].type = DRIVE_REMOVABLE;
  table->drives[1].type = DRIVE_REMOVABLE;
  for (std::size_t i = 0; i < 2 && i < removable.size(); ++i) table->drives[i].root = removable[i];
  table->drives[2].type = DRIVE_FIXED;
  table->drives[2].root.assign(1, '/');  // not = "/": GCC 12 warns falsely (-Wrestrict)
  int next = 3;
  auto add = [&](const std::string& root, UINT type) {
    if (next >= kDriveCount) return;
    table->drives[next].type = type;
    table->drives[next].root = root;
    ++next;
  };
  // The order decides the letters from D: on. With three removable mounts, one fixed and one
  // remote, the first two removable ones are A: and B:, the fixed one D:, the remote one E: and
  // the third removable one F:. Mounts left over when the table is full get no letter.
  for (const std::string& root : fixed) add(root, DRIVE_FIXED);
  for (const std::string& root : remote) add(root, DRIVE_REMOTE);
  for (std::size_t i = 2; i < removable.size(); ++i) add(removable[i], DRIVE_REMOVABLE);
}

MountLookup HostMountLookup() {
  MountLookup lookup;
  lookup.removableDevice = HostRemovableDevice;
  lookup.isFolder = HostIsFolder;
  return lookup;
}

void SetMountInfoSource(const char* mountinfo) {
  g_fixedSource = mountinfo != nullptr;
  g_fixedText = mountinfo ? mountinfo : "";
  // Needed even if the text is unchanged, because live and fixed text are built with different
  // lookups.
  g_built = false;
}

void LoadDriveOverrideFromEnvironment() {
  if (g_environmentRead) return;
  g_environmentRead = true;
  ParseOverride(std::getenv("QUORVANE_DRIVES"), &g_override);
}

void CurrentDriveTable(DriveTable* table) {
  LoadDriveOverrideFromEnvironment();
  HostDriveTable(table);
  for (int i = 0; i < kDriveCount; ++i)
    if (g_override.set[i]) table->drives[i] = g_override.slot[i];
}

int ResolveDrive(int drive, DriveSlot* slot) {
  // Out of range, the slot is not written. For a letter without a drive it is filled in and the
  // result is still 0.
  if (drive < 0 || drive >= kDriveCount) return 0;
  LoadDriveOverrideFromEnvironment();
  if (g_override.set[drive]) {
    *slot = g_override.slot[drive];
  } else {
    DriveTable table;
    HostDriveTable(&table);
    *slot = table.drives[drive];
  }
  return slot->type != DRIVE_NO_ROOT_DIR;
}

int SetDriveOverride(const char* entries) {
  g_environmentRead = true;  // the caller's override replaces the environment's
  return ParseOverride(entries, &g_override);
}

// Puts a folder into a drive as its medium, or takes the medium out when the folder is null or
// empty. The folder must be absolute; whether it exists is not checked here.
int SetDriveMedium(char letter, const char* folder) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 0x20);
  if (letter < 'A' || letter > 'Z') return 0;
  if (folder && folder[0] && folder[0] != '/') return 0;
  int drive = letter - 'A';
  LoadDriveOverrideFromEnvironment();
  // The first change copies the drive as it stands into the override, so its type and capacity are
  // kept; from then on the letter no longer follows the host's mounts. A letter without a drive
  // becomes a removable one.
  if (!g_override.set[drive]) {
    DriveSlot current;
    ResolveDrive(drive, &current);
    if (current.type == DRIVE_NO_ROOT_DIR) current.type = DRIVE_REMOVABLE;
    g_override.slot[drive] = current;
    g_override.set[drive] = true;
  }
  g_override.slot[drive].root = folder && folder[0] ? CleanFolder(folder) : std::string();
  return 1;
}

namespace {
// Malformed entries of the environment are reported at start-up, before the
// first drive is resolved.
const bool g_environmentAtStart = (LoadDriveOverrideFromEnvironment(), true);
}  // namespace
