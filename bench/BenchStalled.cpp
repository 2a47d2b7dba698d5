// The answers of the program at a terminal with A: a stalled mount.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/Bench.h"
#include "program/PtyProgram.h"

namespace bench {

// How long the program at a terminal takes to answer with A: a drive whose
// mount does not answer: an NTFS image on a loop device through ntfs-3g,
// its daemon stopped, under /media in a mount namespace of this process's
// own; beside the same steps with A: empty. Milliseconds: start to the main
// form, a drop to the destination form, the choice of A: in it (the first
// look at the drive: the stalled root's deadline), Enter to the prompt for
// disk 1, and the first and second OK to "Please CHECK Disk 1".
int StalledAnswers(int rounds) {
  if (::geteuid() != 0) Die("--stalled needs root (loop devices, a mount namespace)");
  if (std::system("command -v mkntfs >/dev/null && test -x /usr/bin/ntfs-3g") != 0)
    Die("--stalled needs mkntfs and ntfs-3g (scripts/deps --test)");
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr))
    Die("no mount namespace of its own", std::strerror(errno));
  if (::mount("quorvane-bench", "/media", "tmpfs", 0, "mode=0755") != 0)
    Die("no tmpfs over /media", std::strerror(errno));
  const std::string base = "/var/tmp/quorvane-bench-stalled." + std::to_string(::getpid());
  const std::string point = "/media/quorvane/NT", image = base + "/nt.img";
  MakeFolder(base);
  MakeFolder(base + "/run");
  MakeFolder("/media/quorvane");
  MakeFolder(point);
  WriteRandomFile(base + "/SURVEY.DAT", 100000, 3);
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TERM=xterm", "HOME=" + base,
                                        "XDG_RUNTIME_DIR=" + base + "/run",
                                        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + base + "/no-bus"};
  auto measure = [&](const char* what) {
    std::vector<std::vector<double>> steps(6);
    for (int round = 0; round < rounds; ++round) {
      PtyProgram p;
      double t = Now();
      auto step = [&](int i, bool seen) {
        if (!seen) Die("the program did not answer", p.Output());
        const double now = Now();
        steps[static_cast<std::size_t>(i)].push_back((now - t) * 1000);
        t = now;
      };
      if (!p.Start(QUORVANE_PROGRAM, {}, env)) Die("could not start the program");
      step(0, p.Expect("Drop your QUORVANES on me."));
      p.Send(base + "/SURVEY.DAT");
      step(1, p.Expect("Destination Drive Selection") && p.Expect("Choose"));
      const std::string a = Numbered(p.Output(), "(a[0-9]+)[ *]A:");
      p.Send(a);
      step(2, p.Expect("Enter for OK: "));
      p.Send("");
      step(3, p.Expect("Please Insert Empty Disk 1") && p.Expect("? [OK] "));
      p.Send("");
      step(4, p.Expect("Please CHECK Disk 1") && p.Expect("? [OK] "));
      p.Send("");
      step(5, p.Expect("Please CHECK Disk 1") && p.Expect("? [OK] "));
      p.Send("c");
      p.SendEof();
      p.Wait();
    }
    std::printf(
        "  %-27s start %5.1f  drop %5.1f  A: %7.1f  disk 1 %5.1f  OK %5.1f  OK again %5.1f\n", what,
        Median(steps[0]), Median(steps[1]), Median(steps[2]), Median(steps[3]), Median(steps[4]),
        Median(steps[5]));
    std::fflush(stdout);
  };
  std::printf("Answers at a terminal with A: stalled, ms (median of %d rounds):\n", rounds);
  measure("A: empty");

  std::string device;
  {
    FILE* run = ::popen(("truncate -s 16M " + image + " && mkntfs -F -q -f " + image +
                         " >/dev/null && losetup -f --show " + image)
                            .c_str(),
                        "r");
    char line[256] = "";
    if (run && std::fgets(line, sizeof line, run)) device = line;
    if (run) ::pclose(run);
    while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
  }
  if (device.empty()) Die("no loop device for the NTFS image");
  const pid_t daemon = ::fork();
  if (daemon == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl("/usr/bin/ntfs-3g", "ntfs-3g", "-o", "no_detach", device.c_str(), point.c_str(),
            nullptr);
    ::_exit(127);
  }
  const double deadline = Now() + 30;
  while (!MountedAt(point) && Now() < deadline) ::usleep(20 * 1000);
  const bool mounted = MountedAt(point);
  if (mounted) {
    ::kill(daemon, SIGSTOP);
    measure("A: a stopped ntfs-3g mount");
    ::kill(daemon, SIGCONT);
  }
  ::umount2(point.c_str(), MNT_DETACH);
  ::waitpid(daemon, nullptr, 0);
  std::system(("losetup -d " + device).c_str());
  RemoveTree(base);
  if (!mounted) Die("ntfs-3g did not mount the image");
  return 0;
}

}  // namespace bench
