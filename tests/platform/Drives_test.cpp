#include "platform/disk/Drives.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/disk/DiskHook.h"
#include "platform/disk/Dos.h"
#include "support/DiskTest.h"
#include "support/TestDrives.h"

namespace {

// A desktop with a stick and a CD in, a second disk, a network share and the
// usual system mounts.
const char kDesktopMounts[] =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "23 28 0:22 / /sys rw,relatime - sysfs sysfs rw\n"
    "24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,size=1k\n"
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "30 28 0:26 / /run rw - tmpfs tmpfs rw\n"
    "31 28 0:27 / /tmp rw - tmpfs tmpfs rw\n"
    "32 23 0:29 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    "40 30 8:17 / /run/media/ann/STICK rw,nosuid shared:7 - vfat /dev/sdb1 rw\n"
    "41 28 8:1 / /home rw,relatime - ext4 /dev/sda1 rw\n"
    "42 28 0:50 / /srv/share rw - nfs4 fileserver:/export rw\n"
    "43 28 11:0 / /mnt/cdrom ro - iso9660 /dev/sr0 ro\n"
    "44 28 259:2 / /data rw shared:5 master:2 - xfs /dev/nvme0n1p2 rw\n"
    "45 28 0:70 / /mnt/win rw - cifs //nas/public rw\n"
    "46 28 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
    "47 28 8:33 / /mnt/my\\040disk rw - ext4 /dev/sdc1 rw\n"
    "48 28 0:80 / /mnt/box rw - fuse.sshfs ann@box:/ rw\n"
    "49 30 0:90 / /run/user/1000/doc rw - fuse.portal portal rw\n"
    "50 28 254:16 /etc/hosts /etc/hosts rw - ext4 /dev/vdb rw\n"
    "51 28 8:49 / /mnt/usb rw - ext4 /dev/sdd1 rw\n"
    "52 28 0:91 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
    "53 28 0:92 / /opt/ram rw - ramfs ramfs rw\n"
    "54 28 0:93 / /mnt/blob rw - fuse.gvfsd-fuse gvfsd rw\n"
    "55 28 0:94 / /mnt/plan9 rw - 9p host0 rw\n";

MountLookup DesktopLookup() {
  MountLookup lookup;
  // sr0 and the disk on sdd say "removable" in sysfs (or sit on USB).
  lookup.removableDevice = [](unsigned major, unsigned minor) {
    return (major == 11 && minor == 0) || (major == 8 && minor == 49);
  };
  return lookup;
}

}  // namespace

TEST(DriveTable, BuiltFromMounts) {
  DriveTable table;
  BuildDriveTable(kDesktopMounts, DesktopLookup(), &table);
  struct Expected {
    UINT type;
    const char* root;
  };
  const Expected expected[] = {
      {DRIVE_REMOVABLE, "/mnt/cdrom"},  // removable media by mount point
      {DRIVE_REMOVABLE, "/mnt/usb"},
      {DRIVE_FIXED, "/"},
      {DRIVE_FIXED, "/data"},
      {DRIVE_FIXED, "/home"},
      {DRIVE_FIXED, "/mnt/my disk"},
      {DRIVE_REMOTE, "/mnt/box"},
      {DRIVE_REMOTE, "/mnt/plan9"},
      {DRIVE_REMOTE, "/mnt/win"},
      {DRIVE_REMOTE, "/srv/share"},
      {DRIVE_REMOVABLE, "/run/media/ann/STICK"},  // the third medium comes last
      {DRIVE_NO_ROOT_DIR, ""},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(table.drives[i].type, expected[i].type) << char('A' + i);
    EXPECT_EQ(table.drives[i].root, expected[i].root) << char('A' + i);
  }
  for (int i = static_cast<int>(std::size(expected)); i < kDriveCount; ++i)
    EXPECT_EQ(table.drives[i].type, DRIVE_NO_ROOT_DIR) << char('A' + i);
}

