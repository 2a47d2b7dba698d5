/*
 * Has the UDisks2 service unmount a finished medium, power its drive off where the plan says so,
 * and mount the medium that waits at a disk prompt. The public calls queue jobs for one detached
 * thread, which runs them in order and alone touches the run's memory and the last state read. A
 * removal or mount job opens its own bus connection, reads udisks's objects into a UdisksState,
 * lets the Plan and Run functions decide on that plain data, then sends the calls. A removal is
 * not waited for; a mount is, up to a deadline, through a shared MountRequest. Without libsystemd
 * nothing is queued.
 */
#include "platform/disk/Udisks.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace {

// ---- sd-bus, as libsystemd.so.0 exports it ----

struct SdBus;
struct SdBusMessage;
// Laid out as libsystemd's own sd_bus_error, since the library writes into it: the order and types
// of the fields have to stay.
struct SdBusError {
  const char* name;
  const char* message;
  int needFree;
};

// These types are written by hand and the functions looked up by name at run time, so the compiler
// cannot notice a signature that differs from the library's.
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
  // This initialiser runs once even when two threads come here together, and fills api before
  // either sees the result. The library stays loaded, as the pointers in api remain in use.
  static const SdBusApi* loaded = []() -> const SdBusApi* {
    void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    bool all = true;
    // Casts each symbol to the type of the member it is handed. One missing symbol makes the whole
    // table count as absent, so no caller has to test single pointers.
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
constexpr char kLoop[] = "org.freedesktop.UDisks2.Loop";
// Reading the state answers at once; an unmount or a mount may wait for the
// medium (the data was committed before, so not for long).
constexpr std::uint64_t kQueryMicros = 5u * 1000 * 1000;
constexpr std::uint64_t kActionMicros = 30u * 1000 * 1000;

// One connection, closed when it goes.
class Bus {
 public:
  Bus() : m_api(LoadSdBus()) {
    // A null m_bus stands for both a missing library and a failed connection; Open, Call and the
    // destructor test nothing else.
    if (m_api && m_api->openSystem(&m_bus) < 0) m_bus = nullptr;
  }
  ~Bus() {
    if (m_bus) m_api->flushCloseUnref(m_bus);
  }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  bool Open() const { return m_bus != nullptr; }
  // Dereferences the table, so it may be used only where the library is known to be loaded, as
  // after Open gave true.
  const SdBusApi& Api() const { return *m_api; }

  // Calls `member` of `interface` on `object`, with an options dictionary
  // (a{sv}) that says no one is to be asked for a password as its only
  // argument when `withOptions`; the reply in *reply when given (the caller
  // unrefs it). 1 on success, -1 when udisks did not answer in time (the
  // request went out), 0 on any other failure.
  int Call(const std::string& object, const char* interface, const char* member, bool withOptions,
           std::uint64_t micros, SdBusMessage** reply) {
    if (!m_bus) return 0;
    SdBusMessage* message = nullptr;
    if (m_api->newMethodCall(m_bus, &message, kService, object.c_str(), interface, member) < 0)
      return 0;
    // After the signature come the number of entries, the key, the variant's type and its value:
    // one entry, set to true. Without options the message carries no argument.
    int result =
        withOptions ? m_api->append(message, "a{sv}", 1, "auth.no_user_interaction", "b", 1) : 0;
    SdBusError error{nullptr, nullptr, 0};
    SdBusMessage* answer = nullptr;
    if (result >= 0) result = m_api->call(m_bus, message, micros, &error, &answer);
    // Worked out before errorFree, which releases the name compared here. The time can run out on
    // this side, or the bus can report the missing reply as an error.
    const bool late =
        result == -ETIMEDOUT ||
        (error.name && std::strcmp(error.name, "org.freedesktop.DBus.Error.NoReply") == 0);
    m_api->errorFree(&error);
    m_api->messageUnref(message);
    if (result < 0) return late ? -1 : 0;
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
  // A cursor over one message, which it does not own. Each value method consumes one whole
  // variant: one of the expected type is read into *value, one of another type is skipped, leaving
  // *value as it was and still giving true. False means the message could not be read.
  const SdBusApi& api;
  SdBusMessage* m;

  // sd-bus answers 0 at the end of an array and a negative number on an error; both come back as
  // false, which ends the loops over entries.
  bool Enter(char type, const char* contents) { return api.enterContainer(m, type, contents) > 0; }
  bool Exit() { return api.exitContainer(m) >= 0; }

  // The variant's value when it holds `signature`; otherwise it is skipped.
  bool VariantIs(const char* signature) {
    // Peeks without moving, so the caller still has to enter the variant or skip it, and may try a
    // second signature as Number does.
    char type = 0;
    const char* contents = nullptr;
    if (api.peekType(m, &type, &contents) <= 0 || type != 'v') return false;
    return contents && std::strcmp(contents, signature) == 0;
  }
  bool Boolean(bool* value) {
    if (!VariantIs("b")) return api.skip(m, "v") >= 0;
    // sd-bus writes a "b" as an int, which would overrun a bool.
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
  // A user id as udisks gives one (u, or t in some versions).
  bool Number(long long* value) {
    if (VariantIs("u")) {
      // The library writes 4 bytes for u and 8 for t, so each is read into a variable of its own
      // width.
      std::uint32_t u = 0;
      if (!Enter('v', "u") || api.read(m, "u", &u) < 0 || !Exit()) return false;
      *value = u;
      return true;
    }
    if (VariantIs("t")) {
      std::uint64_t t = 0;
      if (!Enter('v', "t") || api.read(m, "t", &t) < 0 || !Exit()) return false;
      *value = static_cast<long long>(t);
      return true;
    }
    return api.skip(m, "v") >= 0;
  }
  // ay: one NUL-terminated byte string.
  bool ByteString(std::string* value) {
    if (!VariantIs("ay")) return api.skip(m, "v") >= 0;
    if (!Enter('v', "ay")) return false;
    const void* data = nullptr;
    std::size_t size = 0;
    if (api.readArray(m, 'y', &data, &size) < 0) return false;
    value->clear();
    // The closing NUL is counted in the array, so the 3 bytes of "/a" and its NUL are cut back to
    // 2.
    if (data && size) value->assign(static_cast<const char*>(data), size);
    while (!value->empty() && value->back() == '\0') value->pop_back();
    return Exit();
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
      if (r == 0) break;
      std::string text(static_cast<const char*>(data), size);
      while (!text.empty() && text.back() == '\0') text.pop_back();
      values->push_back(text);
    }
    return Exit() && Exit();
  }
};

// The properties of one interface of one object.
bool ReadInterface(Reader& in, const std::string& interface, UdisksFilesystem* filesystem,
                   UdisksDrive* drive, bool* isFilesystem, bool* isDrive) {
  if (!in.Enter('a', "{sv}")) return false;
  if (interface == kFilesystem) *isFilesystem = true;
  if (interface == kDrive) *isDrive = true;
  while (in.Enter('e', "sv")) {
    const char* name = nullptr;
    if (in.api.read(in.m, "s", &name) < 0 || !name) return false;
    const std::string property = name;
    // Whatever the branch, one variant has to be consumed, or the Exit after it finds the entry
    // unfinished and fails. A property of the wrong type is skipped and keeps its default.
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
    else if (interface == kBlock && property == "Symlinks")
      ok = in.ByteStrings(&filesystem->deviceNames);
    else if (interface == kLoop && property == "BackingFile")
      ok = in.ByteString(&filesystem->backingFile);
    else if (property == "MountedBy" && (interface == kFilesystem || interface == kBlock))
      ok = in.Number(&filesystem->mountedBy);
    else if (interface == kDrive && property == "Serial")
      ok = in.Text("s", &drive->serial);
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

// Adds to the lists in *state, so it wants an empty one. A reply that breaks off may leave some
// objects there: the state counts only when the result is 1.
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
    UdisksFilesystem filesystem;
    UdisksDrive drive;
    // One object may carry several interfaces, so both records are filled side by side and the
    // flags decide which are kept.
    filesystem.object = drive.object = path;
    bool isFilesystem = false, isDrive = false;
    while (good && in.Enter('e', "sa{sv}")) {
      const char* interface = nullptr;
      good = in.api.read(in.m, "s", &interface) >= 0 && interface &&
             ReadInterface(in, interface, &filesystem, &drive, &isFilesystem, &isDrive) &&
             in.Exit();
    }
    good = good && in.Exit() && in.Exit();
    // Only the names that differ between copies of one medium tell it apart.
    std::vector<std::string> names;
    for (const std::string& name : filesystem.deviceNames)
      if (name.rfind("/dev/disk/by-id/", 0) == 0 || name.rfind("/dev/disk/by-diskseq/", 0) == 0)
        names.push_back(name);
    // Sorted because MediumKey strings the names together: the order they are listed in must not
    // change the key.
    std::sort(names.begin(), names.end());
    filesystem.deviceNames = names;
    if (isFilesystem) state->filesystems.push_back(filesystem);
    if (isDrive) state->drives.push_back(drive);
  }
  bus.Api().messageUnref(reply);
  return good ? 1 : 0;
}

// Only a mount point can be a medium udisks mounted; a folder inside one
// (a drive the override set to a folder) is left alone without asking the
// bus.
bool IsMountPoint(const std::string& folder) {
  // The root of a mounted filesystem normally has another device number than the folder above it.
  // "/" is its own parent and so gives false, as does a folder that cannot be looked at.
  struct ::stat self, parent;
  if (::stat(folder.c_str(), &self) != 0 || ::stat((folder + "/..").c_str(), &parent) != 0)
    return false;
  return self.st_dev != parent.st_dev;
}

// A failed lookup, or an entry too long for the buffer, leaves the name empty; MountedByUser then
// goes by the user id alone.
UdisksUser ThisUser() {
  UdisksUser user;
  user.uid = static_cast<long long>(::getuid());
  struct ::passwd entry, *found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
    user.name = found->pw_name;
  return user;
}

// ---- the thread that talks to udisks ----
//
// Its state is made once and never destroyed: the thread may still wait on
// udisks when the program ends.
struct Service {
  // Guards work and started. The thread's own fields have no lock, so other threads must reach
  // them through a queued job.
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> work;
  bool started = false;
  // Touched by the thread only.
  UdisksRun run;
  UdisksState lastState;  // udisks's last answer, for a request it does not answer
  bool haveLastState = false;
};

Service& TheService() {
  static Service* service = new Service;
  return *service;
}

void Serve() {
  Service& service = TheService();
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> hold(service.lock);
      service.wake.wait(hold, [&] { return !service.work.empty(); });
      job = std::move(service.work.front());
      service.work.pop_front();
    }
    // Run with the lock released: a job can wait many seconds on the bus, and Ask must not wait
    // with it.
    job();
  }
}

