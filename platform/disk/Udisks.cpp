/*
 * Unmounts and mounts removable media by calling udisks2 over D-Bus, through functions looked up
 * at run time. Each entry point opens its own connection, reads the object tree into a
 * UdisksState, lets a plan function choose from that snapshot, then sends the Unmount or Mount
 * call. The reply is walked strictly in order, so a container entered must be read to its end and
 * left again, or the read fails. A removal adds the medium's key to g_takenOut, which a later
 * mount consults; that list has no lock, so calls must not overlap between threads.
 */
#include "platform/disk/Udisks.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

// ---- sd-bus, as libsystemd.so.0 exports it ----

struct SdBus;
struct SdBusMessage;
// Mirrors the library's own sd_bus_error, which sd_bus_call writes through the pointer, so the
// order and types of the fields must stay as they are.
struct SdBusError {
  const char* name;
  const char* message;
  int needFree;
};

// These signatures must match the library's by hand: dlsym returns a bare address, and a wrong
// parameter type would show only as a broken call.
struct SdBusApi {
  int (*openSystem)(SdBus** bus);
  SdBus* (*flushCloseUnref)(SdBus* bus);
  int (*newMethodCall)(SdBus* bus, SdBusMessage** message, const char* destination,
                       const char* path, const char* interface, const char* member);
  int (*append)(SdBusMessage* message, const char* types, ...);
  int (*call)(SdBus* bus, SdBusMessage* message, std::uint64_t usec, SdBusError* error,
              SdBusMessage** reply);
  SdBusMessage* (*messageUnref)(SdBusMessage* message);
  int (*enterContainer)(SdBusMessage* message, char type, const char* contents);
  int (*exitContainer)(SdBusMessage* message);
  int (*peekType)(SdBusMessage* message, char* type, const char** contents);
  int (*read)(SdBusMessage* message, const char* types, ...);
  int (*readArray)(SdBusMessage* message, char type, const void** data, std::size_t* size);
  int (*skip)(SdBusMessage* message, const char* types);
  void (*errorFree)(SdBusError* error);
};

// Loaded once; null when the library or one of its functions is missing.
const SdBusApi* LoadSdBus() {
  static SdBusApi api;
  // The initialiser of a static local runs once, even with several threads arriving. The library
  // is not closed again, so the pointers in the table stay valid.
  static const SdBusApi* loaded = []() -> const SdBusApi* {
    void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    bool all = true;
    // A missing symbol clears `all` but the lookups go on; the partly filled table is then
    // withheld, since the result is null.
    auto take = [&](auto& function, const char* name) {
      void* symbol = ::dlsym(library, name);
      if (!symbol) all = false;
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
    };
    take(api.openSystem, "sd_bus_open_system");
    take(api.flushCloseUnref, "sd_bus_flush_close_unref");
    take(api.newMethodCall, "sd_bus_message_new_method_call");
    take(api.append, "sd_bus_message_append");
    take(api.call, "sd_bus_call");
    take(api.messageUnref, "sd_bus_message_unref");
    take(api.enterContainer, "sd_bus_message_enter_container");
    take(api.exitContainer, "sd_bus_message_exit_container");
    take(api.peekType, "sd_bus_message_peek_type");
    take(api.read, "sd_bus_message_read");
    take(api.readArray, "sd_bus_message_read_array");
    take(api.skip, "sd_bus_message_skip");
    take(api.errorFree, "sd_bus_error_free");
    return all ? &api : nullptr;
  }();
  return loaded;
}

constexpr char kService[] = "org.freedesktop.UDisks2";
constexpr char kFilesystem[] = "org.freedesktop.UDisks2.Filesystem";
constexpr char kBlock[] = "org.freedesktop.UDisks2.Block";
constexpr char kDrive[] = "org.freedesktop.UDisks2.Drive";
// Reading the state answers at once; an unmount or a mount may wait for the
// medium (the data was committed before, so not for long).
constexpr std::uint64_t kQueryMicros = 5u * 1000 * 1000;
constexpr std::uint64_t kActionMicros = 30u * 1000 * 1000;