TEST(DriveTable, EmptyRemovableSlotsWithoutMedia) {
  DriveTable table;
  BuildDriveTable(
      "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
      "41 28 8:1 / /home rw - ext4 /dev/sda1 rw\n"
      "42 28 0:50 / /net rw - nfs server:/x rw\n",
      MountLookup(), &table);
  EXPECT_EQ(table.drives[0].type, DRIVE_REMOVABLE);
  EXPECT_EQ(table.drives[0].root, "");
  EXPECT_EQ(table.drives[1].type, DRIVE_REMOVABLE);
  EXPECT_EQ(table.drives[1].root, "");
  EXPECT_EQ(table.drives[2].root, "/");
  EXPECT_EQ(table.drives[3].root, "/home");
  EXPECT_EQ(table.drives[4].type, DRIVE_REMOTE);
  EXPECT_EQ(table.drives[5].type, DRIVE_NO_ROOT_DIR);

  // A udisks mount folder is removable whatever the device says; a later
  // mount on the same point hides the earlier.
  BuildDriveTable(
      "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
      "40 28 8:17 / /media/ann/OLD rw - vfat /dev/sdb1 rw\n"
      "41 28 8:1 / /home rw - ext4 /dev/sda1 rw\n"
      "42 28 0:40 / /home rw - tmpfs tmpfs rw\n",
      MountLookup(), &table);
  EXPECT_EQ(table.drives[0].root, "/media/ann/OLD");
  EXPECT_EQ(table.drives[1].root, "");
  EXPECT_EQ(table.drives[3].type, DRIVE_NO_ROOT_DIR);

  // Without any mount list, C: is still the root folder.
  BuildDriveTable("", MountLookup(), &table);
  EXPECT_EQ(table.drives[2].type, DRIVE_FIXED);
  EXPECT_EQ(table.drives[2].root, "/");
  EXPECT_EQ(table.drives[3].type, DRIVE_NO_ROOT_DIR);
}

using DriveOverrideTest = DiskTest;

TEST_F(DriveOverrideTest, EntriesReplaceLetters) {
  SetMountInfoSource(
      "28 1 254:0 / / rw - ext4 /dev/vda rw\n41 28 8:1 / /home rw - ext4 /dev/sda1 rw\n");
  ASSERT_EQ(SetDriveOverride("A=removable:/srv/a@1457664; b=removable:;D=remote:/net/;Z=fixed:/z"),
            1);
  DriveTable table;
  CurrentDriveTable(&table);
  EXPECT_EQ(table.drives[0].type, DRIVE_REMOVABLE);
  EXPECT_EQ(table.drives[0].root, "/srv/a");
  EXPECT_EQ(table.drives[0].capacity, 1457664u);
  EXPECT_EQ(table.drives[1].root, "");
  EXPECT_EQ(table.drives[2].root, "/");  // untouched letters keep the host's drive
  EXPECT_EQ(table.drives[3].type, DRIVE_REMOTE);
  EXPECT_EQ(table.drives[3].root, "/net");
  EXPECT_EQ(table.drives[3].capacity, 0u);
  EXPECT_EQ(table.drives[25].type, DRIVE_FIXED);
  EXPECT_EQ(GetDriveType(3), DRIVE_REMOTE);
  EXPECT_EQ(GetDriveType(4), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveType(26), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveType(-1), DRIVE_NO_ROOT_DIR);

  // A new override replaces the old one whole.
  ASSERT_EQ(SetDriveOverride("C=fixed:/x"), 1);
  CurrentDriveTable(&table);
  EXPECT_EQ(table.drives[0].root, "");
  EXPECT_EQ(table.drives[2].root, "/x");
  EXPECT_EQ(table.drives[3].root, "/home");
}

