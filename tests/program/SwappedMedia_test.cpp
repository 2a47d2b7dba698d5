// The program users run, at a terminal, with real media as an automounter
// mounts them: ext2 floppy images loop-mounted under /media, the drive table
// following the mounts. At every disk prompt the medium at /media/quorvane/DISK
// is taken out and a fresh one mounted at the same point, with or without a
// second medium beside it; and a FUSE daemon behind an NTFS image, stopped,
// leaves every drop, prompt and answer as quick as an empty drive does.
//
// Each test runs in a mount namespace of its own (a process that holds it,
// stopped by its pid), with a tmpfs over /media: what the machine has
// mounted under /media is not seen, and nothing mounted here is seen outside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program/PtyProgram.h"
#include "program/Shell.h"
#include "support/ChunkBytes.h"
#include "support/TempDrives.h"

namespace fs = std::filesystem;

namespace {

constexpr char kMedia[] = "/media/quorvane";
constexpr char kPoint[] = "/media/quorvane/DISK";
constexpr char kBeside[] = "/media/quorvane/AAA";  // sorts before DISK

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A mount namespace of the test's own, held by a child process that waits
// for its pipe to close. Mounts from outside still reach it (slave
// propagation); none made in it leaves it.
class MountSpace {
 public:
  MountSpace() = default;
  MountSpace(const MountSpace&) = delete;
  MountSpace& operator=(const MountSpace&) = delete;
  ~MountSpace() { Stop(); }

