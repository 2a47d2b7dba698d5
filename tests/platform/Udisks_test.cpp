// What the removable drives ask of udisks, decided from what udisks reports:
// which medium is taken out and whether its drive is powered off, and which
// waiting medium is mounted.
#include "platform/disk/Udisks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char kStick[] = "/org/freedesktop/UDisks2/drives/Stick";
constexpr char kReader[] = "/org/freedesktop/UDisks2/drives/Reader";
constexpr char kDisk[] = "/org/freedesktop/UDisks2/drives/Disk";

UdisksFilesystem Fs(const std::string& name, const std::string& drive,
                    std::vector<std::string> mountPoints, bool system = false,
                    bool ignore = false) {
  UdisksFilesystem f;
  f.object = "/org/freedesktop/UDisks2/block_devices/" + name;
  f.drive = drive;
  f.uuid = name + "-uuid";
  f.mountPoints = std::move(mountPoints);
  f.hintSystem = system;
  f.hintIgnore = ignore;
  return f;
}

// A machine with an internal disk, a USB stick that can be powered off, a
// card reader (its medium comes and goes, the reader stays) and a loop
// device (no drive).
UdisksState Machine() {
  UdisksState state;
  state.drives = {{kStick, true, false}, {kReader, true, true}, {kDisk, false, false}};
  state.filesystems = {
      Fs("sda1", kDisk, {"/"}, true),
      Fs("sda2", kDisk, {"/home"}, true),
      Fs("sdb1", kStick, {"/media/ann/STICK"}),
      Fs("sdc1", kReader, {"/media/ann/CARD"}),
      Fs("loop3", "/", {"/media/ann/FLOPPY"}),
      Fs("sdd1", kDisk, {"/media/ann/HIDDEN"}, false, true),
      Fs("sdd2", kDisk, {"/mnt/a", "/mnt/b"}),
  };
  return state;
}

TEST(UdisksRemoval, WhatIsTakenOutAndPoweredOff) {
  const std::string block = "/org/freedesktop/UDisks2/block_devices/";
  struct Case {
    const char* mountPoint;
    std::string unmount;
    std::string powerOff;
  } cases[] = {
      {"/media/ann/STICK", block + "sdb1", kStick},  // a stick: unmounted and powered off
      {"/media/ann/CARD", block + "sdc1", ""},       // the reader stays on for the next card
      {"/media/ann/FLOPPY", block + "loop3", ""},    // no drive to power off
      {"/home", "", ""},                             // a system device is never touched
      {"/media/ann/HIDDEN", "", ""},                 // nor one the desktop hides
      {"/mnt/a", "", ""},                            // mounted twice: something else uses it
      {"/media/ann/GONE", "", ""},                   // udisks knows no such mount
      {"/media/ann", "", ""},                        // a folder above a medium is none
  };
  const UdisksState state = Machine();
  for (const Case& c : cases) {
    UdisksRemoval removal = PlanRemoval(state, c.mountPoint);
    EXPECT_EQ(removal.filesystem, c.unmount) << c.mountPoint;
    EXPECT_EQ(removal.powerOffDrive, c.powerOff) << c.mountPoint;
  }
}

// Power-off needs udisks to offer it, and no other filesystem of the drive
// left mounted.
TEST(UdisksRemoval, PowerOffOnlyWhereOfferedAndNothingElseMounted) {
  UdisksState state = Machine();
  state.drives[0].canPowerOff = false;
  EXPECT_EQ(PlanRemoval(state, "/media/ann/STICK").powerOffDrive, "");

  state = Machine();
  state.filesystems.push_back(Fs("sdb2", kStick, {"/media/ann/STICK2"}));
  EXPECT_EQ(PlanRemoval(state, "/media/ann/STICK").powerOffDrive, "");
  state.filesystems.back().mountPoints.clear();  // the other partition is not mounted
  EXPECT_EQ(PlanRemoval(state, "/media/ann/STICK").powerOffDrive, kStick);

  state = Machine();
  state.drives.erase(state.drives.begin());  // udisks reports no such drive
  EXPECT_EQ(PlanRemoval(state, "/media/ann/STICK").powerOffDrive, "");
}

TEST(UdisksMount, OnlyTheOneWaitingMediumOfTheUsersOwn) {
  const std::string block = "/org/freedesktop/UDisks2/block_devices/";
  UdisksState state = Machine();
  EXPECT_EQ(PlanMount(state, {}), "");  // everything is mounted

  state.filesystems.push_back(Fs("sde1", kStick, {}, true));         // a system device
  state.filesystems.push_back(Fs("sdf1", kStick, {}, false, true));  // hidden
  EXPECT_EQ(PlanMount(state, {}), "");

  state.filesystems.push_back(Fs("loop4", "/", {}));
  EXPECT_EQ(PlanMount(state, {}), block + "loop4");

  state.filesystems.push_back(Fs("loop5", "/", {}));
  EXPECT_EQ(PlanMount(state, {}), "");  // two wait: neither is mounted

  // A medium this program took out, still in its drive, does not count.
  const std::vector<std::string> takenOut = {MediumKey(state.filesystems.back())};
  EXPECT_EQ(PlanMount(state, takenOut), block + "loop4");
  // Another medium that comes into the same device does.
  state.filesystems.back().uuid = "another-medium";
  EXPECT_EQ(PlanMount(state, takenOut), "");
}

TEST(UdisksLive, WithoutABusNothingHappens) {
  // A bus address where none listens: every call fails quietly.
  const char* saved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string before = saved ? saved : "";
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quorvane-bus", 1);
  std::string point;
  EXPECT_EQ(UdisksMountWaitingMedium(&point), 0);
  EXPECT_EQ(point, "");
  EXPECT_EQ(UdisksRemoveMedium("/"), 0);
  EXPECT_EQ(UdisksRemoveMedium("/proc"), 0);
  if (saved)
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", before.c_str(), 1);
  else
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
