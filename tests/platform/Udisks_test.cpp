// What the removable drives ask of udisks, decided from what udisks reports:
// which medium is taken out and whether its drive is powered off, which
// waiting medium is mounted, and how one medium is told from another.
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

const UdisksUser kAnn = {1000, "ann"};

// A machine with an internal disk, a USB stick that can be powered off, a
// card reader (its medium comes and goes, the reader stays) and a loop
// device (no drive).
UdisksState Machine() {
  UdisksState state;
  state.drives = {{kStick, true, false, "STICK-1"},
                  {kReader, true, true, "READER-1"},
                  {kDisk, false, false, "DISK-1"}};
  state.filesystems = {
      Fs("sda1", kDisk, {"/"}, true),
      Fs("sda2", kDisk, {"/home"}, true),
      Fs("sdb1", kStick, {"/media/ann/STICK"}),
      Fs("sdc1", kReader, {"/run/media/ann/CARD"}),
      Fs("loop3", "/", {"/media/ann/FLOPPY"}),
      Fs("sdd1", kDisk, {"/media/ann/HIDDEN"}, false, true),
      Fs("sdd2", kDisk, {"/mnt/a", "/mnt/b"}),
      Fs("sdd3", kDisk, {"/media/bob/STICK"}),
      Fs("sdd4", kDisk, {"/media/annex/STICK"}),
      Fs("sdd5", kDisk, {"/media/ann/../bob/OTHER"}),
      Fs("sdd6", kDisk, {"/mnt/mine"}),
      Fs("sdd7", kDisk, {"/mnt/bobs"}),
  };
  state.filesystems[10].mountedBy = 1000;  // udisks mounted it for ann
  state.filesystems[11].mountedBy = 1001;  // and this one for bob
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
      {"/run/media/ann/CARD", block + "sdc1", ""},   // the reader stays on for the next card
      {"/media/ann/FLOPPY", block + "loop3", ""},    // no drive to power off
      {"/mnt/mine", block + "sdd6", ""},             // udisks mounted it for this user
      {"/home", "", ""},                             // a system device is never touched
      {"/media/ann/HIDDEN", "", ""},                 // nor one the desktop hides
      {"/mnt/a", "", ""},                            // mounted twice: something else uses it
      {"/media/bob/STICK", "", ""},                  // another user's medium
      {"/media/annex/STICK", "", ""},                // nor is a name that starts alike this user's
      {"/media/ann/../bob/OTHER", "", ""},           // nor a path that climbs out of this user's
      {"/mnt/bobs", "", ""},                         // udisks mounted it for another user
      {"/media/ann/GONE", "", ""},                   // udisks knows no such mount
      {"/media/ann", "", ""},                        // a folder above a medium is none
  };
  const UdisksState state = Machine();
  for (const Case& c : cases) {
    UdisksRemoval removal = PlanRemoval(state, c.mountPoint, kAnn);
    EXPECT_EQ(removal.filesystem, c.unmount) << c.mountPoint;
    EXPECT_EQ(removal.powerOffDrive, c.powerOff) << c.mountPoint;
  }
  // Bob's media are his: the same machine, seen by bob.
  EXPECT_EQ(PlanRemoval(state, "/media/bob/STICK", {1001, "bob"}).filesystem, block + "sdd3");
  EXPECT_EQ(PlanRemoval(state, "/mnt/bobs", {1001, "bob"}).filesystem, block + "sdd7");
  EXPECT_EQ(PlanRemoval(state, "/media/ann/STICK", {1001, "bob"}).filesystem, "");
}

// Power-off needs udisks to offer it, and no other filesystem of the drive
// left mounted.
TEST(UdisksRemoval, PowerOffOnlyWhereOfferedAndNothingElseMounted) {
  UdisksState state = Machine();
  state.drives[0].canPowerOff = false;
  EXPECT_EQ(PlanRemoval(state, "/media/ann/STICK", kAnn).powerOffDrive, "");

  state = Machine();
  state.filesystems.push_back(Fs("sdb2", kStick, {"/media/ann/STICK2"}));
  EXPECT_EQ(PlanRemoval(state, "/media/ann/STICK", kAnn).powerOffDrive, "");
  state.filesystems.back().mountPoints.clear();  // the other partition is not mounted
  EXPECT_EQ(PlanRemoval(state, "/media/ann/STICK", kAnn).powerOffDrive, kStick);

  state = Machine();
  state.drives.erase(state.drives.begin());  // udisks reports no such drive
  EXPECT_EQ(PlanRemoval(state, "/media/ann/STICK", kAnn).powerOffDrive, "");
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

  // A medium left out does not count.
  const std::vector<std::string> leaveOut = {MediumKey(state, state.filesystems.back())};
  EXPECT_EQ(PlanMount(state, leaveOut), block + "loop4");
  // Another medium that comes into the same device does.
  state.filesystems.back().uuid = "another-medium";
  EXPECT_EQ(PlanMount(state, leaveOut), "");
}