  // "" when it stands, otherwise why not.
  std::string Start() {
    int ready[2], hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return "no pipes";
    m_pid = ::fork();
    if (m_pid < 0) return "no fork";
    if (m_pid == 0) {
      // Only system calls here: the test program has threads. The pipe's
      // end that keeps it must be the test's alone.
      ::close(hold[1]);
      ::close(ready[0]);
      char result = '0';
      if (::unshare(CLONE_NEWNS) != 0)
        result = 'u';
      else if (::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0)
        result = 's';
      else if (::mount("quorvane-media", "/media", "tmpfs", 0, "mode=0755") != 0)
        result = 't';
      else if (::mkdir(kMedia, 0755) != 0)
        result = 'm';
      (void)!::write(ready[1], &result, 1);
      char byte;
      while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    m_hold = hold[1];
    char result = 0;
    const bool read = ::read(ready[0], &result, 1) == 1;
    ::close(ready[0]);
    if (!read || result != '0') return std::string("could not set up a mount namespace: ") + result;
    return std::string();
  }

  void Stop() {
    if (m_hold >= 0) ::close(m_hold);
    m_hold = -1;
    if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

  // A command run inside the namespace.
  bool Shell(const std::string& command, std::string* output = nullptr) const {
    return ::Shell("nsenter -t " + std::to_string(m_pid) + " -m -- sh -c '" + command + "'",
                   output);
  }
  // The path by which the test sees `path` of the namespace.
  std::string Seen(const std::string& path) const {
    return "/proc/" + std::to_string(m_pid) + "/root" + path;
  }
  // The program started at a terminal inside the namespace.
  bool StartProgram(PtyProgram& p, const std::vector<std::string>& args,
                    const std::vector<std::string>& env) const {
    std::vector<std::string> all = {"-t", std::to_string(m_pid), "-m", "--", QUORVANE_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    return p.Start("/usr/bin/nsenter", all, env);
  }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_hold = -1;
};

// Whatever a test may not run without; "" when all is there.
std::string MissingForLoopMounts() {
  if (::geteuid() != 0) return "only root may loop-mount the disk images";
  if (::access("/dev/loop-control", R_OK | W_OK) != 0) return "no loop devices here";
  if (!Shell("command -v losetup && command -v mkfs.ext2 && command -v mount && "
             "command -v nsenter"))
    return "no losetup, mkfs.ext2, mount or nsenter";
  if (!fs::is_directory("/media")) return "no /media folder to mount media under";
  return std::string();
}

// The next box the program shows, everything printed up to its question
// (OK, or OK or Cancel); "<no box>" when none comes.
std::string NextBox(PtyProgram& p) {
  const std::size_t from = p.Output().size();
  if (!p.Expect("? [OK] ")) {
    ADD_FAILURE() << "no box came; the program printed:\n" << p.Output().substr(from);
    return "<no box>";
  }
  return p.Output().substr(from);
}

class SwappedMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = MissingForLoopMounts();
    if (!missing.empty()) GTEST_SKIP() << missing;
    std::string pattern = (fs::temp_directory_path() / "quorvane-media.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directories(root + "/run");
    ::chmod((root + "/run").c_str(), 0700);
    fs::create_directories(root + "/d/DEST");
    const std::string why = space.Start();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(space.Shell(std::string("mkdir -p ") + kPoint + " " + kBeside));
  }

  void TearDown() override {
    // Lazily, so that nothing the program left open holds them; the
    // namespace's end takes anything else, and the loop devices clear
    // themselves once their mounts are gone.
    if (space.Pid() > 0) space.Shell(std::string("umount -l ") + kPoint + " " + kBeside);
    space.Stop();
    if (!root.empty()) {
      std::error_code ec;
      fs::remove_all(root, ec);
    }
  }

  std::vector<std::string> Env(const std::string& drives = std::string()) {
    return {"PATH=/usr/bin:/bin", "TERM=xterm", "HOME=" + root, "XDG_RUNTIME_DIR=" + root + "/run",
            // no desktop disk service: the user mounts and unmounts by hand
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + root + "/no-bus", "QUORVANE_DRIVES=" + drives,
            // A thread the program gave up on, still in a stalled FUSE call,
            // cannot be stopped for the leak check at exit.
            "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
  }

  // A 1.44 MB ext2 floppy image, empty or holding the files of `folder`.
  std::string MakeImage(const std::string& name, const std::string& folder = std::string()) {
    const std::string image = root + "/" + name + ".img";
    const std::string make = "truncate -s 1440K " + image + " && mkfs.ext2 -q -F -m 0 " +
                             (folder.empty() ? "" : "-d " + folder + " ") + image;
    EXPECT_TRUE(Shell(make)) << make;
    return image;
  }

  // An image through a loop device of its own; a device as it is.
  bool Mount(const std::string& image, const std::string& point) {
    std::string output;
    const std::string options = image.rfind("/dev/", 0) == 0 ? "" : "-o loop ";
    const bool mounted = space.Shell("mount " + options + image + " " + point, &output);
    EXPECT_TRUE(mounted) << "mount " << image << " at " << point << ": " << output;
    return mounted;
  }
  bool Unmount(const std::string& point) {
    std::string output;
    const bool done = space.Shell("umount " + point, &output);
    EXPECT_TRUE(done) << "umount " << point << ": " << output;
    return done;
  }

  // The second medium: an older set's second chunk.
  std::string MakeBesideImage() {
    qvtest::ChunkSpec older;
    older.sourcePath = "C:\\OLD\\SURVEY.DAT";
    older.disk = 2;
    older.setId = 4321;
    older.fileSize = 200000;
    older.data = qvtest::SeededBytes(100000, 77);
    besideChunk = qvtest::ChunkFileBytes(older);
    WriteFile(root + "/beside/QV_00001.ZKV", besideChunk);
    return MakeImage("beside", root + "/beside");
  }
  // What the second medium holds, as the test sees it.
  std::map<std::string, std::string> BesideFiles() {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(space.Seen(kBeside), ec))
      if (entry.is_regular_file()) files[entry.path().filename()] = ReadFile(entry.path());
    return files;
  }

  // Splits `source` onto drive A at the terminal; before OK at each prompt
  // for disk 2 on, `swap(disk)` changes the media. Each disk's box must be
  // the prompt for that disk, never a refusal. The number of disks used.
  int SplitAtTheTerminal(const std::string& source, const std::function<void(int)>& swap) {
    PtyProgram p;
    EXPECT_TRUE(space.StartProgram(p, {source}, Env()));
    EXPECT_TRUE(p.Expect("Destination Drive Selection")) << p.Output();
    EXPECT_TRUE(p.Expect("Choose"));
    const std::string a = Numbered(p.Output(), "(a[0-9]+)[ *]A:");
    EXPECT_FALSE(a.empty()) << p.Output();
    p.Send(a);
    EXPECT_TRUE(p.Expect("Enter for OK: ")) << p.Since();
    p.Send("");
    int disk = 1;
    for (;;) {
      const std::string box = NextBox(p);
      if (box.find("Copy Complete") != std::string::npos) break;
      const std::string asked =
          "Please Insert Empty Disk " + std::to_string(disk) + " \r\nin Drive A";
      if (box.find(asked) == std::string::npos) {
        ADD_FAILURE() << "where the prompt for disk " << disk << " was due, the program showed:\n"
                      << box;
        p.Send("c");
        return disk;
      }
      if (disk > 1) swap(disk);
      if (::testing::Test::HasFatalFailure()) return disk;
      p.Send("");
      ++disk;
    }
    // "Complete.." stood on the status line before the box.
    p.Send("");
    p.SendEof();
    EXPECT_EQ(p.Wait(), 0) << p.Output();
    return disk - 1;
  }

  // Restores the set from drive A into D:\DEST at the terminal, disk 1
  // mounted at the point already; before OK at each prompt for disk 2 on,
  // `swap(disk)` puts that disk in.
  void RestoreAtTheTerminal(int disks, const std::function<void(int)>& swap) {
    PtyProgram p;
    ASSERT_TRUE(space.StartProgram(p, {std::string(kPoint) + "/QV_START.ZKV"},
                                   Env("D=fixed:" + root + "/d")));
    ASSERT_TRUE(p.Expect("Destination Drive Selection")) << p.Output();
    ASSERT_TRUE(p.Expect("Choose"));
    const std::string d = Numbered(p.Output(), "(a[0-9]+)[ *]D:");
    ASSERT_FALSE(d.empty()) << p.Output();
    p.Send(d);
    ASSERT_TRUE(p.Expect("D:\\*.*"));
    ASSERT_TRUE(p.Expect("Choose"));
    const std::string dest = Numbered(p.Output(), "(b[0-9]+)[ *]DEST");
    ASSERT_FALSE(dest.empty()) << p.Output();
    p.Send(dest);
    ASSERT_TRUE(p.Expect("D:\\DEST\\*.*"));
    ASSERT_TRUE(p.Expect("Choose"));
    const std::string ok = Numbered(p.Output(), "([0-9]+) OK");
    ASSERT_FALSE(ok.empty()) << p.Output();
    p.Send(ok);
    for (int disk = 2; disk <= disks; ++disk) {
      const std::string box = NextBox(p);
      ASSERT_NE(box.find("Please Insert Disk " + std::to_string(disk) + " \r\nin Drive A"),
                std::string::npos)
          << "at disk " << disk << " the program showed:\n"
          << box;
      swap(disk);
      if (::testing::Test::HasFatalFailure()) return;
      p.Send("");
    }
    const std::string box = NextBox(p);
    ASSERT_NE(box.find("Quorvane Restore Complete.."), std::string::npos) << box;
    p.Send("");
    p.SendEof();
    EXPECT_EQ(p.Wait(), 0) << p.Output();
  }

  MountSpace space;
  std::string root;
  std::string besideChunk;
};

// A 2.6 MB split onto fresh media mounted one after another at one point,
// alone and with a second medium (an older set's second disk) mounted beside
// from the prompt for disk 2 on: it completes, the second medium is
// untouched, and the set, mounted disk by disk at the same point with the
// second medium beside, restores byte for byte.
TEST_F(SwappedMedia, FreshMediaAtOnePointTakeTheWholeSet) {
#ifdef QUORVANE_SANITIZED
  GTEST_SKIP() << "the sanitized program does not fit on a floppy beside the data";
#endif
  const std::string data = qvtest::SeededBytes(2600000, 29);
  WriteFile(root + "/src/SURVEY.DAT", data);
  for (const bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "with a second medium beside" : "alone");
    std::vector<std::string> images = {MakeImage("disk1")};
    const std::string besideImage = beside ? MakeBesideImage() : std::string();
    ASSERT_TRUE(Mount(images[0], kPoint));
    const int disks = SplitAtTheTerminal(root + "/src/SURVEY.DAT", [&](int disk) {
      ASSERT_TRUE(Unmount(kPoint));
      if (beside && disk == 2) {
        ASSERT_TRUE(Mount(besideImage, kBeside));
      }
      images.push_back(MakeImage("disk" + std::to_string(disk)));
      ASSERT_TRUE(Mount(images.back(), kPoint));
    });
    if (beside) {
      EXPECT_TRUE(
          (BesideFiles() == std::map<std::string, std::string>{{"QV_00001.ZKV", besideChunk}}))
          << "the second medium was written to";
    }
    ASSERT_FALSE(HasFailure());
    EXPECT_GE(disks, 3);
    ASSERT_TRUE(Unmount(kPoint));
    if (beside) {
      ASSERT_TRUE(Unmount(kBeside));
    }

    // The restore, with the same swaps.
    fs::remove(root + "/d/DEST/SURVEY.DAT");
    ASSERT_TRUE(Mount(images[0], kPoint));
    RestoreAtTheTerminal(disks, [&](int disk) {
      ASSERT_TRUE(Unmount(kPoint));
      if (beside && disk == 2) {
        ASSERT_TRUE(Mount(besideImage, kBeside));
      }
      ASSERT_TRUE(Mount(images[static_cast<std::size_t>(disk - 1)], kPoint));
    });
    EXPECT_TRUE(ReadFile(root + "/d/DEST/SURVEY.DAT") == data) << "the restored file differs";
    if (beside) {
      EXPECT_EQ(BesideFiles().size(), 1u);
    }
    space.Shell(std::string("umount ") + kPoint + "; umount " + kBeside);
  }
}

// The mount id of `point` and its device, as the namespace's mount list has
// them ("" when it is not mounted).
std::string MountOf(const MountSpace& space, const std::string& point) {
  std::istringstream list(ReadFile("/proc/" + std::to_string(space.Pid()) + "/mountinfo"));
  std::string line, found;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, rootField, mountPoint;
    fields >> id >> parent >> device >> rootField >> mountPoint;
    if (mountPoint == point) found = id + " " + device;
  }
  return found;
}

// Disk 1 is filled by its chunk, so the program counts it full. At the
// prompt for disk 2 it goes, and a fresh medium is put on the same loop
// device and mounted at the same point: the kernel gives the mount the id
// and device that disk 1's had, so the mount list reads as before. The
// fresh medium is no full disk.
TEST_F(SwappedMedia, AFreshMediumOnTheSameLoopDeviceIsNoFullDisk) {
#ifdef QUORVANE_SANITIZED
  GTEST_SKIP() << "the sanitized program does not fit on a floppy beside the data";
#endif
  const std::string data = qvtest::SeededBytes(2600000, 31);
  WriteFile(root + "/src/SURVEY.DAT", data);
  std::vector<std::string> images = {MakeImage("disk1")};
  std::string device;
  if (!Shell("losetup -f --show " + images[0], &device)) GTEST_SKIP() << "no free loop device";
  device = Trimmed(device);
  struct Detach {
    std::string device;
    ~Detach() { Shell("losetup -d " + device); }
  } detach{device};
  ASSERT_TRUE(Mount(device, kPoint));
  const std::string first = MountOf(space, kPoint);
  std::string second;
  const int disks = SplitAtTheTerminal(root + "/src/SURVEY.DAT", [&](int disk) {
    ASSERT_TRUE(Unmount(kPoint));
    images.push_back(MakeImage("disk" + std::to_string(disk)));
    std::string output;
    // The same device, another backing file.
    ASSERT_TRUE(
        Shell("losetup -d " + device + " && losetup " + device + " " + images.back(), &output))
        << output;
    ASSERT_TRUE(Mount(device, kPoint));
    if (disk == 2) second = MountOf(space, kPoint);
  });
  EXPECT_GE(disks, 3);
  if (first != second)
    std::printf("note: the kernel gave the fresh medium another mount (%s, then %s)\n",
                first.c_str(), second.c_str());
  ASSERT_TRUE(Unmount(kPoint));
  ASSERT_FALSE(HasFailure());
  // Every disk holds its part: the set restores.
  fs::remove(root + "/d/DEST/SURVEY.DAT");
  ASSERT_TRUE(Mount(images[0], kPoint));
  RestoreAtTheTerminal(disks, [&](int disk) {
    ASSERT_TRUE(Unmount(kPoint));
    ASSERT_TRUE(Mount(images[static_cast<std::size_t>(disk - 1)], kPoint));
  });
  EXPECT_TRUE(ReadFile(root + "/d/DEST/SURVEY.DAT") == data) << "the restored file differs";
}

}  // namespace

