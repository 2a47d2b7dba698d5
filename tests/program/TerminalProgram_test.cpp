// The program users run, at a terminal without a display: its boxes, its
// destination form and Exit, typed through a pseudo-terminal; and the same
// program restoring a set on a machine that has nothing but the program,
// the C and C++ libraries and /proc.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QLibraryInfo>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program/PtyProgram.h"
#include "support/AsUser.h"
#include "support/ChunkBytes.h"
#include "support/DestinationAnswer.h"
#include "support/FakeDisplays.h"
#include "support/Rig.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFloppyBytes = 1457664;

std::string ReadFile(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

// Puts the files of disk folder `disk` into the drive's folder, as a user
// puts the next disk in.
void PutDisk(const std::string& disk, const std::string& drive) {
  for (const auto& entry : fs::directory_iterator(drive)) fs::remove_all(entry.path());
  for (const auto& entry : fs::directory_iterator(disk))
    fs::copy(entry.path(), drive + "/" + entry.path().filename().string());
}

// Runs a shell command, standard error joined to its output; the output, and
// the wait status in *status (-1 when it could not be started).
std::string RunCaptured(const std::string& command, int* status) {
  std::string output;
  *status = -1;
  FILE* run = ::popen(command.c_str(), "r");
  if (!run) return output;
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, run)) > 0) output.append(buffer, n);
  *status = ::pclose(run);
  return output;
}

class TerminalProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quorvane-pty.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directories(root + "/run");
    ::chmod((root + "/run").c_str(), 0700);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // A terminal user's environment without a display, with these drives.
  std::vector<std::string> Env(const std::string& drives,
                               const std::string& runtime = std::string()) {
    return {"PATH=/usr/bin:/bin", "TERM=xterm", "HOME=" + root,
            "XDG_RUNTIME_DIR=" + (runtime.empty() ? root + "/run" : runtime),
            "QUORVANE_DRIVES=" + drives};
  }

  // The environment of a start on the desktop (offscreen, its boxes
  // reported on its output) or at the terminal, with drive A.
  std::vector<std::string> HostEnv(bool desktop) {
    std::vector<std::string> env = Env("A=removable:" + root + "/a");
    if (desktop) {
      env.push_back("QT_QPA_PLATFORM=offscreen");
      env.push_back(std::string("LD_PRELOAD=") + QUORVANE_BOX_REPORTER);
      const char* asan = std::getenv("ASAN_OPTIONS");
      env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                    ":verify_asan_link_order=0");
    }
    return env;
  }

  // A set of three 1.44 MB disks holding `data` as SURVEY.DAT, written by
  // the split engine, in folders <root>/set/disk1 to disk3.
  void MakeThreeDiskSet(const std::string& data) {
    qvtest::Rig rig;
    rig.MakeFile("C:\\QV\\QUORVANE.EXE", qvtest::SeededBytes(6000, 99));
    rig.SetProgramPath("C:\\QV\\QUORVANE.EXE");
    rig.AddDrive('A', "removable", "disk1", kFloppyBytes);
    rig.MakeFile("C:\\DATA\\SURVEY.DAT", data);
    rig.Host().AnswerDialog(DestinationAnswer("A:"));
    rig.Host().AnswerOk();
    for (int disk = 2; disk <= 3; ++disk)
      rig.Host().AnswerOk().Then(
          [&rig, disk] { rig.PutMedium('A', "disk" + std::to_string(disk)); });
    rig.Host().AnswerOk();  // Copy Complete
    rig.Drop({"C:\\DATA\\SURVEY.DAT"});
    ASSERT_EQ(rig.Host().PendingAnswers(), 0u) << rig.Host().TranscriptText();
    ASSERT_TRUE(rig.Host().Failures().empty()) << rig.Host().TranscriptText();
    for (int disk = 1; disk <= 3; ++disk) {
      std::string to = root + "/set/disk" + std::to_string(disk);
      fs::create_directories(to);
      fs::copy(rig.Folder("disk" + std::to_string(disk)), to);
    }
  }

  // Drives the restore of the three-disk set from drive A (folder `drive`
  // as the program sees it: `driveHost` here) into folder DEST of drive D.
  // `atForm` runs once the form first waits. At each disk prompt `nextDisk`
  // puts that disk in; by default its files are copied into the drive's
  // folder.
  void RestoreThroughTheForm(PtyProgram& p, const std::string& driveHost,
                             const std::function<void()>& atForm = nullptr,
                             const std::function<void(int)>& nextDisk = nullptr) {
    ASSERT_TRUE(p.Expect("Destination Drive Selection"));
    ASSERT_TRUE(p.Expect("Choose"));
    if (atForm) atForm();
    std::string drive = Numbered(p.Output(), "(a[0-9]+)[ *]D:");
    ASSERT_FALSE(drive.empty()) << p.Output();
    p.Send(drive);  // the drive list: D:
    ASSERT_TRUE(p.Expect("D:\\*.*"));
    ASSERT_TRUE(p.Expect("Choose"));
    std::string folder = Numbered(p.Output(), "(b[0-9]+)[ *]DEST");
    ASSERT_FALSE(folder.empty()) << p.Output();
    p.Send(folder);  // the folder list: into DEST
    ASSERT_TRUE(p.Expect("D:\\DEST\\*.*"));
    ASSERT_TRUE(p.Expect("Choose"));
    std::string check = Numbered(p.Output(), "([0-9]+) \\[ \\] Prompt again on NEXT file\\.");
    ASSERT_FALSE(check.empty()) << p.Output();
    p.Send(check);  // tick the checkbox
    ASSERT_TRUE(p.Expect("[x] Prompt again on NEXT file."));
    ASSERT_TRUE(p.Expect("Choose"));
    std::string ok = Numbered(p.Output(), "([0-9]+) OK");
    ASSERT_FALSE(ok.empty()) << p.Output();
    p.Send(ok);
    for (int disk = 2; disk <= 3; ++disk) {
      ASSERT_TRUE(p.Expect("Please Insert Disk " + std::to_string(disk) + " \r\nin Drive A"))
          << p.Since();
      ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
      if (nextDisk)
        nextDisk(disk);
      else
        PutDisk(root + "/set/disk" + std::to_string(disk), driveHost);
      if (::testing::Test::HasFatalFailure()) return;
      p.Send("");
    }
    ASSERT_TRUE(p.Expect("Restore Complete\r\nQuorvane Restore Complete..")) << p.Since();
    ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
    p.Send("ok");
    ASSERT_TRUE(p.Expect("Complete.."));
    p.SendEof();
  }

  // From the form's first "Choose": A: as the destination, OK to disk 1,
  // OK to "Copy Complete", and the program ends with 0.
  void SplitOntoOneDiskInA(PtyProgram& p) {
    ASSERT_TRUE(p.Expect("Choose"));
    p.Send("a1");  // A:
    ASSERT_TRUE(p.Expect("Enter for OK: "));
    p.Send("");
    ASSERT_TRUE(p.Expect("Please Insert Empty Disk 1 ")) << p.Since();
    ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
    p.Send("ok");
    ASSERT_TRUE(p.Expect("Copy Complete")) << p.Since();
    ASSERT_TRUE(p.Expect("OK? [OK] ")) << p.Since();
    p.Send("");
    p.SendEof();
    EXPECT_EQ(p.Wait(), 0) << p.Output();
  }

  std::string root;
};