// Jobs run one at a time in the order given, so a disk change queued after a removal finds that
// removal already noted. The thread starts with the first job and is detached, as Serve never
// returns.
void Ask(std::function<void()> job) {
  Service& service = TheService();
  std::lock_guard<std::mutex> hold(service.lock);
  if (!service.started) {
    std::thread(Serve).detach();
    service.started = true;
  }
  service.work.push_back(std::move(job));
  service.wake.notify_one();
}

// udisks's state now, or its last answer when it does not give one now.
int ReadStateOrLast(Bus& bus, UdisksState* state) {
  Service& service = TheService();
  UdisksState now;
  // Read into a separate state first, so a reply broken off midway spoils neither *state nor the
  // last good answer.
  if (bus.Open() && ReadState(bus, &now)) {
    service.lastState = now;
    service.haveLastState = true;
    *state = now;
    return 1;
  }
  if (!service.haveLastState) return 0;
  *state = service.lastState;
  return 0;
}

// Without an answer now, udisks's last one says what is at the mount point;
// an unmount sent then still reaches udisks when it wakes.
void Remove(const std::string& mountPoint) {
  Bus bus;
  UdisksState state;
  ReadStateOrLast(bus, &state);
  // Noted before the unmount, while the state still lists the mount point by which the medium is
  // found. This happens even when the plan then leaves the medium alone, so RunOk will not pick it
  // again in this run.
  RunFinished(&TheService().run, state, mountPoint);
  const UdisksRemoval removal = PlanRemoval(state, mountPoint, ThisUser());
  if (removal.filesystem.empty()) return;
  // The drive is powered off after a confirmed unmount only: one that timed out (-1) may still be
  // under way.
  const int unmounted =
      bus.Call(removal.filesystem, kFilesystem, "Unmount", true, kActionMicros, nullptr);
  if (unmounted == 1 && !removal.powerOffDrive.empty())
    bus.Call(removal.powerOffDrive, kDrive, "PowerOff", true, kActionMicros, nullptr);
}

