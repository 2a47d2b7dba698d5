// The program users run, at a terminal, with the desktop's disk service
// running: a private system bus, udisksd on it, systemd-udevd, and loop
// devices made from ext2 images that udisks counts as the user's own media
// (as it counts a USB stick), put in and taken out as a user swaps disks in
// a drive. A split and its restore take each finished disk out through
// udisks, and OK at a disk prompt mounts the one medium the user just put
// in; nothing else is touched, and a stopped udisksd holds nothing up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program/PtyProgram.h"
#include "program/Shell.h"
#include "support/TempDrives.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUdisksd[] = "/usr/libexec/udisks2/udisksd";
constexpr char kUdevd[] = "/lib/systemd/systemd-udevd";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A daemon of the test's own, started with its output in `log` and stopped
// by its pid.
class Daemon {
 public:
  Daemon() = default;
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  ~Daemon() { Stop(); }

  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
             const std::string& log) {
    std::vector<std::string> strings = args;
    std::vector<char*> argv;
    for (std::string& a : strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = extraEnv;
    env.push_back("PATH=/usr/sbin:/usr/bin:/sbin:/bin");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid < 0) return false;
    if (m_pid == 0) {
      FILE* out = std::fopen(log.c_str(), "w");
      if (out) {
        ::dup2(::fileno(out), 1);
        ::dup2(::fileno(out), 2);
      }
      ::setpgid(0, 0);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    return true;
  }

  bool Running() {
    if (m_pid <= 0) return false;
    if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) m_pid = -1;
    return m_pid > 0;
  }

  // SIGSTOP and SIGCONT, as a daemon that stops answering and wakes again.
  void Pause() {
    if (m_pid > 0) ::kill(m_pid, SIGSTOP);
  }
  void Continue() {
    if (m_pid > 0) ::kill(m_pid, SIGCONT);
  }

  void Stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    const pid_t pid = m_pid;
    if (!WaitFor([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 10)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
};

// Runs of this test in other checkouts share the machine's loop devices,
// udev and /media: their media would count as the user's own here too, so
// one run at a time holds this lock.
constexpr char kMachineLock[] = "/run/lock/quorvane-udisks-test.lock";

// Waits until udevd has handled every event queued so far.
void SettleUdev() { Shell("udevadm settle --timeout=10"); }

// A loop device detached while no udevd handled its event keeps, in udev's
// database, the filesystem it last held, and a fresh udisksd reports that
// filesystem as a medium waiting unmounted. Such devices are probed again
// before udisksd starts; only detached ones (size 0), which nobody uses.
void ProbeDetachedLoopsAgain() {
  std::error_code ec;
  bool triggered = false;
  for (const fs::directory_entry& entry : fs::directory_iterator("/sys/block", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("loop", 0) != 0) continue;
    std::ifstream size(entry.path() / "size");
    std::uint64_t sectors = 1;
    if (!(size >> sectors) || sectors != 0) continue;
    std::string info;
    if (!Shell("udevadm info --query=property /dev/" + name, &info)) continue;
    if (info.find("ID_FS_USAGE=") == std::string::npos) continue;
    triggered = Shell("udevadm trigger --action=change /dev/" + name) || triggered;
  }
  if (triggered) SettleUdev();
}

// A run of this test that was killed leaves its loop devices attached, and
// udev still counts their filesystems as the user's own: at the next run
// they would be media waiting beside the test's. While the machine lock is
// held no other run is live, so every loop device reading an image of such
// a folder is a leftover, and goes, with the udev rule that run left.
void DetachLeftoverLoops() {
  const std::string folders = (fs::temp_directory_path() / "quorvane-udisks.").string();
  std::error_code ec;
  bool detached = false;
  for (const fs::directory_entry& entry : fs::directory_iterator("/sys/block", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("loop", 0) != 0) continue;
    std::ifstream backing(entry.path() / "loop" / "backing_file");
    std::string file;
    if (!std::getline(backing, file) || file.rfind(folders, 0) != 0) continue;
    const std::string device = "/dev/" + name;
    Shell("umount " + device + " 2>/dev/null; umount " + device + " 2>/dev/null");
    detached = Shell("losetup -d " + device) || detached;
  }
  if (detached) SettleUdev();
  // Its udev rule stays behind too.
  for (const fs::directory_entry& entry : fs::directory_iterator("/run/udev/rules.d", ec))
    if (entry.path().filename().string().rfind("99-quorvane-test-", 0) == 0)
      fs::remove(entry.path(), ec);
}

// The bus configuration of the machine's system bus, with its own socket,
// no service activation, no user switch and no fork, the services'
// policies (udisks's among them) from system.d, and a monitor allowed.
std::string BusConfig(const std::string& socket) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <auth>EXTERNAL</auth>
  <listen>unix:path=)" +
         socket + R"(</listen>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus"
           send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus"
           send_interface="org.freedesktop.DBus.Properties"/>
    <allow send_destination="org.freedesktop.DBus"
           send_interface="org.freedesktop.DBus.Monitoring"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
)";
}

class UdisksDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices, udevd and udisksd need root";
    for (const char* tool : {kUdisksd, kUdevd, "/usr/bin/dbus-daemon", "/usr/bin/udisksctl"})
      if (::access(tool, X_OK) != 0)
        GTEST_SKIP() << tool << " is not installed (scripts/deps --test installs it)";
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) GTEST_SKIP() << "no loop devices here";
    // udisks mounts the test's disks on the machine's own /media, where a
    // medium already mounted there would take the program's A: first.
    {
      std::ifstream mounts("/proc/self/mountinfo");
      std::string line;
      while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, inMount, point;
        fields >> id >> parent >> device >> inMount >> point;
        if (point.rfind("/media/", 0) == 0 || point.rfind("/run/media/", 0) == 0)
          GTEST_SKIP() << "a medium is mounted at " << point
                       << " on this machine: it would take drive A: before the test's disks";
      }
    }
    if (!Shell("command -v losetup && command -v mkfs.ext2 && command -v udevadm"))
      GTEST_SKIP() << "no losetup, mkfs.ext2 or udevadm";

    lockFd = ::open(kMachineLock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lockFd, 0) << kMachineLock;
    ASSERT_TRUE(WaitFor([&] { return ::flock(lockFd, LOCK_EX | LOCK_NB) == 0; }, 300))
        << "another run of this test kept " << kMachineLock;

    std::string pattern = (fs::temp_directory_path() / "quorvane-udisks.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directories(root + "/run");
    ::chmod((root + "/run").c_str(), 0700);
    busAddress = "unix:path=" + root + "/bus";

    std::ofstream(root + "/bus.conf") << BusConfig(root + "/bus");
    ASSERT_TRUE(
        bus.Start({"/usr/bin/dbus-daemon", "--config-file=" + root + "/bus.conf", "--nofork"}, {},
                  root + "/dbus.log"));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(root + "/bus"); })) << ReadFile(root + "/dbus.log");

    // udisks learns of devices from udev; a udevd that runs already is
    // left alone.
    if (!Shell("udevadm control --ping")) {
      ASSERT_TRUE(udevd.Start({kUdevd}, {}, root + "/udevd.log"));
      if (!WaitFor([] { return Shell("udevadm control --ping"); }, 10))
        GTEST_SKIP() << "systemd-udevd does not run here: " << ReadFile(root + "/udevd.log");
    }
    DetachLeftoverLoops();
    ProbeDetachedLoopsAgain();
    // Every loop device that reads an image of this test's folder is one of
    // the user's own media, as udisks counts a USB stick.
    fs::create_directories("/run/udev/rules.d");
    rule = "/run/udev/rules.d/99-quorvane-test-" + std::to_string(::getpid()) + ".rules";
    std::ofstream(rule) << "SUBSYSTEM==\"block\", KERNEL==\"loop*\", ATTR{loop/backing_file}==\"" +
                               root + "/*\", ENV{UDISKS_SYSTEM}=\"0\", ENV{UDISKS_AUTO}=\"1\"\n";
    ASSERT_TRUE(Shell("udevadm control --reload"));
    ASSERT_TRUE(udisksd.Start({kUdisksd}, {"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress},
                              root + "/udisksd.log"));
    ASSERT_TRUE(WaitFor([&] { return Udisksctl("status"); }))
        << "udisksd did not come up: " << ReadFile(root + "/udisksd.log");
    // The program mounts a waiting medium only where it is the one waiting.
    const std::string other = OtherWaitingMedium();
    if (!other.empty())
      GTEST_SKIP() << other << " waits unmounted as a medium of the user's own on this machine:"
                   << " the test's disks would not be the only ones waiting";
  }

  // A block device that udisks shows as one of the user's own media with a
  // filesystem mounted nowhere, and that is not one of this test's; empty
  // when there is none.
  std::string OtherWaitingMedium() {
    // udisksd answers before it has shown its objects.
    std::string dump;
    WaitFor(
        [&] {
          return Udisksctl("dump", &dump) && dump.find("/block_devices/") != std::string::npos;
        },
        10);
    std::istringstream lines(dump);
    std::string line, object;
    bool system = true, filesystem = false, mounted = false, ours = false;
    auto waiting = [&] { return !object.empty() && !system && filesystem && !mounted && !ours; };
    while (std::getline(lines, line)) {
      if (!line.empty() && line[0] == '/' && line.back() == ':') {
        if (waiting()) return object;
        object = line.substr(0, line.size() - 1);
        system = true, filesystem = mounted = ours = false;
        continue;
      }
      std::istringstream fields(line);
      std::string key, value;
      fields >> key >> value;
      if (key == "HintSystem:") system = value != "false";
      if (key == "org.freedesktop.UDisks2.Filesystem:") filesystem = true;
      if (key == "MountPoints:" && !value.empty()) mounted = true;
      if (key == "BackingFile:" && value.rfind(root + "/", 0) == 0) ours = true;
    }
    return waiting() ? object : "";
  }

  // Runs on every path out of the test, a failed assertion's too: what
  // stayed behind would break the next run.
  void TearDown() override {
    udisksd.Continue();
    for (const std::string& point : ownMounts)
      Shell("umount " + point + "; rmdir " + point + " /media/bob");
    for (const std::string& device : loops) {
      // Whatever is still mounted goes, through udisks or else directly,
      // then the device.
      Udisksctl("unmount --no-user-interaction -b " + device);
      for (int tries = 0; tries < 8 && KernelMounts(device); ++tries) Shell("umount " + device);
      Shell("losetup -d " + device);
    }
    // udevd forgets the detached devices' filesystems before it stops.
    if (!loops.empty()) SettleUdev();
    if (!rule.empty()) {
      std::error_code ec;
      fs::remove(rule, ec);
      Shell("udevadm control --reload");
    }
    udisksd.Stop();
    udevd.Stop();
    bus.Stop();
    if (!root.empty()) {
      std::error_code ec;
      fs::remove_all(root, ec);
    }
    if (lockFd >= 0) ::close(lockFd);
  }

  bool Udisksctl(const std::string& args, std::string* output = nullptr) {
    return Shell("DBUS_SYSTEM_BUS_ADDRESS=" + busAddress + " udisksctl " + args, output);
  }

  // An ext2 image of `bytes` in the test's folder, labelled `label`; its
  // path.
  std::string MakeImage(const std::string& name, std::uint64_t bytes, const std::string& label) {
    const std::string image = root + "/" + name + ".img";
    EXPECT_TRUE(Shell("truncate -s " + std::to_string(bytes) + " " + image +
                      " && mkfs.ext2 -q -m 0 -L " + label + " " + image));
    return image;
  }

  // Puts `image` in, as a user puts a disk in a drive: into a free loop
  // device, or into `device`; waits until udisks shows it as a medium of
  // the user's own, unmounted. The device; empty when none was free.
  std::string Insert(const std::string& image, const std::string& device = std::string()) {
    std::string used;
    if (device.empty()) {
      if (!Shell("losetup -f --show " + image, &used)) return "";
      while (!used.empty() && (used.back() == '\n' || used.back() == ' ')) used.pop_back();
    } else {
      if (!Shell("losetup " + device + " " + image)) return "";
      used = device;
    }
    if (std::find(loops.begin(), loops.end(), used) == loops.end()) loops.push_back(used);
    std::string info;
    // An event taken before the rule was read is applied without it, so
    // the device is told again until udisks shows it as the user's own.
    auto told = std::chrono::steady_clock::now();
    const bool seen = WaitFor([&] {
      if (Udisksctl("info -b " + used, &info) &&
          std::regex_search(info, std::regex("HintSystem: +false")) &&
          std::regex_search(info, std::regex("IdLabel: +QV")))
        return true;
      if (std::chrono::steady_clock::now() - told > std::chrono::seconds(1)) {
        Shell("udevadm trigger --action=change " + used);
        told = std::chrono::steady_clock::now();
      }
      return false;
    });
    EXPECT_TRUE(seen) << info;
    return seen ? used : std::string();
  }

  // Takes the medium out of `device`, unmounted: the device is detached,
  // and udisks no longer shows a filesystem there.
  void Eject(const std::string& device) {
    EXPECT_FALSE(KernelMounts(device)) << device;
    EXPECT_TRUE(Shell("losetup -d " + device));
    std::string info;
    EXPECT_TRUE(WaitFor([&] {
      Udisksctl("info -b " + device, &info);
      return !std::regex_search(info, std::regex("IdLabel: +QV"));
    })) << info;
  }

  // Every Mount, Unmount and PowerOff asked of udisks on the test's bus,
  // as dbus-monitor prints them, from when it is started.
  void StartMonitor() {
    ASSERT_TRUE(monitor.Start({"/usr/bin/dbus-monitor", "--address", busAddress,
                               "type='method_call',destination='org.freedesktop.UDisks2'"},
                              {}, root + "/monitor.log"));
    // It listens once its own first message is printed.
    ASSERT_TRUE(WaitFor(
        [&] {
          return ReadFile(root + "/monitor.log").find("NameAcquired") != std::string::npos ||
                 ReadFile(root + "/monitor.log").find("member=") != std::string::npos;
        },
        10))
        << ReadFile(root + "/monitor.log");
  }

  // The calls of `member` the monitor saw, each with its arguments.
  std::vector<std::string> Calls(const std::string& member) {
    const std::string log = ReadFile(root + "/monitor.log");
    std::vector<std::string> calls;
    std::size_t at = 0;
    while ((at = log.find("method call ", at)) != std::string::npos) {
      std::size_t next = log.find("method call ", at + 1);
      const std::string call =
          log.substr(at, next == std::string::npos ? std::string::npos : next - at);
      if (call.find("member=" + member + "\n") != std::string::npos) calls.push_back(call);
      at = at + 1;
    }
    return calls;
  }

  // No one was asked for a password: every call that acts on a medium says
  // so to udisks.
  void ExpectNoInteraction() {
    for (const char* member : {"Mount", "Unmount", "PowerOff"})
      for (const std::string& call : Calls(member))
        EXPECT_TRUE(std::regex_search(
            call, std::regex("\"auth\\.no_user_interaction\"\\s+variant\\s+boolean true")))
            << call;
  }

  // Where udisks reports the device mounted; "" when it is not.
  std::string MountPointOf(const std::string& device) {
    std::string info;
    Udisksctl("info -b " + device, &info);
    std::smatch m;
    if (std::regex_search(info, m, std::regex("MountPoints: +(/[^\n]*)"))) return m[1];
    return "";
  }

  // The kernel's view: whether the device is mounted anywhere.
  bool KernelMounts(const std::string& device) {
    std::ifstream in("/proc/self/mounts");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(device + " ", 0) == 0) return true;
    return false;
  }

  // Not mounted, or soon not: the program asks for it apart from the
  // prompt. The kernel has it nowhere, and udisks reports it so (its view
  // follows the kernel's a moment later).
  bool Gone(const std::string& device) {
    return WaitFor([&] { return !KernelMounts(device) && MountPointOf(device).empty(); }, 10);
  }

  // Mounts the device through udisks, as the desktop does; its mount point.
  std::string Mount(const std::string& device) {
    std::string out;
    EXPECT_TRUE(Udisksctl("mount --no-user-interaction -b " + device, &out)) << out;
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"( at (/[^\n]*?)\.?\n)"))) return "";
    return m[1];
  }

  std::vector<std::string> Env(const std::string& drives = std::string()) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TERM=xterm", "HOME=" + root,
                                    "XDG_RUNTIME_DIR=" + root + "/run",
                                    "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress};
    if (!drives.empty()) env.push_back("QUORVANE_DRIVES=" + drives);
    return env;
  }

  // Picks the entry of the form's list that matches `pattern`, then waits
  // for `next`.
  void Pick(PtyProgram& p, const std::string& pattern, const std::string& next) {
    ASSERT_TRUE(p.Expect("Choose")) << p.Since();
    std::string number = Numbered(p.Output(), pattern);
    ASSERT_FALSE(number.empty()) << pattern << "\n" << p.Output();
    p.Send(number);
    ASSERT_TRUE(p.Expect(next)) << p.Since();
  }

  std::string root;
  std::string busAddress;
  std::string rule;
  std::vector<std::string> loops;
  std::vector<std::string> ownMounts;  // mounted by the test itself, not through udisks
  Daemon bus, udevd, udisksd, monitor;
  int lockFd = -1;
};