// A split at the terminal: the form picks the drive, the first disk's box is
// answered OK and the second's Cancel. The program copied to disk 1 is the
// program's own file, whatever the environment claims it was started as.
TEST_F(TerminalProgram, BoxesAnsweredOkAndCancel) {
  fs::create_directories(root + "/a");
  // Room for the program copy and a megabyte, whatever the build.
  const std::uint64_t capacity = fs::file_size(QUORVANE_PROGRAM) + (1u << 20);
  const std::string source = root + "/src/SURVEY.DAT";
  WriteFile(source, qvtest::SeededBytes(2 * capacity, 3));
  struct stat st;
  ASSERT_EQ(::stat(source.c_str(), &st), 0);
  std::vector<std::string> env =
      Env("A=removable:" + root + "/a@" + std::to_string(capacity) + ";E=fixed:" + root + "/src");
  env.push_back("QUORVANE_STARTED_AS=" + std::to_string(st.st_dev) + ":" +
                std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + source);
  PtyProgram p;
  ASSERT_TRUE(p.Start(QUORVANE_PROGRAM, {source}, env));
  ASSERT_TRUE(p.Expect("Destination Drive Selection"));
  ASSERT_TRUE(p.Expect("Choose"));
  p.Send("a1");  // A:
  ASSERT_TRUE(p.Expect("Enter for OK: "));
  p.Send("");
  ASSERT_TRUE(p.Expect(
      "Disk Info\r\nPlease Insert Empty Disk 1 \r\nin Drive A \r\n\r\nOK or Cancel? [OK] "));
  p.Send("ok");
  ASSERT_TRUE(p.Expect("Disk Info\r\nPlease Insert Empty Disk 2 ")) << p.Since();
  ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
  p.Send("c");
  ASSERT_TRUE(p.Expect("Aborted..")) << p.Since();
  p.SendEof();
  EXPECT_EQ(p.Wait(), 1) << p.Output();  // the job was aborted
  EXPECT_TRUE(ReadFile(root + "/a/Quorvane.EXE") == ReadFile(QUORVANE_PROGRAM));
  EXPECT_TRUE(fs::exists(root + "/a/QV_START.ZKV"));
}

// The program copy on disk 1 is the program that runs, whatever happens to
// the file it was started as before the split copies it: replaced by
// another program, overwritten in place with bytes of the same size, or
// removed. The module path still names that file.
struct StartFileCase {
  const char* name;
  enum { Replaced, Overwritten, Removed } change;
};

void PrintTo(const StartFileCase& c, std::ostream* os) { *os << c.name; }

class ProgramCopy : public TerminalProgram, public ::testing::WithParamInterface<StartFileCase> {};

TEST_P(ProgramCopy, IsTheRunningProgramWhateverBecameOfItsStartFile) {
  const std::string program = ReadFile(QUORVANE_PROGRAM);
  const std::string started = root + "/pc/quorvane";
  WriteFile(started, program);
  ::chmod(started.c_str(), 0755);
  fs::create_directories(root + "/a");
  const std::uint64_t capacity = program.size() + (1u << 20);
  const std::string source = root + "/src/SURVEY.DAT";
  WriteFile(source, qvtest::SeededBytes(1000, 8));
  PtyProgram p;
  ASSERT_TRUE(p.Start(started, {source},
                      Env("A=removable:" + root + "/a@" + std::to_string(capacity) +
                          ";E=fixed:" + root + "/src;P=fixed:" + root + "/pc")));
  ASSERT_TRUE(p.Expect("Destination Drive Selection"));
  ASSERT_TRUE(p.Expect("Choose"));
  switch (GetParam().change) {
    case StartFileCase::Replaced: {
      const std::string other =
          fs::exists("/usr/bin/xargs") ? ReadFile("/usr/bin/xargs") : qvtest::SeededBytes(50000, 9);
      WriteFile(started + ".new", other);
      ::chmod((started + ".new").c_str(), 0755);
      ASSERT_EQ(::rename((started + ".new").c_str(), started.c_str()), 0);
      break;
    }
    case StartFileCase::Overwritten:
      WriteFile(started, qvtest::SeededBytes(program.size(), 10));
      break;
    case StartFileCase::Removed:
      ASSERT_TRUE(fs::remove(started));
      break;
  }
  p.Send("a1");  // A:
  ASSERT_TRUE(p.Expect("Enter for OK: "));
  p.Send("");
  ASSERT_TRUE(p.Expect("Please Insert Empty Disk 1 "));
  ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
  p.Send("ok");
  ASSERT_TRUE(p.Expect("Copy Complete")) << p.Since();
  ASSERT_TRUE(p.Expect("OK? [OK] ")) << p.Since();
  p.Send("ok");
  p.SendEof();
  EXPECT_EQ(p.Wait(), 0) << p.Output();
  const std::string copy = root + "/a/Quorvane.EXE";
  EXPECT_TRUE(ReadFile(copy) == program) << "disk 1 does not hold the running program";
  struct stat st;
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    StartFile, ProgramCopy,
    ::testing::Values(StartFileCase{"ReplacedByAnotherProgram", StartFileCase::Replaced},
                      StartFileCase{"OverwrittenInPlace", StartFileCase::Overwritten},
                      StartFileCase{"Removed", StartFileCase::Removed}),
    [](const auto& info) { return std::string(info.param.name); });

// A restore at the terminal: the form's drive list (each drive with its
// folder), folder list, checkbox and OK, then the disks one by one; the file comes back byte for
// byte.
TEST_F(TerminalProgram, RestoreThroughTheDestinationForm) {
  const std::string data = qvtest::SeededBytes(4000000, 11);
  MakeThreeDiskSet(data);
  fs::create_directories(root + "/drive-a");
  fs::create_directories(root + "/d/DEST");
  PutDisk(root + "/set/disk1", root + "/drive-a");
  PtyProgram p;
  ASSERT_TRUE(p.Start(QUORVANE_PROGRAM, {root + "/drive-a/QV_START.ZKV"},
                      Env("A=removable:" + root + "/drive-a;D=fixed:" + root + "/d")));
  RestoreThroughTheForm(p, root + "/drive-a");
  EXPECT_EQ(p.Wait(), 0) << p.Output();
  EXPECT_TRUE(ReadFile(root + "/d/DEST/SURVEY.DAT") == data) << "the restored file differs";
  // Each drive is listed with the folder it stands for.
  EXPECT_TRUE(std::regex_search(p.Output(), std::regex("a[0-9]+[ *]D: \\(" + root + "/d\\)")))
      << p.Output();
}