// One OK at a disk prompt, shared by the caller, who may stop waiting, and
// the thread.
struct MountRequest {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;
  int mounted = 0;
  std::string mountPoint;
};

void MountWaiting(bool mount, const std::shared_ptr<MountRequest>& request) {
  Service& service = TheService();
  Bus bus;
  UdisksState state;
  std::string filesystem;
  // An old answer does not serve here, as a medium it lists as waiting may be gone. RunOk is
  // called with mount false too, to note what waits.
  if (bus.Open() && ReadState(bus, &state)) {
    service.lastState = state;
    service.haveLastState = true;
    filesystem = RunOk(&service.run, state, mount);
  }
  {
    // The lock is not held over the Mount call, so the caller's deadline still works; a caller who
    // gives up after this check does not stop the mount.
    std::lock_guard<std::mutex> hold(request->lock);
    // Once the prompt has gone on without it, a late mount would surprise
    // the user.
    if (request->abandoned) filesystem.clear();
  }
  int mounted = 0;
  std::string point;
  if (!filesystem.empty()) {
    SdBusMessage* reply = nullptr;
    if (bus.Call(filesystem, kFilesystem, "Mount", true, kActionMicros, &reply) == 1) {
      const char* text = nullptr;
      if (bus.Api().read(reply, "s", &text) >= 0 && text) {
        point = text;
        mounted = 1;
        // lastState was read before the mount. With the new mount point put in, Remove can still
        // find this medium if udisks does not answer then.
        for (UdisksFilesystem& f : service.lastState.filesystems)
          if (f.object == filesystem) f.mountPoints = {point};
      }
      bus.Api().messageUnref(reply);
    }
  }
  // Failures come through here as well, so the caller hears of them at once instead of waiting for
  // the deadline.
  std::lock_guard<std::mutex> hold(request->lock);
  request->mounted = mounted;
  request->mountPoint = point;
  request->finished = true;
  request->done.notify_all();
}

}  // namespace