// Media sizes for a set: each disk holds the program's copy or a chunk of
// about 2 MiB.
std::uint64_t DiskBytes() { return (fs::file_size(QUORVANE_PROGRAM) + (2u << 20)) / 1024 * 1024; }

// Data that fills `disks` disks of DiskBytes(), the last one by half.
std::string DataForDisks(int disks) {
  const std::uint64_t program = fs::file_size(QUORVANE_PROGRAM);
  return qvtest::SeededBytes(DiskBytes() * disks - DiskBytes() / 2 - program, 31);
}

class UdisksProgram : public UdisksDaemon {
 protected:
  // Starts a split of root/src/SURVEY.DAT onto A: and goes on to the prompt
  // for disk 1.
  void StartSplit(PtyProgram& p, const std::string& data) {
    fs::create_directories(root + "/src");
    std::ofstream(root + "/src/SURVEY.DAT", std::ios::binary) << data;
    ASSERT_TRUE(p.Start(QUORVANE_PROGRAM, {root + "/src/SURVEY.DAT"}, Env()));
    ASSERT_TRUE(p.Expect("Destination Drive Selection")) << p.Output();
    Pick(p, "(a[0-9]+)[ *]A:", "Enter for OK: ");
    p.Send("");
    ASSERT_TRUE(p.Expect("Please Insert Empty Disk 1 \r\nin Drive A")) << p.Since();
    ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
  }