TEST_F(DriveOverrideTest, MalformedEntriesAreReportedAndIgnored) {
  const char* malformed[] = {
      "1=fixed:/x",      "AB=fixed:/x",        "A=floppy:/x",      "A:fixed:/x",
      "A=fixed",         "A=fixed:",           "A=remote:",        "A=fixed:relative",
      "A=removable:/x@", "A=removable:/x@12k", "A=removable:/x@0", "=fixed:/x",
  };
  for (const char* entry : malformed) {
    std::string entries = std::string("C=fixed:/good;") + entry + ";D=fixed:/fine";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SetDriveOverride(entries.c_str()), 0) << entry;
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find(entry), std::string::npos) << report;
    DriveTable table;
    CurrentDriveTable(&table);
    EXPECT_EQ(table.drives[2].root, "/good") << entry;
    EXPECT_EQ(table.drives[3].root, "/fine") << entry;
    EXPECT_EQ(table.drives[0].root, "") << entry;
  }
  // A folder may hold '@' and ':' of its own; the capacity is the last '@'.
  ASSERT_EQ(SetDriveOverride("A=removable:/m@x:y@2048"), 1);
  DriveSlot slot;
  ASSERT_EQ(ResolveDrive(0, &slot), 1);
  EXPECT_EQ(slot.root, "/m@x:y");
  EXPECT_EQ(slot.capacity, 2048u);
}

namespace {

// A mount list: the root, then the removable media given as
// "ID POINT" (mounted under /media/ann/).
std::string MediaMounts(const std::vector<std::string>& media) {
  std::string text =
      "28 1 254:0 / / rw - ext4 /dev/vda rw\n41 28 8:1 / /home rw - ext4 /dev/sda1 rw\n";
  for (const std::string& m : media) {
    std::size_t space = m.find(' ');
    text += m.substr(0, space) + " 28 8:" + m.substr(0, space) + " / /media/ann/" +
            m.substr(space + 1) + " rw - vfat /dev/sdx rw\n";
  }
  return text;
}

}  // namespace

// Media come and go; each keeps its letter while it stays mounted.
TEST(DriveTable, MediaKeepTheirSlots) {
  struct Step {
    const char* what;
    std::vector<std::string> mounted;
    const char* a;
    const char* b;
    const char* further;  // the first letter after the fixed drives
  };
  const Step steps[] = {
      {"present at start, by mount point", {"61 ZED", "60 MID"}, "MID", "ZED", ""},
      {"one more: after the fixed drives", {"61 ZED", "60 MID", "62 ALPHA"}, "MID", "ZED", "ALPHA"},
      {"MID goes: ALPHA takes the free slot", {"61 ZED", "62 ALPHA"}, "ALPHA", "ZED", ""},
      {"ZED goes: B: stands empty", {"62 ALPHA"}, "ALPHA", "", ""},
      {"a new medium sorting first takes B:", {"62 ALPHA", "63 AAA"}, "ALPHA", "AAA", ""},
      {"ALPHA goes, AAA stays in B:", {"63 AAA"}, "", "AAA", ""},
      {"the next one takes A:", {"63 AAA", "64 ZZZ"}, "ZZZ", "AAA", ""},
      {"another medium on the same point is new", {"63 AAA", "65 ZZZ"}, "ZZZ", "AAA", ""},
  };
  DriveHistory history;
  DriveTable table;
  std::uint64_t lastA = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    BuildDriveTable(MediaMounts(step.mounted), MountLookup(), &table, &history);
    auto root = [](const char* name) {
      return name[0] ? std::string("/media/ann/") + name : std::string();
    };
    EXPECT_EQ(table.drives[0].root, root(step.a));
    EXPECT_EQ(table.drives[1].root, root(step.b));
    EXPECT_EQ(table.drives[0].type, DRIVE_REMOVABLE);
    EXPECT_EQ(table.drives[1].type, DRIVE_REMOVABLE);
    EXPECT_EQ(table.drives[2].root, "/");
    EXPECT_EQ(table.drives[3].root, "/home");
    EXPECT_EQ(table.drives[4].root, root(step.further));
    EXPECT_EQ(table.drives[4].type, step.further[0] ? DRIVE_REMOVABLE : DRIVE_NO_ROOT_DIR);
    lastA = table.drives[0].medium;
  }
  // The same mount reads as the same medium at every build, another mount
  // on the same point as another medium.
  BuildDriveTable(MediaMounts({"63 AAA", "65 ZZZ"}), MountLookup(), &table, &history);
  EXPECT_EQ(table.drives[0].medium, lastA);
  const std::uint64_t fixedC = table.drives[2].medium;
  EXPECT_NE(fixedC, 0u);
  BuildDriveTable(MediaMounts({"63 AAA", "66 ZZZ"}), MountLookup(), &table, &history);
  EXPECT_NE(table.drives[0].medium, lastA);
  EXPECT_NE(table.drives[0].medium, 0u);
  EXPECT_EQ(table.drives[2].medium, fixedC);
}