bool IsUsersOwnMedium(const UdisksFilesystem& filesystem) {
  return !filesystem.hintSystem && !filesystem.hintIgnore;
}

bool MountedByUser(const UdisksFilesystem& filesystem, const std::string& mountPoint,
                   const UdisksUser& user) {
  if (user.uid >= 0 && filesystem.mountedBy == user.uid) return true;
  if (user.name.empty() || user.name.find('/') != std::string::npos) return false;
  // Falls back on the per-user mount folders. For the name "user" the first is "/media/user/", 12
  // characters: "/media/user/STICK" fits, "/media/user" and "/media/user2/STICK" do not. The
  // search for "/.." starts at index 11, the folder's last slash, so "/media/user/../X" is
  // refused.
  for (const char* base : {"/media/", "/run/media/"}) {
    const std::string folder = base + user.name + '/';
    if (mountPoint.size() > folder.size() && mountPoint.compare(0, folder.size(), folder) == 0 &&
        mountPoint.find("/..", folder.size() - 1) == std::string::npos)
      return true;
  }
  return false;
}

// The mount points are no part of the key, so a medium noted while mounted is known again once it
// waits unmounted. Copies with the same UUID can still differ by drive, serial, backing file or
// device name.
std::string MediumKey(const UdisksState& state, const UdisksFilesystem& filesystem) {
  std::string key = filesystem.object + '\n' + filesystem.uuid + '\n' + filesystem.drive + '\n';
  for (const UdisksDrive& d : state.drives)
    if (d.object == filesystem.drive) key += d.serial;
  key += '\n' + filesystem.backingFile;
  for (const std::string& name : filesystem.deviceNames) key += '\n' + name;
  return key;
}

std::vector<std::string> WaitingMedia(const UdisksState& state) {
  std::vector<std::string> keys;
  for (const UdisksFilesystem& f : state.filesystems)
    if (IsUsersOwnMedium(f) && f.mountPoints.empty()) keys.push_back(MediumKey(state, f));
  return keys;
}

UdisksRemoval PlanRemoval(const UdisksState& state, const std::string& mountPoint,
                          const UdisksUser& user) {
  UdisksRemoval removal;
  const UdisksFilesystem* medium = nullptr;
  for (const UdisksFilesystem& f : state.filesystems)
    if (std::find(f.mountPoints.begin(), f.mountPoints.end(), mountPoint) != f.mountPoints.end())
      medium = &f;
  // Mounted elsewhere as well, something else uses it.
  if (!medium || !IsUsersOwnMedium(*medium) || medium->mountPoints.size() != 1 ||
      !MountedByUser(*medium, mountPoint, user))
    return removal;
  removal.filesystem = medium->object;
  // A drive of "/" is how udisks writes that there is none; the unmount is planned all the same.
  if (medium->drive.empty() || medium->drive == "/") return removal;
  // Another mounted filesystem on the drive, such as a second partition, would lose its device
  // with the power, so the plan is then the unmount alone.
  for (const UdisksFilesystem& f : state.filesystems)
    if (&f != medium && f.drive == medium->drive && !f.mountPoints.empty()) return removal;
  // A drive whose medium comes out, such as a card reader, stays powered.
  for (const UdisksDrive& d : state.drives)
    if (d.object == medium->drive && d.canPowerOff && !d.mediaRemovable)
      removal.powerOffDrive = d.object;
  return removal;
}