// One connection, closed when it goes.
class Bus {
 public:
  Bus() : m_api(LoadSdBus()) {
    // A failed open leaves m_bus null, which Open, Call and the destructor test. Api dereferences
    // m_api, so it may be used only after Open has returned true.
    if (m_api && m_api->openSystem(&m_bus) < 0) m_bus = nullptr;
  }
  ~Bus() {
    if (m_bus) m_api->flushCloseUnref(m_bus);
  }
  // A copy would hold the same connection, and both destructors would close it.
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  bool Open() const { return m_bus != nullptr; }
  const SdBusApi& Api() const { return *m_api; }

  // Calls `member` of `interface` on `object` with an empty options
  // dictionary (a{sv}) as its only argument when `withOptions`; the reply in
  // *reply when given (the caller unrefs it). 1 on success.
  int Call(const std::string& object, const char* interface, const char* member, bool withOptions,
           std::uint64_t micros, SdBusMessage** reply) {
    if (!m_bus) return 0;
    SdBusMessage* message = nullptr;
    if (m_api->newMethodCall(m_bus, &message, kService, object.c_str(), interface, member) < 0)
      return 0;
    // The 0 is the number of dictionary entries that follow, so this appends an empty a{sv}.
    int result = withOptions ? m_api->append(message, "a{sv}", 0) : 0;
    // The error must start out empty for sd-bus to fill it. Its text is dropped after the call;
    // callers learn of a refusal or a timeout only as 0.
    SdBusError error{nullptr, nullptr, 0};
    SdBusMessage* answer = nullptr;
    if (result >= 0) result = m_api->call(m_bus, message, micros, &error, &answer);
    m_api->errorFree(&error);
    m_api->messageUnref(message);
    if (result < 0) return 0;
    if (reply)
      *reply = answer;
    else
      m_api->messageUnref(answer);
    return 1;
  }

 private:
  const SdBusApi* m_api;
  SdBus* m_bus = nullptr;
};

// ---- reading GetManagedObjects: a{oa{sa{sv}}} ----

struct Reader {
  // The message is borrowed: whoever made the Reader keeps the reply alive while it reads and
  // unrefs it afterwards.
  const SdBusApi& api;
  SdBusMessage* m;

  // sd-bus gives 0 at the end of the enclosing container and a negative number on an error. Both
  // end a loop over entries; after an error the Exit that follows fails too, because unread data
  // remains.
  bool Enter(char type, const char* contents) { return api.enterContainer(m, type, contents) > 0; }
  bool Exit() { return api.exitContainer(m) >= 0; }

  // The variant's value when it holds `signature`; otherwise it is skipped.
  bool VariantIs(const char* signature) {
    char type = 0;
    const char* contents = nullptr;
    // Peeking does not move the read position, so the caller can still enter the variant or skip
    // it whole.
    if (api.peekType(m, &type, &contents) <= 0 || type != 'v') return false;
    return contents && std::strcmp(contents, signature) == 0;
  }
  bool Boolean(bool* value) {
    // A value of another type is stepped over and counts as success: the field keeps its default
    // and the rest of the reply can still be read.
    if (!VariantIs("b")) return api.skip(m, "v") >= 0;
    // sd-bus stores a D-Bus boolean as an int, so reading straight into a bool would write past
    // it.
    int b = 0;
    if (!Enter('v', "b") || api.read(m, "b", &b) < 0 || !Exit()) return false;
    *value = b != 0;
    return true;
  }
  bool Text(const char* signature, std::string* value) {
    if (!VariantIs(signature)) return api.skip(m, "v") >= 0;
    const char* s = nullptr;
    if (!Enter('v', signature) || api.read(m, signature, &s) < 0 || !Exit()) return false;
    *value = s ? s : "";
    return true;
  }
  // aay: NUL-terminated byte strings.
  bool ByteStrings(std::vector<std::string>* values) {
    if (!VariantIs("aay")) return api.skip(m, "v") >= 0;
    if (!Enter('v', "aay") || !Enter('a', "ay")) return false;
    values->clear();
    for (;;) {
      const void* data = nullptr;
      std::size_t size = 0;
      int r = api.readArray(m, 'y', &data, &size);
      if (r < 0) return false;
      // 0 means no further string in the outer array; an empty string still gives a positive
      // result, with size 0.
      if (r == 0) break;
      // The nine bytes of "/media/A" with its NUL become eight characters. With the NUL kept, the
      // comparison with a mount point in PlanRemoval would not match.
      std::string text(static_cast<const char*>(data), size);
      while (!text.empty() && text.back() == '\0') text.pop_back();
      values->push_back(text);
    }
    // Leaves the array first, then the variant around it.
    return Exit() && Exit();
  }
};