// What the process `pid` holds on the filesystem of `point` (its device):
// its program file, working folder, mappings and open files, one a line.
std::vector<std::string> HeldOn(pid_t pid, const std::string& point) {
  std::vector<std::string> held;
  struct stat medium;
  if (::stat(point.c_str(), &medium) != 0) return {"<no medium at " + point + ">"};
  const std::string proc = "/proc/" + std::to_string(pid);
  auto onMedium = [&](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == medium.st_dev;
  };
  if (onMedium(proc + "/exe")) held.push_back("exe " + fs::read_symlink(proc + "/exe").string());
  if (onMedium(proc + "/cwd")) held.push_back("cwd " + fs::read_symlink(proc + "/cwd").string());
  char device[32];
  std::snprintf(device, sizeof device, " %02x:%02x ", major(medium.st_dev), minor(medium.st_dev));
  std::istringstream maps(ReadFile(proc + "/maps"));
  for (std::string line; std::getline(maps, line);)
    if (line.find(device) != std::string::npos) held.push_back("map " + line);
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator(proc + "/fd", ec))
    if (onMedium(fd.path().string()))
      held.push_back("fd " + fs::read_symlink(fd.path(), ec).string());
  return held;
}

// Started from a disk at a terminal (./Quorvane.EXE QV_START.ZKV, its
// working folder on the disk), the program holds nothing there but the
// start file it reads, and nothing at all at a disk prompt: the user
// unmounts the disk with a plain umount and mounts the next at the same
// point. The three-disk restore completes byte for byte.
TEST_F(TerminalProgram, StartedFromADiskHoldsNothingOnIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may loop-mount the disk images";
  if (std::system("command -v mkfs.ext2 >/dev/null && command -v mount >/dev/null") != 0)
    GTEST_SKIP() << "no mkfs.ext2 or mount";
  const std::string data = qvtest::SeededBytes(4000000, 23);
  MakeThreeDiskSet(data);
  // Disk 1 holds the program itself, as the split writes it there.
  fs::remove(root + "/set/disk1/Quorvane.EXE");
  WriteFile(root + "/set/disk1/Quorvane.EXE", ReadFile(QUORVANE_PROGRAM));
  ::chmod((root + "/set/disk1/Quorvane.EXE").c_str(), 0755);
  for (int disk = 1; disk <= 3; ++disk) {
    const std::string n = std::to_string(disk);
    const std::string make = "truncate -s 8M '" + root + "/disk" + n +
                             ".img' && mkfs.ext2 -q -F -d '" + root + "/set/disk" + n + "' '" +
                             root + "/disk" + n + ".img' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
  }
  const std::string point = root + "/drive-a";
  fs::create_directories(point);
  fs::create_directories(root + "/d/DEST");
  auto mountDisk = [&](int disk) {
    const std::string command = "mount -o loop '" + root + "/disk" + std::to_string(disk) +
                                ".img' '" + point + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  };
  if (!mountDisk(1)) GTEST_SKIP() << "this machine cannot loop-mount an ext2 image here";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{point};

  PtyProgram p;
  const fs::path before = fs::current_path();
  fs::current_path(point);
  const bool started = p.Start("./Quorvane.EXE", {"QV_START.ZKV"},
                               Env("A=removable:" + point + ";D=fixed:" + root + "/d"));
  fs::current_path(before);
  ASSERT_TRUE(started);
  // While the start file is open, so is the medium's root it was reached
  // beneath; at every prompt, nothing.
  auto atForm = [&] {
    EXPECT_EQ(HeldOn(p.Pid(), point),
              (std::vector<std::string>{"fd " + point, "fd " + point + "/QV_START.ZKV"}));
  };
  RestoreThroughTheForm(p, point, atForm, [&](int disk) {
    EXPECT_EQ(HeldOn(p.Pid(), point), std::vector<std::string>{})
        << "at the prompt for disk " << disk;
    ASSERT_EQ(::umount2(point.c_str(), 0), 0)
        << "umount at disk " << disk << ": " << std::strerror(errno);
    ASSERT_TRUE(mountDisk(disk));
  });
  EXPECT_EQ(p.Wait(), 0) << p.Output();
  EXPECT_TRUE(ReadFile(root + "/d/DEST/SURVEY.DAT") == data) << "the restored file differs";
}

// What a disk says is shown, never obeyed: a recorded path with terminal
// control sequences, C1 controls or bidirectional overrides in it reaches
// the screen with each of them a '?'. The start file is named in the
// program's own form, as its texts write paths.
TEST_F(TerminalProgram, TextsFromTheDiskCannotSteerTheTerminal) {
  struct Case {
    const char* recorded;
    const char* shown;
    std::vector<std::string> absent;
  } cases[] = {
      {"C:\\\x1b]0;taken\x07\x1b[2J\\SURVEY.DAT",
       "C:\\?]0;taken??[2J\\SURVEY.DAT",
       {"\x1b]", "\x1b[2J"}},
      // U+009B (CSI), U+202E (right-to-left override), U+2066 (isolate)
      {"C:\\A\xC2\x9B"
       "2JB\xE2\x80\xAE"
       "C\xE2\x81\xA6"
       "D\\SURVEY.DAT",
       "C:\\A?2JB?C?D\\SURVEY.DAT",
       {"\xC2\x9B", "\xE2\x80\xAE", "\xE2\x81\xA6"}},
      // a stray C1 byte, and a letter beyond ASCII that stays as it is
      {"C:\\\x9B"
       "2J\xC3\xA9\\SURVEY.DAT",
       "C:\\?2J\xC3\xA9\\SURVEY.DAT",
       {"\x9B"
        "2J"}},
  };
  for (const Case& c : cases) {
    WriteFile(root + "/a/QV_START.ZKV",
              qvtest::ChunkFileBytes(qvtest::WholeSetChunk(c.recorded, "hello")));
    PtyProgram p;
    ASSERT_TRUE(p.Start(QUORVANE_PROGRAM, {"a:\\QV_START.ZKV"}, Env("A=removable:" + root + "/a")));
    EXPECT_TRUE(p.Expect(std::string("Original Source File Location:\r\n  ") + c.shown))
        << p.Output();
    ASSERT_TRUE(p.Expect("Choose"));
    p.SendEof();
    EXPECT_EQ(p.Wait(), 1) << p.Output();  // the destination form was cancelled
    for (const std::string& sequence : c.absent)
      EXPECT_EQ(p.Output().find(sequence), std::string::npos) << c.shown;
  }
}