namespace {

// An NTFS image on a loop device, mounted through ntfs-3g (a fuseblk
// mount, as a desktop mounts such a stick) inside the test's namespace, its
// daemon then stopped: every call into the mount waits for ever. Undone by
// the daemon's pid: continued, unmounted, the device detached.
class StoppedNtfs {
 public:
  StoppedNtfs() = default;
  StoppedNtfs(const StoppedNtfs&) = delete;
  StoppedNtfs& operator=(const StoppedNtfs&) = delete;
  ~StoppedNtfs() { Undo(); }

  // "" when it is mounted and stopped, otherwise why not.
  std::string Mount(const MountSpace& space, const std::string& image, const std::string& point) {
    m_space = &space;
    m_point = point;
    std::string output;
    if (!Shell("truncate -s 16M " + image + " && mkntfs -F -q -f " + image, &output))
      return "mkntfs: " + output;
    if (!Shell("losetup -f --show " + image, &output)) return "no free loop device: " + output;
    m_device = Trimmed(output);
    if (!space.Shell("mkdir -p " + point)) return "no mount point " + point;
    const std::string log = image + ".log";
    std::vector<std::string> args = {"/usr/bin/nsenter",
                                     "-t",
                                     std::to_string(space.Pid()),
                                     "-m",
                                     "--",
                                     "/usr/bin/ntfs-3g",
                                     "-o",
                                     "no_detach",
                                     m_device,
                                     point};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid < 0) return "no fork";
    if (m_pid == 0) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    const std::string mountinfo = "/proc/" + std::to_string(space.Pid()) + "/mountinfo";
    const std::string entry = " " + point + " ";
    if (!WaitFor([&] {
          const std::string list = ReadFile(mountinfo);
          std::size_t at = list.find(entry);
          return at != std::string::npos && list.find("fuseblk", at) != std::string::npos;
        }))
      return "ntfs-3g did not mount: " + ReadFile(log);
    if (::kill(m_pid, SIGSTOP) != 0) return "could not stop ntfs-3g";
    return std::string();
  }