// Copies of one image share their UUID: what udisks gives per device tells
// them apart, in the same device as in another.
TEST(UdisksMediumKey, CopiesOfOneMediumAreDifferentDisks) {
  struct Case {
    const char* what;
    void (*change)(UdisksState&, UdisksFilesystem&);
    bool same;
  } cases[] = {
      {"the same medium, read again", [](UdisksState&, UdisksFilesystem&) {}, true},
      {"a copy in another stick (its own drive)",
       [](UdisksState& s, UdisksFilesystem& f) {
         s.drives.push_back({"/org/freedesktop/UDisks2/drives/Stick2", true, false, "STICK-2"});
         f.drive = s.drives.back().object;
       },
       false},
      {"a copy in a drive of the same name with another serial",
       [](UdisksState& s, UdisksFilesystem&) { s.drives[0].serial = "STICK-2"; }, false},
      {"a copy from another image in the same loop device",
       [](UdisksState&, UdisksFilesystem& f) { f.backingFile = "/home/ann/copy.img"; }, false},
      {"a copy put into the same card reader (a new disk sequence number)",
       [](UdisksState&, UdisksFilesystem& f) { f.deviceNames = {"/dev/disk/by-diskseq/43"}; },
       false},
      {"a copy in another device", [](UdisksState&, UdisksFilesystem& f) { f.object += "x"; },
       false},
  };
  for (const Case& c : cases) {
    UdisksState state;
    state.drives = {{kStick, true, false, "STICK-1"}};
    UdisksFilesystem disk = Fs("sdb1", kStick, {});
    disk.uuid = "1234-ABCD";
    disk.backingFile = "/home/ann/disk.img";
    disk.deviceNames = {"/dev/disk/by-diskseq/42"};
    const std::string before = MediumKey(state, disk);
    c.change(state, disk);
    EXPECT_EQ(MediumKey(state, disk) == before, c.same) << c.what;
  }
}

// OK at the prompts of a run: what is mounted, as media come and go. Each
// step is a prompt ("next": the first prompt for the next disk) with the
// media that wait then; "finished" takes the medium at /media/ann/DISK out.
TEST(UdisksRun, OkMountsOnlyTheDiskJustPutIn) {
  struct Step {
    enum { Prompt, Next, Finished } what;
    std::vector<const char*> waiting;  // loop devices that wait unmounted
    const char* mounted;               // what OK mounts; "" for none
    bool driveFull = false;            // a medium is in: OK only notes what waits
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"one medium waiting at the first prompt is mounted", {{Step::Prompt, {"d1"}, "d1"}}},
      {"two at the first prompt: neither", {{Step::Prompt, {"d1", "x"}, ""}}},
      {"a medium waiting since the disk-1 prompt is left out, disk 2 put in later is not",
       {{Step::Prompt, {"x"}, "", true},
        {Step::Finished, {}, ""},
        {Step::Next, {}, ""},
        {Step::Prompt, {"x", "d1"}, ""},
        {Step::Prompt, {"x", "d1", "d2"}, "d2"}}},
      {"two put in at one prompt, one taken out again at its repeat",
       {{Step::Prompt, {}, ""},
        {Step::Next, {}, ""},
        {Step::Prompt, {"d2", "x"}, ""},
        {Step::Prompt, {"d2"}, "d2"}}},
      {"a disk left waiting at the prompt for disk 2 is not disk 3",
       {{Step::Prompt, {"d2", "d3"}, ""},
        {Step::Next, {}, ""},
        {Step::Prompt, {"d3"}, ""},
        {Step::Prompt, {"d3", "d4"}, "d4"}}},
      {"a finished disk is never mounted again, even at the first disk",
       {{Step::Finished, {}, ""}, {Step::Prompt, {"d1"}, ""}, {Step::Prompt, {"d1", "n"}, "n"}}},
  };
  const std::string block = "/org/freedesktop/UDisks2/block_devices/";
  for (const Case& c : cases) {
    UdisksRun run;
    // d1 starts mounted, as the disk in the drive at the first prompt.
    UdisksState mounted;
    mounted.filesystems = {Fs("d1", "/", {"/media/ann/DISK"})};
    for (const Step& step : c.steps) {
      if (step.what == Step::Finished) {
        RunFinished(&run, mounted, "/media/ann/DISK");
        continue;
      }
      if (step.what == Step::Next) {
        RunNextDisk(&run);
        continue;
      }
      UdisksState state;
      for (const char* name : step.waiting) state.filesystems.push_back(Fs(name, "/", {}));
      const std::string expected = step.mounted[0] ? block + step.mounted : std::string();
      EXPECT_EQ(RunOk(&run, state, !step.driveFull), expected) << c.name;
    }
  }
}

TEST(UdisksLive, WithoutABusNothingHappens) {
  // A bus address where none listens: every call fails quietly.
  const char* saved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string before = saved ? saved : "";
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quorvane-bus", 1);
  EXPECT_EQ(UdisksRemoveMedium("/"), 0);      // no mount point: the bus is not asked
  EXPECT_EQ(UdisksRemoveMedium("/proc"), 1);  // asked for apart from the caller
  // Served after the removal, and answered without a medium.
  std::string point;
  EXPECT_EQ(UdisksMountWaitingMedium(1, &point, 10000, nullptr), 0);
  EXPECT_EQ(point, "");
  if (saved)
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", before.c_str(), 1);
  else
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