// A stranger at the console: the status line stands on its own line, once,
// below the main form, and what is typed goes below it; a path typed in the
// program's own form is a drop; the form says once what a button in
// brackets means; an answer not understood is asked again with what is
// understood, "n" is Cancel and "y" is OK; the exit status follows the last
// job, aborted or completed.
TEST_F(TerminalProgram, AStrangerAtTheConsole) {
  WriteFile(root + "/a/QV_START.ZKV",
            qvtest::ChunkFileBytes(qvtest::WholeSetChunk("C:\\DATA\\SURVEY.DAT", "hello")));
  WriteFile(root + "/d/SURVEY.DAT", "old");
  PtyProgram p;
  ASSERT_TRUE(
      p.Start(QUORVANE_PROGRAM, {}, Env("A=removable:" + root + "/a;D=fixed:" + root + "/d")));
  ASSERT_TRUE(p.Expect("Quorvane for 3.1 and 95\r\n  1 Exit")) << p.Output();
  ASSERT_TRUE(p.Expect("Drop your QUORVANES on me.\x1b[K\r\n")) << p.Output();
  std::string started = p.Output();
  const std::string status = "Drop your QUORVANES on me.";
  EXPECT_EQ(started.find(status), started.rfind(status)) << started;  // once

  auto restore = [&p](const char* warningAnswer) {
    p.Send("A:\\QV_START.ZKV");
    ASSERT_TRUE(p.Expect("Destination Drive Selection")) << p.Since();
    ASSERT_TRUE(p.Expect("Choose"));
    std::string drive = Numbered(p.Output(), "(a[0-9]+)[ *]D:");
    ASSERT_FALSE(drive.empty()) << p.Output();
    p.Send(drive);
    ASSERT_TRUE(p.Expect("D:\\*.*"));
    ASSERT_TRUE(p.Expect("Enter for OK: "));
    p.Send("");
    ASSERT_TRUE(p.Expect("Warning File Exists")) << p.Since();
    ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
    p.Send("maybe");
    ASSERT_TRUE(p.Expect("  (Enter, o or y is OK; c or n is Cancel)\r\nOK or Cancel? [OK] "))
        << p.Since();
    p.Send(warningAnswer);
  };
  restore("n");
  ASSERT_TRUE(p.Expect("Aborted..")) << p.Since();
  EXPECT_EQ(ReadFile(root + "/d/SURVEY.DAT"), "old");
  restore("y");
  ASSERT_TRUE(p.Expect("Quorvane Restore Complete..\r\nOK or Cancel? [OK] ")) << p.Since();
  p.Send("yes");
  ASSERT_TRUE(p.Expect("Complete..")) << p.Since();
  p.SendEof();
  EXPECT_EQ(p.Wait(), 0) << p.Output();  // the last job completed
  EXPECT_EQ(ReadFile(root + "/d/SURVEY.DAT"), "hello");

  const std::string& out = p.Output();
  EXPECT_EQ(out.find("me.A:"), std::string::npos) << out;  // nothing typed on the status line
  const std::string brackets = "(a button in brackets cannot be pressed yet)";
  EXPECT_NE(out.find("(OK)"), std::string::npos) << out;
  EXPECT_NE(out.find(brackets), std::string::npos) << out;
  EXPECT_EQ(out.find(brackets), out.rfind(brackets)) << out;
}

// End of input, Ctrl-C and a terminal that goes away during a copy are
// Exit: the copy is asked to stop, stops at its next block, and the program
// ends.
struct ExitCase {
  const char* name;
  enum { EndOfInput, Interrupt, Hangup } input;
};

class TerminalExit : public TerminalProgram, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(TerminalExit, DuringACopyStopsItAndEnds) {
  fs::create_directories(root + "/a");
  constexpr std::uint64_t kSource = 64ull << 20;
  WriteFile(root + "/src/SURVEY.DAT", qvtest::SeededBytes(kSource, 5));
  PtyProgram p;
  ASSERT_TRUE(p.Start(QUORVANE_PROGRAM, {root + "/src/SURVEY.DAT"},
                      Env("A=removable:" + root + "/a@" + std::to_string(4 * kSource) +
                          ";E=fixed:" + root + "/src")));
  ASSERT_TRUE(p.Expect("Choose"));
  p.Send("a1");
  ASSERT_TRUE(p.Expect("Enter for OK: "));
  p.Send("");
  ASSERT_TRUE(p.Expect("OK or Cancel? [OK] "));
  p.Send("");
  ASSERT_TRUE(p.Expect("Disk: 00001 File: 001 of 001 (")) << p.Since();
  switch (GetParam().input) {
    case ExitCase::EndOfInput:
      p.SendEof();
      break;
    case ExitCase::Interrupt:
      p.SendInterrupt();
      break;
    case ExitCase::Hangup:
      p.CloseTerminal();
      break;
  }
  if (GetParam().input != ExitCase::Hangup) {
    ASSERT_TRUE(p.Expect("Closing Down.. Please Wait.")) << p.Since();
  }
  EXPECT_EQ(p.Wait(), 1) << p.Output();  // the copy was stopped
  EXPECT_EQ(p.Output().find("Copy Complete"), std::string::npos);
  EXPECT_LT(fs::file_size(root + "/a/QV_START.ZKV"), kSource);
}

INSTANTIATE_TEST_SUITE_P(Input, TerminalExit,
                         ::testing::Values(ExitCase{"EndOfInput", ExitCase::EndOfInput},
                                           ExitCase{"CtrlC", ExitCase::Interrupt},
                                           ExitCase{"Hangup", ExitCase::Hangup}),
                         [](const auto& info) { return std::string(info.param.name); });

// One instance at a time, whichever host each start has: the second start
// shows "A Quorvane is already running" and ends; the first runs on.
struct InstanceCase {
  const char* name;
  bool firstOnDesktop;
  bool secondOnDesktop;
};

class SingleInstanceAcrossHosts : public TerminalProgram,
                                  public ::testing::WithParamInterface<InstanceCase> {};

