#include "platform/Drives.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/Dos.h"
#include "support/DiskTest.h"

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
  lookup.isFolder = [](const std::string& point) { return point != "/etc/hosts"; };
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