std::string PlanMount(const UdisksState& state, const std::vector<std::string>& leaveOut) {
  std::string chosen;
  int waiting = 0;
  for (const UdisksFilesystem& f : state.filesystems) {
    if (!IsUsersOwnMedium(f) || !f.mountPoints.empty()) continue;
    if (std::find(leaveOut.begin(), leaveOut.end(), MediumKey(state, f)) != leaveOut.end())
      continue;
    chosen = f.object;
    ++waiting;
  }
  // With two media waiting nothing tells which one is meant, so neither is chosen.
  return waiting == 1 ? chosen : std::string();
}

// Media seen waiting during the last disk become those RunOk leaves out for the next. One that
// still waits is noted again at the next OK, and so stays left out for the disk after that.
void RunNextDisk(UdisksRun* run) {
  run->waitedBefore = run->waitingNow;
  run->waitingNow.clear();
  run->firstDisk = false;
}

void RunFinished(UdisksRun* run, const UdisksState& state, const std::string& mountPoint) {
  for (const UdisksFilesystem& f : state.filesystems)
    if (std::find(f.mountPoints.begin(), f.mountPoints.end(), mountPoint) != f.mountPoints.end())
      run->finished.push_back(MediumKey(state, f));
}

// Say K waits at the first disk and is chosen, as waitedBefore does not count yet. After
// RunNextDisk K is in waitedBefore; if L now waits beside it, K is left out and L is the single
// one left. waitingNow does not exclude anything, so a second OK for the same disk may choose the
// same medium again.
std::string RunOk(UdisksRun* run, const UdisksState& state, bool mount) {
  std::vector<std::string> leaveOut = run->finished;
  if (!run->firstDisk)
    leaveOut.insert(leaveOut.end(), run->waitedBefore.begin(), run->waitedBefore.end());
  const std::string chosen = mount ? PlanMount(state, leaveOut) : std::string();
  for (const std::string& key : WaitingMedia(state))
    if (std::find(run->waitingNow.begin(), run->waitingNow.end(), key) == run->waitingNow.end())
      run->waitingNow.push_back(key);
  return chosen;
}

void UdisksBeginRun() {
  if (!LoadSdBus()) return;
  Ask([] { TheService().run = UdisksRun(); });
}

// Queued because the run belongs to the thread, and so that it takes effect after the requests
// made for the disk before.
void UdisksNextDisk() {
  if (!LoadSdBus()) return;
  Ask([] { RunNextDisk(&TheService().run); });
}

int UdisksRemoveMedium(const char* mountPoint) {
  if (!mountPoint || !mountPoint[0] || !LoadSdBus() || !IsMountPoint(mountPoint)) return 0;
  const std::string point = mountPoint;
  Ask([point] { Remove(point); });
  // Says that the removal was queued, not that the medium is unmounted.
  return 1;
}

int UdisksMountWaitingMedium(int mount, std::string* mountPoint, int millis, bool (*wait)()) {
  if (!LoadSdBus()) return 0;
  auto request = std::make_shared<MountRequest>();
  Ask([mount, request] { MountWaiting(mount != 0, request); });
  // Only noting what waits, nothing is waited for.
  if (!mount) return 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  std::unique_lock<std::mutex> hold(request->lock);
  for (;;) {
    // Tested ahead of the deadline, so a mount that finished at the last moment still counts.
    if (request->finished) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      request->abandoned = true;
      return 0;
    }
    // Sleeps 20 ms at most, so that wait gets its turn, and less near the end: with 5 ms left it
    // asks for 5. std::min needs its type named because the two durations differ.
    request->done.wait_for(hold, std::min<std::chrono::steady_clock::duration>(
                                     deadline - now, std::chrono::milliseconds(20)));
    if (wait && !request->finished) {
      // The thread needs this lock to post its result while wait runs.
      hold.unlock();
      const bool goOn = wait();
      hold.lock();
      // The mount may have ended while wait ran; its result is then used although wait said to
      // stop.
      if (!goOn && !request->finished) {
        request->abandoned = true;
        return 0;
      }
    }
  }
  if (!request->mounted || request->mountPoint.empty()) return 0;
  if (mountPoint) *mountPoint = request->mountPoint;
  return 1;
}

int UdisksMountWaitingMedium(std::string* mountPoint) {
  return UdisksMountWaitingMedium(1, mountPoint, kUdisksMountMillis, nullptr);
}
