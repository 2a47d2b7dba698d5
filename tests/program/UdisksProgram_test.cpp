// The program users run, at a terminal, with the desktop's disk service
// running: a private system bus, udisksd on it, systemd-udevd, and loop
// devices made from ext2 images that udisks counts as the user's own media
// (as it counts a USB stick). A split and its restore take each finished disk
// out through udisks, and an OK at a disk prompt mounts the one medium that
// waits unmounted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "program/PtyProgram.h"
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

// Runs a shell command with standard error joined to its output; the
// output, and whether it exited 0.
bool Shell(const std::string& command, std::string* output = nullptr) {
  std::string text;
  FILE* run = ::popen((command + " 2>&1").c_str(), "r");
  if (!run) return false;
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, run)) > 0) text.append(buffer, n);
  const int status = ::pclose(run);
  if (output) *output = text;
  return status == 0;
}

// Waits on a steady clock until `ready` holds, for at most `seconds`.
template <typename Ready>
bool WaitFor(Ready ready, int seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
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

// The bus configuration of the machine's system bus, with its own socket,
// no service activation, no user switch and no fork, and the services'
// policies (udisks's among them) from system.d.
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
    ProbeDetachedLoopsAgain();
    ASSERT_TRUE(udisksd.Start({kUdisksd}, {"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress},
                              root + "/udisksd.log"));
    ASSERT_TRUE(WaitFor([&] { return Udisksctl("status"); }))
        << "udisksd did not come up: " << ReadFile(root + "/udisksd.log");
  }

  // Runs on every path out of the test, a failed assertion's too: what
  // stayed behind would break the next run.
  void TearDown() override {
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

  // `count` loop devices, each from an ext2 image of `bytes` labelled
  // QVDISK1 on, that udisks counts as the user's own.
  void MakeMedia(int count, std::uint64_t bytes) {
    std::string rules;
    for (int i = 1; i <= count; ++i) {
      const std::string image = root + "/disk" + std::to_string(i) + ".img";
      ASSERT_TRUE(Shell("truncate -s " + std::to_string(bytes) + " " + image +
                        " && mkfs.ext2 -q -m 0 -L QVDISK" + std::to_string(i) + " " + image));
      std::string device;
      if (!Shell("losetup -f --show " + image, &device)) GTEST_SKIP() << "no free loop device";
      while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
      loops.push_back(device);
      rules += "KERNEL==\"" + device.substr(5) +
               "\", ENV{UDISKS_SYSTEM}=\"0\", ENV{UDISKS_AUTO}=\"1\"\n";
    }
    fs::create_directories("/run/udev/rules.d");
    rule = "/run/udev/rules.d/99-quorvane-test-" + std::to_string(::getpid()) + ".rules";
    std::ofstream(rule) << rules;
    ASSERT_TRUE(Shell("udevadm control --reload"));
    for (const std::string& device : loops) {
      ASSERT_TRUE(Shell("udevadm trigger --action=change " + device));
      std::string info;
      // The reload is not waited for: an event taken before it is applied
      // with the old rules, so the device is told again until udisks shows
      // it as the user's own.
      auto told = std::chrono::steady_clock::now();
      ASSERT_TRUE(WaitFor([&] {
        if (Udisksctl("info -b " + device, &info) &&
            std::regex_search(info, std::regex("HintSystem: +false")) &&
            std::regex_search(info, std::regex("IdLabel: +QVDISK")))
          return true;
        if (std::chrono::steady_clock::now() - told > std::chrono::seconds(1)) {
          Shell("udevadm trigger --action=change " + device);
          told = std::chrono::steady_clock::now();
        }
        return false;
      })) << info;
    }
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

  // Not mounted: the kernel has it nowhere, and udisks reports it so (its
  // view follows the kernel's a moment later).
  bool Gone(const std::string& device) {
    if (KernelMounts(device)) return false;
    return WaitFor([&] { return MountPointOf(device).empty(); }, 10);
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
  Daemon bus, udevd, udisksd;
  int lockFd = -1;
};

// A three-disk split onto media mounted through udisks, then its restore.
// The split: disk N-1 is gone at "Please Insert Empty Disk N", the last disk
// at "Copy Complete"; disk 3 waits unmounted and OK mounts it. The restore:
// disk N-1 is gone at "Please Insert Disk N"; with disks 2 and 3 both
// waiting OK mounts neither; the file comes back byte for byte.
TEST_F(UdisksDaemon, SplitAndRestoreTakeEachDiskOut) {
  const std::uint64_t program = fs::file_size(QUORVANE_PROGRAM);
  const std::uint64_t diskBytes = (program + (2u << 20)) / 1024 * 1024;
  MakeMedia(3, diskBytes);
  if (HasFatalFailure() || IsSkipped()) return;
  const std::string data = qvtest::SeededBytes(diskBytes * 5 / 2 - program, 31);
  fs::create_directories(root + "/src");
  std::ofstream(root + "/src/SURVEY.DAT", std::ios::binary) << data;
  const std::string disk1 = Mount(loops[0]);
  ASSERT_FALSE(disk1.empty());

  {
    PtyProgram p;
    ASSERT_TRUE(p.Start(QUORVANE_PROGRAM, {root + "/src/SURVEY.DAT"}, Env()));
    ASSERT_TRUE(p.Expect("Destination Drive Selection")) << p.Output();
    Pick(p, "(a[0-9]+)[ *]A:", "Enter for OK: ");
    p.Send("");
    ASSERT_TRUE(p.Expect("Please Insert Empty Disk 1 \r\nin Drive A")) << p.Since();
    ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
    p.Send("");

    ASSERT_TRUE(p.Expect("Please Insert Empty Disk 2 ")) << p.Since();
    ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
    EXPECT_TRUE(Gone(loops[0])) << "disk 1 is still mounted at " << MountPointOf(loops[0]);
    ASSERT_FALSE(Mount(loops[1]).empty());
    p.Send("");

    ASSERT_TRUE(p.Expect("Please Insert Empty Disk 3 ")) << p.Since();
    ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
    EXPECT_TRUE(Gone(loops[1])) << "disk 2 is still mounted at " << MountPointOf(loops[1]);
    EXPECT_TRUE(Gone(loops[2]));
    p.Send("");  // disk 3 waits unmounted: OK mounts it

    ASSERT_TRUE(p.Expect("Copy Complete")) << p.Since();
    ASSERT_TRUE(p.Expect("OK? [OK] ")) << p.Since();
    EXPECT_TRUE(Gone(loops[2])) << "disk 3 is still mounted at " << MountPointOf(loops[2]);
    p.Send("");
    ASSERT_TRUE(p.Expect("Complete..")) << p.Since();
    p.SendEof();
    EXPECT_EQ(p.Wait(), 0) << p.Output();
    EXPECT_EQ(p.Output().find("Please CHECK Disk"), std::string::npos) << p.Output();
  }

  fs::create_directories(root + "/d/DEST");
  const std::string start = Mount(loops[0]);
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
    EXPECT_TRUE(Gone(loops[0])) << "disk 1 is still mounted at " << MountPointOf(loops[0]);
    p.Send("");  // disks 2 and 3 both wait: neither is mounted

    ASSERT_TRUE(p.Expect("Could Not Open file A:\\QV_00001.ZKV")) << p.Since();
    ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
    EXPECT_TRUE(Gone(loops[1]));
    EXPECT_TRUE(Gone(loops[2]));
    ASSERT_FALSE(Mount(loops[1]).empty());
    p.Send("");

    ASSERT_TRUE(p.Expect("Please Insert Disk 3 \r\nin Drive A")) << p.Since();
    ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
    EXPECT_TRUE(Gone(loops[1])) << "disk 2 is still mounted at " << MountPointOf(loops[1]);
    p.Send("");  // disk 3 alone waits: OK mounts it

    ASSERT_TRUE(p.Expect("Quorvane Restore Complete..")) << p.Since();
    ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
    p.Send("");
    ASSERT_TRUE(p.Expect("Complete.."));
    p.SendEof();
    EXPECT_EQ(p.Wait(), 0) << p.Output();
  }
  EXPECT_TRUE(KernelMounts(loops[2])) << "disk 3 was not mounted on OK";
  EXPECT_TRUE(ReadFile(root + "/d/DEST/SURVEY.DAT") == data) << "the restored file differs";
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