// The properties of one interface of one object.
bool ReadInterface(Reader& in, const std::string& interface, UdisksFilesystem* filesystem,
                   UdisksDrive* drive, bool* isFilesystem, bool* isDrive) {
  if (!in.Enter('a', "{sv}")) return false;
  // The interface's presence sets the flag, whatever properties it has. Block sets none, so a
  // block device without a Filesystem interface is read through but not kept by ReadState.
  if (interface == kFilesystem) *isFilesystem = true;
  if (interface == kDrive) *isDrive = true;
  while (in.Enter('e', "sv")) {
    const char* name = nullptr;
    if (in.api.read(in.m, "s", &name) < 0 || !name) return false;
    const std::string property = name;
    // Each branch has to consume the variant exactly once, known property or not; otherwise the
    // Exit below finds the entry unfinished.
    bool ok;
    if (interface == kFilesystem && property == "MountPoints")
      ok = in.ByteStrings(&filesystem->mountPoints);
    else if (interface == kBlock && property == "HintSystem")
      ok = in.Boolean(&filesystem->hintSystem);
    else if (interface == kBlock && property == "HintIgnore")
      ok = in.Boolean(&filesystem->hintIgnore);
    else if (interface == kBlock && property == "Drive")
      ok = in.Text("o", &filesystem->drive);
    else if (interface == kBlock && property == "IdUUID")
      ok = in.Text("s", &filesystem->uuid);
    else if (interface == kDrive && property == "CanPowerOff")
      ok = in.Boolean(&drive->canPowerOff);
    else if (interface == kDrive && property == "MediaRemovable")
      ok = in.Boolean(&drive->mediaRemovable);
    else
      ok = in.api.skip(in.m, "v") >= 0;
    if (!ok || !in.Exit()) return false;
  }
  return in.Exit();
}

int ReadState(Bus& bus, UdisksState* state) {
  SdBusMessage* reply = nullptr;
  if (!bus.Call("/org/freedesktop/UDisks2", "org.freedesktop.DBus.ObjectManager",
                "GetManagedObjects", false, kQueryMicros, &reply))
    return 0;
  Reader in{bus.Api(), reply};
  bool good = in.Enter('a', "{oa{sa{sv}}}");
  while (good && in.Enter('e', "oa{sa{sv}}")) {
    const char* path = nullptr;
    if (in.api.read(in.m, "o", &path) < 0 || !path || !in.Enter('a', "{sa{sv}}")) {
      good = false;
      break;
    }
    // Both records are fresh for each object, because its kind is known only after its interfaces
    // have been read, and these may come in any order.
    UdisksFilesystem filesystem;
    UdisksDrive drive;
    filesystem.object = drive.object = path;
    bool isFilesystem = false, isDrive = false;
    while (good && in.Enter('e', "sa{sv}")) {
      const char* interface = nullptr;
      good = in.api.read(in.m, "s", &interface) >= 0 && interface &&
             ReadInterface(in, interface, &filesystem, &drive, &isFilesystem, &isDrive) &&
             in.Exit();
    }
    // The first Exit leaves the object's interfaces, the second its entry in the outer array.
    good = good && in.Exit() && in.Exit();
    if (isFilesystem) state->filesystems.push_back(filesystem);
    if (isDrive) state->drives.push_back(drive);
  }
  // Strings read from the reply point into it, so they were copied into the state before this.
  bus.Api().messageUnref(reply);
  return good ? 1 : 0;
}

// Only a mount point can be a medium udisks mounted; a folder inside one
// (a drive the override set to a folder) is left alone without asking the
// bus.
bool IsMountPoint(const std::string& folder) {
  // A mounted filesystem has another device number than the folder above it. "/" is its own parent
  // and so does not count, nor does a bind mount from the same filesystem.
  struct ::stat self, parent;
  if (::stat(folder.c_str(), &self) != 0 || ::stat((folder + "/..").c_str(), &parent) != 0)
    return false;
  return self.st_dev != parent.st_dev;
}