  // StartSplit, then OK at disk 1's prompt, until disk 2's prompt waits.
  void SplitUntilDiskTwo(PtyProgram& p, const std::string& data) {
    StartSplit(p, data);
    if (HasFatalFailure()) return;
    p.Send("");
    ASSERT_TRUE(p.Expect("Please Insert Empty Disk 2 ")) << p.Since();
    ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
  }

  // Answers "Copy Complete" and ends the program.
  void EndAfterCopyComplete(PtyProgram& p) {
    ASSERT_TRUE(p.Expect("OK? [OK] ")) << p.Since();
    p.Send("");
    ASSERT_TRUE(p.Expect("Complete..")) << p.Since();
    p.SendEof();
    EXPECT_EQ(p.Wait(), 0) << p.Output();
  }
};

// A three-disk split onto media put in at each prompt, then its restore.
// The split: disk N-1 is gone at "Please Insert Empty Disk N", the last disk
// at "Copy Complete"; disk 3, put in unmounted at its prompt, is mounted by
// OK. The restore: disk N-1 is gone at "Please Insert Disk N"; with disks 2
// and 3 both waiting OK mounts neither; disk 3, left waiting since then, is
// no disk just put in, until it is taken out and put in again; the last
// disk goes at "Quorvane Restore Complete.."; the file comes back byte for
// byte. No call asks anyone for a password.
TEST_F(UdisksProgram, SplitAndRestoreTakeEachDiskOut) {
  std::string images[3], disks[3];
  for (int i = 0; i < 3; ++i)
    images[i] =
        MakeImage("disk" + std::to_string(i + 1), DiskBytes(), "QVDISK" + std::to_string(i + 1));
  disks[0] = Insert(images[0]);
  if (disks[0].empty()) GTEST_SKIP() << "no free loop device";
  StartMonitor();
  ASSERT_FALSE(Mount(disks[0]).empty());
  const std::string data = DataForDisks(3);

  {
    PtyProgram p;
    SplitUntilDiskTwo(p, data);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Gone(disks[0])) << "disk 1 is still mounted at " << MountPointOf(disks[0]);
    disks[1] = Insert(images[1]);
    ASSERT_FALSE(Mount(disks[1]).empty());  // the desktop mounts it
    p.Send("");

    ASSERT_TRUE(p.Expect("Please Insert Empty Disk 3 ")) << p.Since();
    ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
    EXPECT_TRUE(Gone(disks[1])) << "disk 2 is still mounted at " << MountPointOf(disks[1]);
    disks[2] = Insert(images[2]);
    p.Send("");  // disk 3 waits unmounted: OK mounts it

    ASSERT_TRUE(p.Expect("Copy Complete")) << p.Since();
    EXPECT_TRUE(Gone(disks[2])) << "disk 3 is still mounted at " << MountPointOf(disks[2]);
    EndAfterCopyComplete(p);
    EXPECT_EQ(p.Output().find("Please CHECK Disk"), std::string::npos) << p.Output();
  }

  fs::create_directories(root + "/d/DEST");
  const std::string start = Mount(disks[0]);
  ASSERT_FALSE(start.empty());
  EXPECT_TRUE(fs::exists(start + "/Quorvane.EXE"));
  {
    PtyProgram p;
    ASSERT_TRUE(
        p.Start(QUORVANE_PROGRAM, {start + "/QV_START.ZKV"}, Env("D=fixed:" + root + "/d")));
    ASSERT_TRUE(p.Expect("Destination Drive Selection")) << p.Output();
    Pick(p, "(a[0-9]+)[ *]D:", "D:\\*.*");
    Pick(p, "(b[0-9]+)[ *]DEST", "D:\\DEST\\*.*");
    Pick(p, "([0-9]+) OK", "Please Insert Disk 2 \r\nin Drive A");
    ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
    EXPECT_TRUE(Gone(disks[0])) << "disk 1 is still mounted at " << MountPointOf(disks[0]);
    p.Send("");  // disks 2 and 3 both wait: neither is mounted

    ASSERT_TRUE(p.Expect("Could Not Open file A:\\QV_00001.ZKV")) << p.Since();
    ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
    EXPECT_TRUE(Gone(disks[1]));
    EXPECT_TRUE(Gone(disks[2]));
    ASSERT_FALSE(Mount(disks[1]).empty());
    p.Send("");

    ASSERT_TRUE(p.Expect("Please Insert Disk 3 \r\nin Drive A")) << p.Since();
    ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
    EXPECT_TRUE(Gone(disks[1])) << "disk 2 is still mounted at " << MountPointOf(disks[1]);
    p.Send("");  // disk 3 waited at the prompts for disk 2: not mounted

    ASSERT_TRUE(p.Expect("Could Not Open file A:\\QV_0000")) << p.Since();
    ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
    EXPECT_FALSE(KernelMounts(disks[2])) << "disk 3 was mounted, though it was no disk put in";
    Eject(disks[2]);
    disks[2] = Insert(images[2]);
    p.Send("");  // put in again now: OK mounts it

    ASSERT_TRUE(p.Expect("Quorvane Restore Complete..")) << p.Since();
    ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
    EXPECT_TRUE(Gone(disks[2])) << "disk 3 is still mounted at " << MountPointOf(disks[2]);
    p.Send("");
    ASSERT_TRUE(p.Expect("Complete.."));
    p.SendEof();
    EXPECT_EQ(p.Wait(), 0) << p.Output();
  }
  EXPECT_TRUE(ReadFile(root + "/d/DEST/SURVEY.DAT") == data) << "the restored file differs";
  EXPECT_GE(Calls("Unmount").size(), 6u);
  ExpectNoInteraction();
}

