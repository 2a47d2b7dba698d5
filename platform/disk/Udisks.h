// The desktop's disk service, udisks2 (org.freedesktop.UDisks2), on the
// system bus: what the removable drives ask of it when a medium goes away
// (unmounted, its drive powered off) and when a medium waits unmounted.
//
// The bus is reached through sd-bus from libsystemd.so.0, loaded at the
// first call with dlopen, so the program starts where neither is installed;
// the bus is the one DBUS_SYSTEM_BUS_ADDRESS names, or the system's own.
// Without the library, a bus or udisks every call fails quietly.
//
// The decisions are pure functions over what udisks reports, apart from the
// calls that carry them out, so that they are tested without a daemon.
#pragma once

#include <string>
#include <vector>

// One filesystem as udisks reports it (an object with the Filesystem and
// Block interfaces).
struct UdisksFilesystem {
  std::string object;  // its object path
  std::string drive;   // its drive's object path; "/" for none (a loop device)
  std::string uuid;    // the filesystem's UUID as udisks gives it (IdUUID); may be empty
  std::vector<std::string> mountPoints;
  bool hintSystem = true;
  bool hintIgnore = true;
};

// One drive (an object with the Drive interface).
struct UdisksDrive {
  std::string object;
  bool canPowerOff = false;
  bool mediaRemovable = true;  // the drive keeps working when its medium is taken out
};

struct UdisksState {
  std::vector<UdisksFilesystem> filesystems;
  std::vector<UdisksDrive> drives;
};

// The user's own medium, as udisks sees a USB stick: neither a system
// device (HintSystem) nor one the desktop hides (HintIgnore). Nothing else
// is ever unmounted or mounted here.
bool IsUsersOwnMedium(const UdisksFilesystem& filesystem);

// What taking out the medium mounted at `mountPoint` needs: the filesystem to
// unmount, and the drive to power off after it, each empty for none. Only
// the user's own medium mounted at that point and nowhere else is
// unmounted. Its drive is powered off only where udisks offers it
// (CanPowerOff), the medium is the drive itself (a stick: a card reader or
// a floppy drive must stay on for the next medium) and no other filesystem
// on that drive stays mounted.
struct UdisksRemoval {
  std::string filesystem;
  std::string powerOffDrive;
};
UdisksRemoval PlanRemoval(const UdisksState& state, const std::string& mountPoint);

// Which filesystem to mount for a drive that waits for a medium: the one
// filesystem of the user's own that is not mounted, leaving out those named
// in `takenOut` (MediumKey of media this program took out, which may still
// sit in their drives); empty when none or two or more wait.
std::string PlanMount(const UdisksState& state, const std::vector<std::string>& takenOut);

// Names a medium apart from others that come into the same drive later.
std::string MediumKey(const UdisksFilesystem& filesystem);

// ---- the live service ----

// Takes out the medium mounted at `mountPoint` as PlanRemoval says. 1 when
// it was unmounted (a failed power-off does not count), 0 when udisks is not
// reached, refuses, or the medium is none of the user's own. A folder that
// is no mount point is left alone without a word to the bus.
int UdisksRemoveMedium(const char* mountPoint);

// Mounts the one medium PlanMount picks, with default options, as the
// desktop would; 1 and its mount point, or 0.
int UdisksMountWaitingMedium(std::string* mountPoint);