// Media this program took out: they may stay in their drives (a floppy, a
// loop device) until the user pulls them, and are not mounted again.
std::vector<std::string> g_takenOut;

}  // namespace

// Both hints start as true, so an object whose Block properties did not arrive is not taken for
// the user's own.
bool IsUsersOwnMedium(const UdisksFilesystem& filesystem) {
  return !filesystem.hintSystem && !filesystem.hintIgnore;
}

// A later medium may get the same object path, and the UUID then tells them apart. An object path
// cannot contain a space, so the two parts do not run together.
std::string MediumKey(const UdisksFilesystem& filesystem) {
  return filesystem.object + ' ' + filesystem.uuid;
}

UdisksRemoval PlanRemoval(const UdisksState& state, const std::string& mountPoint) {
  UdisksRemoval removal;
  const UdisksFilesystem* medium = nullptr;
  for (const UdisksFilesystem& f : state.filesystems)
    if (std::find(f.mountPoints.begin(), f.mountPoints.end(), mountPoint) != f.mountPoints.end())
      medium = &f;
  // Mounted elsewhere as well, something else uses it.
  if (!medium || !IsUsersOwnMedium(*medium) || medium->mountPoints.size() != 1) return removal;
  // From here on the unmount is settled; the returns below only leave out the power-off.
  removal.filesystem = medium->object;
  if (medium->drive.empty() || medium->drive == "/") return removal;
  // With two partitions of one stick mounted, taking out the first leaves the drive on for the
  // second. The address comparison works because `medium` points into this same vector.
  for (const UdisksFilesystem& f : state.filesystems)
    if (&f != medium && f.drive == medium->drive && !f.mountPoints.empty()) return removal;
  for (const UdisksDrive& d : state.drives)
    if (d.object == medium->drive && d.canPowerOff && !d.mediaRemovable)
      removal.powerOffDrive = d.object;
  return removal;
}

std::string PlanMount(const UdisksState& state, const std::vector<std::string>& takenOut) {
  std::string chosen;
  int waiting = 0;
  for (const UdisksFilesystem& f : state.filesystems) {
    if (!IsUsersOwnMedium(f) || !f.mountPoints.empty()) continue;
    // A medium taken out is not counted: with it and one new stick unmounted, `waiting` is 1 and
    // the stick is chosen, where counting both would choose neither.
    if (std::find(takenOut.begin(), takenOut.end(), MediumKey(f)) != takenOut.end()) continue;
    chosen = f.object;
    ++waiting;
  }
  return waiting == 1 ? chosen : std::string();
}

int UdisksRemoveMedium(const char* mountPoint) {
  if (!mountPoint || !mountPoint[0] || !IsMountPoint(mountPoint)) return 0;
  Bus bus;
  UdisksState state;
  if (!bus.Open() || !ReadState(bus, &state)) return 0;
  const UdisksRemoval removal = PlanRemoval(state, mountPoint);
  if (removal.filesystem.empty()) return 0;
  if (!bus.Call(removal.filesystem, kFilesystem, "Unmount", true, kActionMicros, nullptr)) return 0;
  // The snapshot from before the unmount still holds the UUID. The key is recorded before the
  // power-off, so a medium whose drive stays on is not mounted again by the next call.
  for (const UdisksFilesystem& f : state.filesystems)
    if (f.object == removal.filesystem) g_takenOut.push_back(MediumKey(f));
  if (!removal.powerOffDrive.empty())
    bus.Call(removal.powerOffDrive, kDrive, "PowerOff", true, kActionMicros, nullptr);
  return 1;
}

int UdisksMountWaitingMedium(std::string* mountPoint) {
  Bus bus;
  UdisksState state;
  if (!bus.Open() || !ReadState(bus, &state)) return 0;
  const std::string filesystem = PlanMount(state, g_takenOut);
  if (filesystem.empty()) return 0;
  SdBusMessage* reply = nullptr;
  if (!bus.Call(filesystem, kFilesystem, "Mount", true, kActionMicros, &reply)) return 0;
  const char* point = nullptr;
  int read = bus.Api().read(reply, "s", &point);
  // `point` belongs to the reply and is copied before the unref. On failure *mountPoint is left
  // untouched.
  if (read >= 0 && point) *mountPoint = point;
  bus.Api().messageUnref(reply);
  return read >= 0 && point ? 1 : 0;
}