// A medium that waited unmounted since the prompt for disk 1 is not the
// disk the user puts in for disk 2: OK before disk 2 is in mounts nothing,
// and disk 2 put in then is mounted.
TEST_F(UdisksProgram, MediumWaitingSinceDiskOneIsNotDiskTwo) {
  const std::string first = Insert(MakeImage("disk1", DiskBytes(), "QVDISK1"));
  if (first.empty()) GTEST_SKIP() << "no free loop device";
  ASSERT_FALSE(Mount(first).empty());
  const std::string stray = Insert(MakeImage("stray", DiskBytes(), "QVSTRAY"));
  ASSERT_FALSE(stray.empty());
  const std::string image2 = MakeImage("disk2", DiskBytes(), "QVDISK2");

  PtyProgram p;
  SplitUntilDiskTwo(p, DataForDisks(2));
  if (HasFatalFailure()) return;
  EXPECT_TRUE(Gone(first));
  p.Send("");  // disk 2 is not in yet

  ASSERT_TRUE(p.Expect("Please CHECK Disk 2")) << p.Since();
  ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
  EXPECT_FALSE(KernelMounts(stray)) << "the medium left waiting was mounted as disk 2";
  const std::string second = Insert(image2);
  p.Send("");

  ASSERT_TRUE(p.Expect("Copy Complete")) << p.Since();
  EXPECT_TRUE(Gone(second));
  EndAfterCopyComplete(p);
  EXPECT_FALSE(KernelMounts(stray));
  EXPECT_TRUE(MountPointOf(stray).empty());
}