// A medium mounted for a drive that asked for one takes that drive, even
// where another slot is free before it; the claim ends once it is taken.
TEST(DriveTable, ClaimedMountTakesItsSlot) {
  DriveHistory history;
  DriveTable table;
  BuildDriveTable(MediaMounts({}), MountLookup(), &table, &history);
  history.claimedPoint[0] = "/media/ann/STICK";
  BuildDriveTable(MediaMounts({"60 AAA", "61 STICK"}), MountLookup(), &table, &history);
  EXPECT_EQ(table.drives[0].root, "/media/ann/STICK");
  EXPECT_EQ(table.drives[1].root, "/media/ann/AAA");
  EXPECT_EQ(history.claimedPoint[0], "");

  // A claim for a slot that is held is dropped: the medium goes where it
  // would have gone.
  history.claimedPoint[0] = "/media/ann/BBB";
  BuildDriveTable(MediaMounts({"61 STICK", "62 BBB"}), MountLookup(), &table, &history);
  EXPECT_EQ(table.drives[0].root, "/media/ann/STICK");
  EXPECT_EQ(table.drives[1].root, "/media/ann/BBB");
  EXPECT_EQ(history.claimedPoint[0], "");

  // A medium that goes leaves its point claimed: the next disk mounted there
  // (as an automounter mounts disks of one label) takes its slot, before
  // another medium mounted meanwhile whose point sorts first.
  BuildDriveTable(MediaMounts({"62 BBB", "63 AAA", "64 STICK"}), MountLookup(), &table, &history);
  EXPECT_EQ(table.drives[0].root, "/media/ann/STICK");
  EXPECT_EQ(table.drives[1].root, "/media/ann/BBB");
  EXPECT_EQ(table.drives[4].root, "/media/ann/AAA");
  EXPECT_EQ(history.claimedPoint[0], "");
}

// The kernel reuses mount ids: another medium mounted at the same point with
// the same id, on the same device, leaves the mount list as it was, byte for
// byte. It is still another medium, told apart by what its root says of
// itself once the mounts may have changed, and nothing of the first one (its
// full mark) sticks to it.
class IdentityHook : public DiskHook {
 public:
  std::string identity;
  int asked = 0;
  int StatRoot(int rootFd, bool medium, RootStatus* status) override {
    const int result = DiskHook::StatRoot(rootFd, medium, status);
    if (medium) {
      ++asked;
      status->identity = identity;
    }
    return result;
  }
};

TEST_F(DriveOverrideTest, MediaWithAReusedMountIdAreToldApart) {
  MakeFolder("media/STICK");
  const std::string mounts = "28 1 254:0 / / rw - ext4 /dev/vda rw\n63 28 7:0 / " +
                             Host("media/STICK") + " rw - ext2 /dev/loop0 rw\n";
  SetMountInfoSource(mounts.c_str());
  SetMediaFolder(Host("media").c_str());
  IdentityHook hook;
  DiskHook* below = SetDiskHook(&hook);
  hook.identity = "u1001";
  const std::uint64_t first = dos::getmedium(1);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(dos::getmedium(1), first) << "the same mounting is the same medium";
  const int asked = hook.asked;
  EXPECT_EQ(dos::getmedium(1), first);
  EXPECT_EQ(hook.asked, asked) << "asked again while no mount changed";

  // Taken out and another put in at the same point: the same text.
  hook.identity = "u1002";
  SetMountInfoSource(mounts.c_str());
  const std::uint64_t second = dos::getmedium(1);
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first) << "the table's cache served the medium taken out";
  SetDiskHook(below);
  SetMountInfoSource(nullptr);
  SetMediaFolder(nullptr);
}