TEST_P(SingleInstanceAcrossHosts, SecondStartShowsTheBoxAndEnds) {
  const InstanceCase& c = GetParam();
  fs::create_directories(root + "/a");
  PtyProgram first;
  ASSERT_TRUE(first.Start(QUORVANE_PROGRAM, {}, HostEnv(c.firstOnDesktop)));
  ASSERT_TRUE(first.Expect(c.firstOnDesktop ? "window \"Quorvane for 3.1 and 95\""
                                            : "Drop your QUORVANES on me."))
      << first.Output();

  PtyProgram second;
  ASSERT_TRUE(second.Start(QUORVANE_PROGRAM, {}, HostEnv(c.secondOnDesktop)));
  if (c.secondOnDesktop) {
    ASSERT_TRUE(second.Expect("box warning \"quorvane\": A Quorvane is already running"))
        << second.Output();
  } else {
    ASSERT_TRUE(second.Expect("quorvane\r\nA Quorvane is already running\r\nOK? [OK] "))
        << second.Output();
    second.Send("");
  }
  EXPECT_EQ(second.Wait(), 0) << second.Output();
  EXPECT_EQ(second.Output().find("Quorvane for 3.1 and 95"), std::string::npos) << second.Output();

  // The first is still there, and ends as Exit ends it.
  if (c.firstOnDesktop) return;  // killed with its pseudo-terminal
  first.SendEof();
  EXPECT_EQ(first.Wait(), 0) << first.Output();
}