// Another user's medium, mounted under /media/bob, is never taken out, and
// udisks is asked nothing that would ask for a password.
TEST_F(UdisksProgram, AnotherUsersMediumIsNeverTakenOut) {
  const std::string device = Insert(MakeImage("bob", DiskBytes(), "QVBOB"));
  if (device.empty()) GTEST_SKIP() << "no free loop device";
  const std::string point = "/media/bob/QVBOB-" + std::to_string(::getpid());
  fs::create_directories(point);
  ASSERT_TRUE(Shell("mount " + device + " " + point));
  ownMounts.push_back(point);
  StartMonitor();

  PtyProgram p;
  SplitUntilDiskTwo(p, DataForDisks(2));
  if (HasFatalFailure()) return;
  // OK is served after the removal was decided; disk 1 is still in.
  p.Send("");
  ASSERT_TRUE(p.Expect("Too LITTLE space on Disk 2")) << p.Since();
  ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
  EXPECT_TRUE(KernelMounts(device)) << "another user's medium was unmounted";
  p.SendEof();
  p.Wait();
  EXPECT_TRUE(KernelMounts(device));
  EXPECT_TRUE(Calls("Unmount").empty()) << ReadFile(root + "/monitor.log");
  EXPECT_TRUE(Calls("PowerOff").empty()) << ReadFile(root + "/monitor.log");
}