// Two real media mounted in turn: the first keeps A: when a second one whose
// mount point sorts first comes, A: stands empty once the first is taken out,
// and a third takes the free slot.
TEST_F(DriveOverrideTest, RealMediaKeepTheirLetters) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  if (std::system("command -v mkfs.ext2 >/dev/null && command -v losetup >/dev/null") != 0)
    GTEST_SKIP() << "no mkfs.ext2 or losetup";
  MakeFolder("media");
  // Taken off again however the test ends.
  struct Mounted {
    std::vector<std::string> points;
    ~Mounted() {
      for (auto it = points.rbegin(); it != points.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
      SetMediaFolder(nullptr);
    }
  } mounted;
  auto mountImage = [&](const std::string& name) {
    std::string image = Host(name + ".img");
    std::string point = Host("media/" + name);
    ::mkdir(point.c_str(), 0755);
    std::string command = "truncate -s 1M '" + image + "' && mkfs.ext2 -q '" + image +
                          "' && mount -o loop '" + image + "' '" + point + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return false;
    mounted.points.push_back(point);
    return true;
  };
  auto unmount = [&](const std::string& name) {
    std::string point = Host("media/" + name);
    ASSERT_EQ(::umount2(point.c_str(), MNT_DETACH), 0);
    mounted.points.erase(std::remove(mounted.points.begin(), mounted.points.end(), point),
                         mounted.points.end());
  };
  auto letter = [&](int drive) {
    DriveSlot slot;
    EXPECT_EQ(ResolveDrive(drive, &slot), 1);
    EXPECT_EQ(slot.type, DRIVE_REMOVABLE);
    return slot.root;
  };
  SetMountInfoSource(nullptr);
  SetMediaFolder(Host("media").c_str());
  if (!letter(0).empty() || !letter(1).empty()) {
    GTEST_SKIP() << "this machine has removable media mounted";
  }
  if (!mountImage("ZED")) {
    GTEST_SKIP() << "no loop device could be mounted";
  }
  EXPECT_EQ(letter(0), Host("media/ZED"));
  ASSERT_TRUE(mountImage("ALPHA"));
  EXPECT_EQ(letter(0), Host("media/ZED"));
  EXPECT_EQ(letter(1), Host("media/ALPHA"));

  // A file written to B: lands on its medium.
  dos::FILE* f = dos::fopen("B:\\ON.DAT", "wb");
  ASSERT_NE(f, nullptr);
  dos::fwrite("b", 1, 1, f);
  EXPECT_EQ(dos::fclose(f), 0);
  struct stat st;
  EXPECT_EQ(::stat(Host("media/ALPHA/ON.DAT").c_str(), &st), 0);

  unmount("ZED");
  EXPECT_EQ(letter(0), "");
  DWORD free = 0;
  EXPECT_EQ(dos::getdiskfree(1, &free), 0);  // a drive without a disk
  EXPECT_EQ(letter(1), Host("media/ALPHA"));
  ASSERT_TRUE(mountImage("MID"));
  EXPECT_EQ(letter(0), Host("media/MID"));
  EXPECT_EQ(letter(1), Host("media/ALPHA"));
}

// A filesystem mounted later over a folder above media (a tmpfs over /media,
// as a private namespace has) hides them: no path reaches them, so they take
// no letter, and a medium mounted under the new folder takes A:.
TEST(DriveTable, MediaHiddenByALaterMountAboveThemTakeNoLetter) {
  std::string mounts = MediaMounts({"61 STICK"});
  mounts += "70 28 0:55 / /media rw - tmpfs tmpfs rw\n";
  mounts += "71 70 8:71 / /media/ann/NEW rw - vfat /dev/sdy rw\n";
  DriveTable table;
  BuildDriveTable(mounts, MountLookup(), &table);
  EXPECT_EQ(table.drives[0].root, "/media/ann/NEW");
  EXPECT_EQ(table.drives[1].root, "");
  for (const DriveSlot& slot : table.drives) EXPECT_NE(slot.root, "/media/ann/STICK");
}
