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
  // What tells this medium from a copy of it (same UUID) in the same
  // device: the image a loop device reads (Loop.BackingFile), and the
  // device's names that carry a serial or the kernel's disk sequence number
  // (the by-id and by-diskseq entries of Block.Symlinks).
  std::string backingFile;
  std::vector<std::string> deviceNames;
  // The user udisks mounted it for (MountedBy where udisks reports it);
  // -1 when unknown.
  long long mountedBy = -1;
};

// One drive (an object with the Drive interface).
struct UdisksDrive {
  std::string object;
  bool canPowerOff = false;
  bool mediaRemovable = true;  // the drive keeps working when its medium is taken out
  std::string serial;          // the drive's serial; a stick's is its own
};

struct UdisksState {
  std::vector<UdisksFilesystem> filesystems;
  std::vector<UdisksDrive> drives;
};

// Who runs the program: its user id and user name.
struct UdisksUser {
  long long uid = -1;
  std::string name;
};

// A medium of the user's own as udisks sees a USB stick: neither a system
// device (HintSystem) nor one the desktop hides (HintIgnore). Nothing else
// is ever mounted here.
bool IsUsersOwnMedium(const UdisksFilesystem& filesystem);

// A medium this user mounted at `mountPoint`: under /media/NAME/ or
// /run/media/NAME/, where udisks mounts for that user, or one udisks reports
// as mounted by this user. Another user's medium is never taken out.
bool MountedByUser(const UdisksFilesystem& filesystem, const std::string& mountPoint,
                   const UdisksUser& user);

// What taking out the medium mounted at `mountPoint` needs: the filesystem to
// unmount, and the drive to power off after it, each empty for none. Only
// the user's own medium that this user mounted at that point, and nowhere
// else, is unmounted. Its drive is powered off only where udisks offers it
// (CanPowerOff), the medium is the drive itself (a stick: a card reader or
// a floppy drive must stay on for the next medium) and no other filesystem
// on that drive stays mounted.
struct UdisksRemoval {
  std::string filesystem;
  std::string powerOffDrive;
};
UdisksRemoval PlanRemoval(const UdisksState& state, const std::string& mountPoint,
                          const UdisksUser& user);

// Names a medium apart from every other: another medium that comes into the
// same device later, a copy of it with the same UUID among them.
std::string MediumKey(const UdisksState& state, const UdisksFilesystem& filesystem);

// The MediumKey of every filesystem of the user's own that waits unmounted.
std::vector<std::string> WaitingMedia(const UdisksState& state);

// Which filesystem to mount for a drive that waits for a medium: the one
// filesystem of the user's own that waits unmounted, leaving out those named
// in `leaveOut` (by MediumKey: media the run took out, which may still sit
// in their drives, and those that already waited at the prompt for the disk
// before); empty when none, or two or more, are left.
std::string PlanMount(const UdisksState& state, const std::vector<std::string>& leaveOut);

// What a run that asks for disks has seen of the media, to tell the disk the
// user just put in from media that were there before.
struct UdisksRun {
  std::vector<std::string> finished;      // MediumKey of media the run has finished with
  std::vector<std::string> waitingNow;    // waiting at the prompts for this disk
  std::vector<std::string> waitedBefore;  // waiting at the prompts for the disk before
  bool firstDisk = true;
};

// The run goes on to its next disk.
void RunNextDisk(UdisksRun* run);

// The run has finished with the medium mounted at `mountPoint` (whether it
// goes away or not): it is not mounted again in this run.
void RunFinished(UdisksRun* run, const UdisksState& state, const std::string& mountPoint);

// OK at a disk prompt: notes what waits now, and returns the filesystem to
// mount (when `mount`): the one left by PlanMount once the media the run
// finished with are left out and, after the first disk, those that waited
// at the prompts for the disk before. At the first disk a single waiting
// medium is taken, as the user may have put it in before the run.
std::string RunOk(UdisksRun* run, const UdisksState& state, bool mount);

// ---- the live service ----
//
// Every call to udisks runs on a thread of its own, one after the other in
// the order they were asked for, so that a slow or stopped udisksd never
// holds up the caller. Each call passes auth.no_user_interaction: nothing
// ever asks the user for a password.

// A run that asks for disks begins: it has taken nothing out and seen no
// prompt yet.
void UdisksBeginRun();

// The run asks for its next disk: what waited at the prompts for the disk
// before is noted as such, and the first-disk rule is over.
void UdisksNextDisk();

// Asks for the medium mounted at `mountPoint` to be taken out as PlanRemoval
// says, and returns at once: 1 when asked, 0 without the bus library or
// for a folder that is no mount point (left alone without a word to the
// bus). The medium counts as taken out once the unmount was sent, whether
// udisks answered in time or not.
int UdisksRemoveMedium(const char* mountPoint);

// OK at a disk prompt: notes the media waiting now, and when `mount` is 1,
// mounts the one PlanMount picks (leaving out the media taken out, and those
// that waited at the prompts for the disk before, apart from at the first
// disk). Waits for at most `millis` milliseconds, calling `wait` between
// looks (it returns false to wait no longer); 1 and its mount point, or 0
// when none was mounted in that time. Only noting, it returns at once.
int UdisksMountWaitingMedium(int mount, std::string* mountPoint, int millis, bool (*wait)());

// How long OK at a disk prompt waits for udisks to mount a medium: a medium
// answers well within it, and a udisks that does not answer holds the
// prompt no longer.
constexpr int kUdisksMountMillis = 4000;

// Mounts as OK at a disk prompt does, waiting without a call between looks.
int UdisksMountWaitingMedium(std::string* mountPoint);