INSTANTIATE_TEST_SUITE_P(Hosts, SingleInstanceAcrossHosts,
                         ::testing::Values(InstanceCase{"TerminalThenTerminal", false, false},
                                           InstanceCase{"TerminalThenDesktop", false, true},
                                           InstanceCase{"DesktopThenTerminal", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A lock file left by an instance that was killed, whose process id a live
// process of no concern to the program has since: a program of the same
// name, or another user's. The lock is the flock its holder held, so the
// next start runs; a second start beside that one is still refused.
struct LeftLockCase {
  const char* name;
  bool onDesktop;
  bool othersProcess;
};

void PrintTo(const LeftLockCase& c, std::ostream* os) { *os << c.name; }

class LockLeftBehind : public TerminalProgram, public ::testing::WithParamInterface<LeftLockCase> {
 protected:
  void TearDown() override {
    if (holder > 0) {
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
    }
    if (!holderFolder.empty()) fs::remove_all(holderFolder);
    TerminalProgram::TearDown();
  }
  pid_t holder = -1;
  std::string holderFolder;
};

TEST_P(LockLeftBehind, WhosePidLivesOnDoesNotKeepTheNextStartOut) {
  const LeftLockCase& c = GetParam();
  if (c.othersProcess && ::geteuid() != 0) GTEST_SKIP() << "only root can start another's process";
  fs::create_directories(root + "/a");
  // The live process: a program called quorvane, as the lock names it.
  std::string folder = (fs::temp_directory_path() / "quorvane-holder.XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  holderFolder = folder;
  ::chmod(folder.c_str(), 0755);
  const std::string sleeper = folder + "/quorvane";
  WriteFile(sleeper, ReadFile("/bin/sleep"));
  ::chmod(sleeper.c_str(), 0755);
  holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    if (c.othersProcess && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
    ::execl(sleeper.c_str(), sleeper.c_str(), "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Wait until it runs as that program, not as the test's fork.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::error_code ec;
  while (fs::read_symlink("/proc/" + std::to_string(holder) + "/exe", ec).filename() !=
             "quorvane" &&
         std::chrono::steady_clock::now() < deadline)
    ::usleep(1000);
  char host[256] = "";
  ::gethostname(host, sizeof host - 1);
  WriteFile(root + "/run/quorvane.lock",
            std::to_string(holder) + "\nquorvane\n" + std::string(host) + "\n");
  ASSERT_EQ(::kill(holder, 0), 0);

  PtyProgram first;
  ASSERT_TRUE(first.Start(QUORVANE_PROGRAM, {}, HostEnv(c.onDesktop)));
  ASSERT_TRUE(first.Expect(c.onDesktop ? "window \"Quorvane for 3.1 and 95\""
                                       : "Drop your QUORVANES on me."))
      << first.Output();
  EXPECT_EQ(first.Output().find("already running"), std::string::npos) << first.Output();

  PtyProgram second;
  ASSERT_TRUE(second.Start(QUORVANE_PROGRAM, {}, HostEnv(c.onDesktop)));
  ASSERT_TRUE(second.Expect("A Quorvane is already running")) << second.Output();
  if (!c.onDesktop) second.Send("");
  EXPECT_EQ(second.Wait(), 0) << second.Output();
  if (c.onDesktop) return;  // killed with its pseudo-terminal
  first.SendEof();
  EXPECT_EQ(first.Wait(), 0) << first.Output();
}

INSTANTIATE_TEST_SUITE_P(Holders, LockLeftBehind,
                         ::testing::Values(LeftLockCase{"TerminalProgramOfTheSameName", false,
                                                        false},
                                           LeftLockCase{"DesktopProgramOfTheSameName", true, false},
                                           LeftLockCase{"TerminalAnotherUsersProcess", false, true},
                                           LeftLockCase{"DesktopAnotherUsersProcess", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A display that is named but gone (a session ended, a forwarded display
// whose connection closed, a compositor that died), one whose server takes
// the connection and then fails the client, or one Qt has no plugin for, is
// as no display: the terminal's form, or without a terminal the message and
// exit code 1, never Qt's abort.
struct GoneDisplayCase {
  const char* name;
  // {x}: an X display number nothing answers on; {refusing}, {closing}: X
  // servers that refuse the setup or close at once; {root}/run/wayland-5 a
  // compositor that answers.
  std::vector<std::string> settings;
  const char* said = "the display could not be reached (";
  bool needsNoWaylandPlugin = false;
};

void PrintTo(const GoneDisplayCase& c, std::ostream* os) { *os << c.name; }

class GoneDisplay : public TerminalProgram, public ::testing::WithParamInterface<GoneDisplayCase> {
 protected:
  void SetUp() override {
    TerminalProgram::SetUp();
    x = qvtest::UnusedXDisplay();
    ASSERT_GT(x, 0);
    // A compositor's socket left behind when it died.
    ASSERT_TRUE(deadCompositor.ListenLocal(root + "/run/wayland-9", false));
    deadCompositor.Die();
    ASSERT_TRUE(
        compositor.ListenLocal(root + "/run/wayland-5", false, qvtest::Reply::WaylandCompositor));
    // Numbers apart from those other tests take; one taken meanwhile by a
    // test running beside this one is passed over.
    auto listen = [](qvtest::FakeServer& server, int from, qvtest::Reply reply) {
      for (int number = qvtest::UnusedXDisplay(from); number > 0;
           number = qvtest::UnusedXDisplay(number + 1))
        if (server.ListenLocal(qvtest::XSocketPath(number), true, reply)) return number;
      return -1;
    };
    refusing = listen(refusingX, 6100, qvtest::Reply::XRefuse);
    ASSERT_GT(refusing, 0);
    closing = listen(closingX, refusing + 1, qvtest::Reply::Close);
    ASSERT_GT(closing, 0);
    const QString platforms =
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    if (GetParam().needsNoWaylandPlugin &&
        !QDir(platforms).entryList({QStringLiteral("libqwayland*")}).isEmpty()) {
      // The program runs where Qt's platform plugins are all but Wayland's:
      // a copy of them laid over the folder, in a mount namespace of its own.
      if (::geteuid() != 0 || std::system("command -v unshare >/dev/null") != 0)
        GTEST_SKIP() << "Qt's Wayland plugin is installed here, and only root can hide it";
      const std::string copy = root + "/platforms";
      fs::create_directories(copy);
      for (const QString& name : QDir(platforms).entryList({QStringLiteral("*.so")}, QDir::Files))
        if (!name.startsWith(QStringLiteral("libqwayland")))
          fs::copy_file((platforms + "/" + name).toStdString(), copy + "/" + name.toStdString());
      hidingScript = "mount --bind '" + copy + "' '" + platforms.toStdString() + "' && exec \"$0\"";
    }
  }

  // The program's command: the program, or where Wayland's plugin must be
  // hidden, the program started in a mount namespace that hides it.
  std::string Command() const {
    if (hidingScript.empty()) return QUORVANE_PROGRAM;
    return "unshare -m /bin/sh -c '" + std::regex_replace(hidingScript, std::regex("'"), "'\\''") +
           "' " + QUORVANE_PROGRAM;
  }
  bool Start(PtyProgram& p, const std::vector<std::string>& env) const {
    if (hidingScript.empty()) return p.Start(QUORVANE_PROGRAM, {}, env);
    return p.Start("/usr/bin/unshare", {"-m", "/bin/sh", "-c", hidingScript, QUORVANE_PROGRAM},
                   env);
  }

  std::vector<std::string> Settings() const {
    std::vector<std::string> settings;
    for (std::string setting : GetParam().settings) {
      for (std::size_t at; (at = setting.find("{x}")) != std::string::npos;)
        setting.replace(at, 3, std::to_string(x));
      for (std::size_t at; (at = setting.find("{root}")) != std::string::npos;)
        setting.replace(at, 6, root);
      for (std::size_t at; (at = setting.find("{refusing}")) != std::string::npos;)
        setting.replace(at, 10, std::to_string(refusing));
      for (std::size_t at; (at = setting.find("{closing}")) != std::string::npos;)
        setting.replace(at, 9, std::to_string(closing));
      settings.push_back(setting);
    }
    return settings;
  }

  int x = -1, refusing = -1, closing = -1;
  qvtest::FakeServer deadCompositor, compositor, refusingX, closingX;
  std::string hidingScript;
};

TEST_P(GoneDisplay, AtATerminalTheFormShows) {
  std::vector<std::string> env = Env("A=removable:" + root + "/a");
  for (const std::string& setting : Settings()) env.push_back(setting);
  fs::create_directories(root + "/a");
  PtyProgram p;
  ASSERT_TRUE(Start(p, env));
  ASSERT_TRUE(p.Expect(GetParam().said)) << p.Output();
  ASSERT_TRUE(p.Expect("); working in the terminal")) << p.Output();
  ASSERT_TRUE(p.Expect("Quorvane for 3.1 and 95\r\n  1 Exit")) << p.Output();
  ASSERT_TRUE(p.Expect("Drop your QUORVANES on me.")) << p.Output();
  p.SendEof();
  EXPECT_EQ(p.Wait(), 0) << p.Output();
}

TEST_P(GoneDisplay, WithoutATerminalSaysItCouldNotBeReached) {
  std::string command = "env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR='" + root + "/run'";
  for (const std::string& setting : Settings()) command += " '" + setting + "'";
  command += " " + Command() + " </dev/null 2>&1";
  int status = -1;
  const std::string output = RunCaptured(command, &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << output;
  EXPECT_NE(output.find("needs a display with Qt 6 for its window, or a terminal"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find(GetParam().said), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Displays, GoneDisplay,
    ::testing::Values(GoneDisplayCase{"LocalX", {"DISPLAY=:{x}"}},
                      GoneDisplayCase{"ForwardedX", {"DISPLAY=localhost:{x}.0"}},
                      GoneDisplayCase{"Wayland", {"WAYLAND_DISPLAY=wayland-9"}},
                      GoneDisplayCase{"WaylandAndX",
                                      {"WAYLAND_DISPLAY={root}/run/wayland-9", "DISPLAY=:{x}.0"}},
                      GoneDisplayCase{"XRefusingTheSetup", {"DISPLAY=:{refusing}"}},
                      GoneDisplayCase{"XClosingAtOnce", {"DISPLAY=:{closing}.0"}},
                      GoneDisplayCase{"WaylandWithoutItsPlugin",
                                      {"WAYLAND_DISPLAY=wayland-5"},
                                      "Qt 6 has no platform plugin that loads for wayland (",
                                      true},
                      GoneDisplayCase{"PlatformWithoutAPlugin",
                                      {"QT_QPA_PLATFORM=nosuch"},
                                      "Qt 6 has no platform plugin that loads for nosuch ("}),
    [](const auto& info) { return std::string(info.param.name); });

// A DISPLAY naming a host whose name server never answers costs the start
// its second of patience, not the resolver's ten: the program, its name
// server one that takes questions and never answers (in a mount namespace
// of its own), ends with the message well before a deadline that kills it.
TEST_F(TerminalProgram, ADisplayHostNoNameServerAnswersForDoesNotHoldTheStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give the program a name server of its own";
  if (std::system("command -v unshare >/dev/null && command -v timeout >/dev/null") != 0)
    GTEST_SKIP() << "no unshare or timeout";
  struct Socket {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ~Socket() { ::close(fd); }
  } silent;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  ASSERT_EQ(::inet_pton(AF_INET, "127.0.0.77", &address.sin_addr), 1);
  if (::bind(silent.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    GTEST_SKIP() << "127.0.0.77:53 cannot be had: " << std::strerror(errno);
  WriteFile(root + "/resolv.conf", "nameserver 127.0.0.77\noptions timeout:5 attempts:2\n");
  const std::string command =
      "timeout -s KILL 4 unshare -m sh -c \"mount --bind '" + root +
      "/resolv.conf' /etc/resolv.conf && exec env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR='" + root +
      "/run' DISPLAY=display.quorvane.test:0 " + QUORVANE_PROGRAM + " </dev/null\" 2>&1";
  int status = -1;
  const std::string output = RunCaptured(command, &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << output;
  EXPECT_NE(output.find("the display could not be reached (DISPLAY=display.quorvane.test:0)"),
            std::string::npos)
      << output;
}

// --help and --version print and end with 0 before any display or terminal
// is looked for: here with neither, and with a display that is gone.
TEST(Program, HelpAndVersionNeedNoDisplayOrTerminal) {
  struct Case {
    const char* arguments;
    const char* display;  // DISPLAY, or ""
    const char* printed;  // the start of what is printed
  };
  const std::string version = std::string("quorvane ") + QUORVANE_VERSION + "\n";
  const std::string usage = "Usage: quorvane [OPTION]... [FILE]...\n";
  const Case cases[] = {
      {"--help", "", usage.c_str()},
      {"--version", "", version.c_str()},
      {"/data/SURVEY.DAT --help", "", usage.c_str()},
      {"--version --help", "", version.c_str()},
      {"--help", "DISPLAY=:4999", usage.c_str()},
      {"-h", "", usage.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string command = std::string("env -i PATH=/usr/bin:/bin ") + c.display + " " +
                                QUORVANE_PROGRAM + " " + c.arguments + " </dev/null 2>&1";
    int status = -1;
    const std::string output = RunCaptured(command, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << output;
    EXPECT_EQ(output.rfind(c.printed, 0), 0u) << output;
    EXPECT_EQ(output.find("needs a display"), std::string::npos) << output;
  }
}

// "--" ends the options: `quorvane -- --help`, in the folder that holds a
// file of that name, splits that file.
TEST_F(TerminalProgram, AfterTwoDashesAnOptionIsAFileName) {
  fs::create_directories(root + "/a");
  const std::string data = qvtest::SeededBytes(5000, 8);
  WriteFile(root + "/src/--help", data);
  PtyProgram p;
  const fs::path before = fs::current_path();
  fs::current_path(root + "/src");
  const bool started = p.Start(QUORVANE_PROGRAM, {"--", "--help"},
                               Env("A=removable:" + root + "/a;E=fixed:" + root + "/src"));
  fs::current_path(before);
  ASSERT_TRUE(started);
  ASSERT_TRUE(p.Expect("Destination Drive Selection")) << p.Output();
  SplitOntoOneDiskInA(p);
  if (HasFatalFailure()) return;
  EXPECT_EQ(p.Output().find("Usage:"), std::string::npos) << p.Output();
  const std::string start = ReadFile(root + "/a/QV_START.ZKV");
  ASSERT_EQ(start.size(), 308 + data.size());
  EXPECT_TRUE(start.compare(308, std::string::npos, data) == 0);
}

// A path typed at the terminal names the file the user means: one relative
// to the folder the program was started in (not "/", where the program's
// working folder has moved), in the home with "~/", in quotes or as a file:
// URI as a file manager pastes it. A file under "/" of the same relative
// name is never taken.
struct TypedCase {
  const char* name;
  const char* typed;  // {rel}: the relative name; {start}: the starting folder
  const char* meant;  // the file meant, below the test's folder
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class TypedPath : public TerminalProgram, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedPath, NamesTheUsersFile) {
  const TypedCase& c = GetParam();
  // Started in <root>/start; the relative name <root without its "/">/notes.dat
  // also names a file from "/": <root>/notes.dat.
  const std::string start = root + "/start";
  const std::string rel = fs::path(root).relative_path().string() + "/notes.dat";
  WriteFile(start + "/" + rel, qvtest::SeededBytes(3000, 1));
  WriteFile(root + "/notes.dat", qvtest::SeededBytes(3000, 2));  // the decoy, at "/" + rel
  WriteFile(root + "/docs/survey.dat", qvtest::SeededBytes(3000, 3));
  WriteFile(start + "/my notes's.dat", qvtest::SeededBytes(3000, 4));
  fs::create_directories(root + "/a");
  auto fill = [&](std::string text) {
    for (std::size_t at; (at = text.find("{rel}")) != std::string::npos;) text.replace(at, 5, rel);
    for (std::size_t at; (at = text.find("{start}")) != std::string::npos;)
      text.replace(at, 7, start);
    return text;
  };
  const std::string meant = ReadFile(fill(c.meant));
  ASSERT_NE(meant, "<missing>") << fill(c.meant);

  PtyProgram p;
  const fs::path before = fs::current_path();
  fs::current_path(start);
  const bool started = p.Start(QUORVANE_PROGRAM, {}, Env("A=removable:" + root + "/a"));
  fs::current_path(before);
  ASSERT_TRUE(started);
  ASSERT_TRUE(p.Expect("Drop your QUORVANES on me.")) << p.Output();
  p.Send(fill(c.typed));
  ASSERT_TRUE(p.Expect("Destination Drive Selection")) << p.Since();
  SplitOntoOneDiskInA(p);
  if (HasFatalFailure()) return;
  const std::string chunk = ReadFile(root + "/a/QV_START.ZKV");
  ASSERT_EQ(chunk.size(), 308 + meant.size());
  EXPECT_TRUE(chunk.compare(308, std::string::npos, meant) == 0) << "not the file meant was split";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TypedPath,
    ::testing::Values(
        TypedCase{"Relative", "{rel}", "{start}/{rel}"},
        TypedCase{"RelativeWithDot", "./{rel}", "{start}/{rel}"},
        TypedCase{"InTheHome", "~/docs/survey.dat", "{start}/../docs/survey.dat"},
        TypedCase{"SingleQuoted", "'{start}/my notes'\\''s.dat'", "{start}/my notes's.dat"},
        TypedCase{"DoubleQuotedRelative", "\"{rel}\"", "{start}/{rel}"},
        TypedCase{"FileUri", "file://{start}/my%20notes%27s.dat", "{start}/my notes's.dat"},
        TypedCase{"FileUriOfLocalhost", "file://localhost{start}/my%20notes's.dat",
                  "{start}/my notes's.dat"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be used, named on the command line or typed at the
// terminal: the box as ever, and one line on standard error that names the
// file and says why.
enum class Unusable { Missing, Folder, Unreadable };

class UnusablePathTest : public TerminalProgram {
 protected:
  void Check(bool typed, Unusable what) {
    SCOPED_TRACE(typed ? "typed" : "on the command line");
    const std::string folder = root + (typed ? "/typed" : "/named");
    fs::create_directories(folder + "/FOLDER");
    std::string name, why;
    switch (what) {
      case Unusable::Missing:
        name = "MISSING.DAT";
        why = "No such file or directory";
        break;
      case Unusable::Folder:
        name = "FOLDER";
        why = "Is a directory";
        break;
      case Unusable::Unreadable:
        name = "LOCKED.DAT";
        why = "Permission denied";
        WriteFile(folder + "/" + name, "locked");
        ASSERT_EQ(::chmod((folder + "/" + name).c_str(), 0), 0);
        break;
    }
    const std::string errors = folder + "/errors";
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>'" + errors + "'",
                                     QUORVANE_PROGRAM};
    if (!typed) args.push_back(name);  // relative to the folder started in
    PtyProgram p;
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    const bool started = p.Start("/bin/sh", args, Env("A=removable:" + root + "/a"));
    fs::current_path(before);
    ASSERT_TRUE(started);
    if (typed) {
      ASSERT_TRUE(p.Expect("Drop your QUORVANES on me.")) << p.Output();
      p.Send(name);
    }
    ASSERT_TRUE(p.Expect("File access denied... Possible Reasons:")) << p.Output();
    ASSERT_TRUE(p.Expect("OK? [OK] ")) << p.Since();
    p.Send("");
    p.SendEof();
    EXPECT_EQ(p.Wait(), 1) << p.Output();  // the drop failed
    EXPECT_EQ(ReadFile(errors), "quorvane: " + folder + "/" + name + ": " + why + "\n");
  }
};

struct UnusableCase {
  const char* name;
  bool typed;
  Unusable what;
};

void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }

class UnusablePath : public UnusablePathTest, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusablePath, IsToldOnStandardErrorBesideTheBox) {
  Check(GetParam().typed, GetParam().what);
}

INSTANTIATE_TEST_SUITE_P(
    Named, UnusablePath,
    ::testing::Values(UnusableCase{"MissingOnTheCommandLine", false, Unusable::Missing},
                      UnusableCase{"FolderOnTheCommandLine", false, Unusable::Folder},
                      UnusableCase{"MissingTyped", true, Unusable::Missing},
                      UnusableCase{"FolderTyped", true, Unusable::Folder}),
    [](const auto& info) { return std::string(info.param.name); });

// Root may read every file: the unreadable file's case runs as a user.
TEST_F(UnusablePathTest, UnreadableFileIsToldAsUser) {
  if (qvtest::RunningAsRoot()) return qvtest::RerunAsUser();
  if (::access(QUORVANE_PROGRAM, X_OK) != 0) GTEST_SKIP() << "this user cannot run the program";
  Check(false, Unusable::Unreadable);
  Check(true, Unusable::Unreadable);
}

// An option the program does not know ends it with the GNU message on
// standard error and exit code 2, before any display or terminal is looked
// for; the toolkit's options are known.
TEST(Program, UnknownOptionsEndItWithExitCodeTwo) {
  struct Case {
    const char* arguments;
    const char* said;
  };
  const Case cases[] = {
      {"--bogus", "quorvane: unrecognized option '--bogus'\n"},
      {"/data/SURVEY.DAT --bogus", "quorvane: unrecognized option '--bogus'\n"},
      {"--help=me", "quorvane: unrecognized option '--help=me'\n"},
      {"-x", "quorvane: invalid option -- 'x'\n"},
      {"-bogus", "quorvane: invalid option -- 'b'\n"},
      {"-style=fusion -platform offscreen --bogus", "quorvane: unrecognized option '--bogus'\n"},
  };
  char folder[] = "/tmp/quorvane-options.XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string errors = std::string(folder) + "/errors";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    for (const char* display : {"", "DISPLAY=:4999"}) {
      const std::string command = std::string("env -i PATH=/usr/bin:/bin ") + display + " " +
                                  QUORVANE_PROGRAM + " " + c.arguments + " </dev/null 2>" + errors;
      int status = -1;
      const std::string output = RunCaptured(command, &status);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << "\n" << output;
      EXPECT_EQ(output, "");
      EXPECT_EQ(ReadFile(errors),
                std::string(c.said) + "Try 'quorvane --help' for more information.\n");
    }
  }
  std::filesystem::remove_all(folder);
}

// The libraries the loader needs for the program, as ldd lists them.
std::vector<std::string> NeededLibraries(const std::string& program, std::string* listing) {
  std::vector<std::string> libraries;
  FILE* ldd = ::popen(("ldd " + program).c_str(), "r");
  if (!ldd) return libraries;
  char line[1024];
  while (std::fgets(line, sizeof line, ldd)) {
    *listing += line;
    std::smatch m;
    std::string text = line;
    if (std::regex_search(text, m, std::regex("(/[^ ]+) \\(0x"))) libraries.push_back(m[1]);
  }
  ::pclose(ldd);
  return libraries;
}

TEST(Program, LoaderNeedsNoQtLibrary) {
  std::string listing;
  std::vector<std::string> libraries = NeededLibraries(QUORVANE_PROGRAM, &listing);
  ASSERT_FALSE(libraries.empty()) << listing;
  EXPECT_EQ(listing.find("Qt"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("not found"), std::string::npos) << listing;
}

TEST(Program, WithoutTerminalOrDisplaySaysWhatItNeeds) {
  std::string command =
      std::string("env -i PATH=/usr/bin:/bin ") + QUORVANE_PROGRAM + " </dev/null 2>&1";
  int status = -1;
  const std::string output = RunCaptured(command, &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  EXPECT_NE(output.find("needs a display with Qt 6"), std::string::npos) << output;
  EXPECT_NE(output.find("or a terminal"), std::string::npos) << output;
}

// As root: a machine that holds the program copy from disk 1, the libraries
// the loader lists for it (none of Qt) and /proc, and nothing else. The copy
// restores a three-disk set there through its terminal form.
TEST_F(TerminalProgram, RestoresInAChrootWithoutQt) {
  if (::geteuid() != 0) GTEST_SKIP() << "a chroot needs root";
  const std::string data = qvtest::SeededBytes(4100000, 12);
  MakeThreeDiskSet(data);
  const std::string jail = root + "/jail";
  fs::create_directories(jail + "/proc");
  fs::create_directories(jail + "/tmp");
  fs::create_directories(jail + "/floppy");
  fs::create_directories(jail + "/home/DEST");
  WriteFile(jail + "/Quorvane.EXE", ReadFile(QUORVANE_PROGRAM));
  ::chmod((jail + "/Quorvane.EXE").c_str(), 0755);
  std::string listing;
  for (const std::string& library : NeededLibraries(QUORVANE_PROGRAM, &listing)) {
    ASSERT_EQ(library.find("Qt"), std::string::npos) << listing;
    fs::create_directories(jail + fs::path(library).parent_path().string());
    fs::copy_file(fs::canonical(library), jail + library);
  }
  PutDisk(root + "/set/disk1", jail + "/floppy");
  if (::mount("proc", (jail + "/proc").c_str(), "proc", 0, nullptr) != 0)
    GTEST_SKIP() << "this process may not mount /proc";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{jail + "/proc"};

  PtyProgram p;
  ASSERT_TRUE(p.Start("/Quorvane.EXE", {"/floppy/QV_START.ZKV"},
                      {"TERM=xterm", "QUORVANE_DRIVES=A=removable:/floppy;D=fixed:/home"}, jail));
  RestoreThroughTheForm(p, jail + "/floppy");
  EXPECT_EQ(p.Wait(), 0) << p.Output();
  EXPECT_TRUE(ReadFile(jail + "/home/DEST/SURVEY.DAT") == data) << "the restored file differs";
}

}  // namespace