  void Undo() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGCONT);
      if (m_space) m_space->Shell("fusermount -u " + m_point + " || umount -l " + m_point);
      if (!WaitFor([&] { return ::waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, 10)) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
      }
      m_pid = -1;
    }
    if (!m_device.empty()) Shell("losetup -d " + m_device);
    m_device.clear();
  }

 private:
  const MountSpace* m_space = nullptr;
  std::string m_point;
  std::string m_device;
  pid_t m_pid = -1;
};

struct StalledCase {
  const char* what;
  bool removable;  // under the media folder: A:; otherwise a fixed drive
  bool atStart;    // mounted before the program starts; otherwise while it runs
};

void PrintTo(const StalledCase& c, std::ostream* out) { *out << c.what; }

class StalledMount : public SwappedMedia, public ::testing::WithParamInterface<StalledCase> {};

// A stopped fuseblk mount that the table gives a letter: a drop of a path on
// it is a file that cannot be opened; a start file elsewhere brings the
// destination form, which lists the stalled drive and answers its choice;
// where it is A:, the split's prompts and every OK are answered, and it is a
// drive without a disk ("Please CHECK Disk 1").
// Each wait has its deadline: a hang fails, it never holds the test.
TEST_P(StalledMount, EveryDropPromptAndAnswerComes) {
  const StalledCase& c = GetParam();
  if (std::system("command -v mkntfs >/dev/null && test -x /usr/bin/ntfs-3g && command -v "
                  "fusermount >/dev/null") != 0 ||
      ::access("/dev/fuse", R_OK | W_OK) != 0)
    GTEST_SKIP()
        << "no ntfs-3g, mkntfs, fusermount or /dev/fuse (scripts/deps --test installs them)";
  WriteFile(root + "/src/SURVEY.DAT", qvtest::SeededBytes(100000, 5));
  WriteFile(root + "/src/QV_START.ZKV",
            qvtest::ChunkFileBytes(qvtest::WholeSetChunk("C:\\DATA\\SURVEY.DAT", "hello")));
  const std::string point = c.removable ? std::string(kMedia) + "/NT" : root + "/nt";
  StoppedNtfs ntfs;
  if (c.atStart) {
    const std::string why = ntfs.Mount(space, root + "/nt.img", point);
    if (!why.empty()) GTEST_SKIP() << why;
  }
  PtyProgram p;
  ASSERT_TRUE(space.StartProgram(p, {}, Env()));
  ASSERT_TRUE(p.Expect("Drop your QUORVANES on me.")) << p.Output();
  if (!c.atStart) {
    const std::string why = ntfs.Mount(space, root + "/nt.img", point);
    if (!why.empty()) GTEST_SKIP() << why;
  }

  // A file on the stalled drive cannot be opened.
  p.Send(point + "/SURVEY.DAT");
  std::string box = NextBox(p);
  EXPECT_NE(box.find("Somethings Stopping Quorvane"), std::string::npos) << box;
  p.Send("");

  // Where the stalled drive is fixed, a set's start file elsewhere brings
  // the restore's destination form, which lists it with its folder and
  // answers its choice.
  if (!c.removable) {
    p.Send(root + "/src/QV_START.ZKV");
    ASSERT_TRUE(p.Expect("Destination Drive Selection")) << p.Since();
    ASSERT_TRUE(p.Expect("Choose"));
    const std::string listed = Numbered(p.Output(), "(a[0-9]+)[ *][A-Z]: \\(" + point + "\\)");
    ASSERT_FALSE(listed.empty()) << "the stalled mount has no letter:\n" << p.Output();
    p.Send(listed);
    ASSERT_TRUE(p.Expect("Choose")) << p.Since();
    const std::string cancel = Numbered(p.Output(), "([0-9]+) Cancel");
    ASSERT_FALSE(cancel.empty()) << p.Output();
    p.Send(cancel);
    ASSERT_TRUE(p.Expect("Aborted.")) << p.Since();
  }

  // A file elsewhere, split onto the stalled drive where it is removable:
  // each OK finds a drive without a disk.
  if (c.removable) {
    p.Send(root + "/src/SURVEY.DAT");
    ASSERT_TRUE(p.Expect("Destination Drive Selection")) << p.Since();
    ASSERT_TRUE(p.Expect("Choose"));
    const std::string a = Numbered(p.Output(), "(a[0-9]+)[ *]A: \\(" + point + "\\)");
    ASSERT_FALSE(a.empty()) << "the stalled mount is not A:\n" << p.Output();
    p.Send(a);
    ASSERT_TRUE(p.Expect("Enter for OK: ")) << p.Since();
    p.Send("");
    box = NextBox(p);
    ASSERT_NE(box.find("Please Insert Empty Disk 1 \r\nin Drive A"), std::string::npos) << box;
    for (int answer = 0; answer < 2; ++answer) {
      p.Send("");
      box = NextBox(p);
      ASSERT_NE(box.find("Please CHECK Disk 1 \r\nin Drive A"), std::string::npos) << box;
    }
    p.Send("c");
    ASSERT_TRUE(p.Expect("Aborted..")) << p.Since();
  }
  p.SendEof();
  EXPECT_EQ(p.Wait(), 1) << p.Output();  // the last job was cancelled or aborted
}

INSTANTIATE_TEST_SUITE_P(StoppedNtfs, StalledMount,
                         ::testing::Values(StalledCase{"RemovableAtStart", true, true},
                                           StalledCase{"RemovableMountedWhileRunning", true, false},
                                           StalledCase{"FixedAtStart", false, true},
                                           StalledCase{"FixedMountedWhileRunning", false, false}),
                         [](const ::testing::TestParamInfo<StalledCase>& info) {
                           return std::string(info.param.what);
                         });

}  // namespace