// A restore into a folder on disk 1 of the set, reached through C:, keeps
// that medium in at the prompt for disk 2: the half-restored file is on it.
TEST_F(UdisksProgram, MediumHoldingTheDestinationThroughAnotherLetterStays) {
  const std::string image1 = MakeImage("disk1", DiskBytes(), "QVDISK1");
  const std::string first = Insert(image1);
  if (first.empty()) GTEST_SKIP() << "no free loop device";
  const std::string image2 = MakeImage("disk2", DiskBytes(), "QVDISK2");
  ASSERT_FALSE(Mount(first).empty());
  {
    PtyProgram p;
    SplitUntilDiskTwo(p, DataForDisks(2));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Gone(first));
    ASSERT_FALSE(Insert(image2).empty());
    p.Send("");
    ASSERT_TRUE(p.Expect("Copy Complete")) << p.Since();
    EndAfterCopyComplete(p);
  }

  // The split filled disk 1; it grows, so that the restore has room there.
  std::string out;
  ASSERT_TRUE(Shell("truncate -s +8M " + image1 + " && losetup -c " + first + " && e2fsck -fp " +
                        first + " && resize2fs " + first,
                    &out))
      << out;
  const std::string start = Mount(first);
  ASSERT_EQ(start.rfind("/media/root/", 0), 0u) << start;
  const std::string label = start.substr(std::strlen("/media/root/"));
  fs::create_directories(start + "/OUT");
  StartMonitor();
  PtyProgram p;
  ASSERT_TRUE(p.Start(QUORVANE_PROGRAM, {start + "/QV_START.ZKV"}, Env()));
  ASSERT_TRUE(p.Expect("Destination Drive Selection")) << p.Output();
  Pick(p, "(a[0-9]+)[ *]C:", "C:\\*.*");
  for (const std::string& folder : {std::string("media"), std::string("root"), label})
    Pick(p, "(b[0-9]+)[ *]" + folder + "(?=\\s)", "\\*.*");
  Pick(p, "(b[0-9]+)[ *]OUT(?=\\s)", "\\OUT\\*.*");
  Pick(p, "([0-9]+) OK", "Please Insert Disk 2 \r\nin Drive A");
  ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
  p.Send("");  // served after the removal was decided
  ASSERT_TRUE(p.Expect("Could Not Open file A:\\QV_00001.ZKV")) << p.Since();
  ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
  EXPECT_EQ(MountPointOf(first), start) << "the medium holding the destination was taken out";
  EXPECT_TRUE(fs::exists(start + "/OUT/SURVEY.DAT"));
  p.SendEof();
  p.Wait();
  // Not even asked for: a medium in use would only refuse for now.
  EXPECT_TRUE(Calls("Unmount").empty()) << ReadFile(root + "/monitor.log");
}

// Copies of one image share their UUID; put into the same loop device one
// after the other, each is mounted on OK as its disk.
TEST_F(UdisksProgram, CopiesOfOneMediumAreEachMountedOnOk) {
  const std::string image1 = MakeImage("disk1", DiskBytes(), "QVDISK");
  const std::string image2 = root + "/disk2.img";
  fs::copy_file(image1, image2);
  const std::string device = Insert(image1);
  if (device.empty()) GTEST_SKIP() << "no free loop device";

  PtyProgram p;
  // The one medium waiting at disk 1's prompt: OK mounts it.
  SplitUntilDiskTwo(p, DataForDisks(2));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Gone(device));
  Eject(device);
  ASSERT_EQ(Insert(image2, device), device);
  p.Send("");  // the copy, in the same device: OK mounts it

  ASSERT_TRUE(p.Expect("Copy Complete")) << p.Since();
  EXPECT_TRUE(Gone(device));
  EndAfterCopyComplete(p);
  EXPECT_EQ(p.Output().find("Please CHECK Disk"), std::string::npos) << p.Output();
}

// While udisksd is stopped (SIGSTOP), the prompt for the next disk comes at
// once and answers, and Exit ends the program.
TEST_F(UdisksProgram, StoppedUdisksdLeavesThePromptAnswerable) {
  const std::string first = Insert(MakeImage("disk1", DiskBytes(), "QVDISK1"));
  if (first.empty()) GTEST_SKIP() << "no free loop device";
  ASSERT_FALSE(Mount(first).empty());

  PtyProgram p;
  StartSplit(p, DataForDisks(2));
  if (HasFatalFailure()) return;
  udisksd.Pause();
  p.Send("");
  // Disk 1 is written in well under a second; udisks is asked apart.
  ASSERT_TRUE(p.Expect("Please Insert Empty Disk 2 ", std::chrono::seconds(3))) << p.Since();
  ASSERT_TRUE(p.Expect("OK or Cancel? [OK] ", std::chrono::seconds(3))) << p.Since();
  p.Send("");  // disk 1 is still in
  ASSERT_TRUE(p.Expect("Too LITTLE space on Disk 2", std::chrono::seconds(10))) << p.Since();
  ASSERT_TRUE(p.Expect("OK or Cancel? [OK] ", std::chrono::seconds(3))) << p.Since();
  p.SendEof();
  EXPECT_NE(p.Wait(std::chrono::seconds(5)), 128 + SIGKILL) << "Exit did not end the program";
  udisksd.Continue();
}

// OK with the drive empty while udisksd is stopped: the prompt waits for
// the mount a short time only, and Exit during that wait ends the program.
TEST_F(UdisksProgram, StoppedUdisksdDuringAMountLetsExitEndTheProgram) {
  const std::string first = Insert(MakeImage("disk1", DiskBytes(), "QVDISK1"));
  if (first.empty()) GTEST_SKIP() << "no free loop device";
  ASSERT_FALSE(Mount(first).empty());
  ASSERT_FALSE(Insert(MakeImage("disk2", DiskBytes(), "QVDISK2")).empty());

  PtyProgram p;
  SplitUntilDiskTwo(p, DataForDisks(2));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Gone(first));
  udisksd.Pause();
  p.Send("");  // disk 2 waits, but udisks does not answer
  p.SendEof();
  EXPECT_NE(p.Wait(std::chrono::seconds(3)), 128 + SIGKILL) << "Exit did not end the program";
  udisksd.Continue();
}

// Disk 1 without room for the program's copy goes at "Need More Space",
// where the user takes it out, and the new disk put in is mounted on OK.
TEST_F(UdisksProgram, DiskTooSmallGoesAtNeedMoreSpace) {
  const std::string small = Insert(MakeImage("small", 256u << 10, "QVSMALL"));
  if (small.empty()) GTEST_SKIP() << "no free loop device";
  ASSERT_FALSE(Mount(small).empty());
  const std::string image = MakeImage("disk1", DiskBytes(), "QVDISK1");

  PtyProgram p;
  StartSplit(p, qvtest::SeededBytes(1000, 7));
  if (HasFatalFailure()) return;
  p.Send("");
  ASSERT_TRUE(p.Expect("TRY A NEW DISK ?")) << p.Since();
  ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
  EXPECT_TRUE(Gone(small)) << "the disk too small is still mounted at " << MountPointOf(small);
  const std::string disk = Insert(image);
  p.Send("");
  ASSERT_TRUE(p.Expect("Copy Complete")) << p.Since();
  EXPECT_TRUE(Gone(disk));
  EndAfterCopyComplete(p);
}

// The program file needs no bus library to start: sd-bus is opened at run
// time where it is installed.
TEST(Program, LoaderNeedsNoBusLibrary) {
  std::string listing;
  ASSERT_TRUE(Shell("ldd " QUORVANE_PROGRAM, &listing)) << listing;
  for (const char* library : {"libsystemd", "libdbus", "libudisks", "libglib", "libgio"})
    EXPECT_EQ(listing.find(library), std::string::npos) << listing;
}

}  // namespace
