// The copy benchmark: the split and restore engines against a plain loop of
// 4096-byte read/write calls, against split -b / cat and, where 7z is
// installed, against 7-Zip's store volumes and their extraction, on one
// temporary folder in one run; the Qt pump's cost per empty poll; the peak
// memory of a small and a large split.
//
//   quorvane_bench [--quick] [--repeat N] [--mib M] [--folder DIR]
//     (--quick: tmpfs and ext4 only, without the FAT rounds through FUSE)
//   quorvane_bench --profile split|plain-split|restore|plain-restore [ROUNDS]
//     (one part alone on floppies, for perf or callgrind)
//   quorvane_bench --calls
//     (the system calls per chunk alone)
//   quorvane_bench --inuse [PROCESSES [DESCRIPTORS [ROUNDS]]]
//     (as root: a 20-file drop's classification, as user nobody, of files it
//     may write but not lease, while PROCESSES of its own hold DESCRIPTORS
//     each; 2000 x 250 unless told)
//
// The engines run under the scripted host (every box answered at once, the
// medium changed at each disk prompt), the cheapest host that still pumps
// after every block. Figures are the best of N rounds; ratios are the median
// of the per-round ratios, so that a noisy machine shows in both numbers. The
// order of the measurements turns round from one round to the next.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/MainDialog.h"
#include "dialogs/DestinationDialog.h"
#include "format/ChunkHeader.h"
#include "intake/CopyJob.h"
#include "platform/disk/Drives.h"
#include "platform/disk/Module.h"
#include "platform/qt/QtHost.h"
#include "restore/RestoreFromDisks.h"
#include "services/CopyServices.h"
#include "split/CopyToDisks.h"
#include "support/DestinationAnswer.h"
#include "support/ScriptedHost.h"
#include "support/TestDrives.h"

extern char** environ;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kFloppy = 1457664;
constexpr std::uint64_t kProgramBytes = 32 * 1024;  // stand-in for the program copied onto disk 1
constexpr char kSourceName[] = "SOURCE.DAT";
constexpr char kTmpfsMagicText[] = "tmpfs";

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void Die(const char* what, const std::string& detail = std::string()) {
  std::fprintf(stderr, "quorvane_bench: %s%s%s\n", what, detail.empty() ? "" : ": ",
               detail.c_str());
  std::exit(1);
}

// ---- what the run mounted ------------------------------------------------------

// Each filesystem the run mounted, the image behind it and the daemon that
// serves it, undone when the run ends: at its end, on a Die and on a signal
// that stops it, so that no mount and no image outlives the run. Fixed
// buffers, so that the signal handler can undo them.
struct Mounted {
  bool used;
  bool holdsBase;  // the tmpfs that the run's folder lies in: undone last
  char point[512];
  char image[512];
  pid_t daemon;  // a FUSE server this process started, or 0
};
Mounted g_mounted[8];
pid_t g_mountOwner = 0;       // the process that mounted them
char g_baseFolder[512] = "";  // the run's folder, removed at exit

void RemoveTree(const std::string& path);

// Unmounts one (lazily where it is busy), waits for its daemon when asked,
// removes its image. Async-signal-safe when `wait` is false.
void Undo(Mounted& m, bool wait) {
  if (!m.used) return;
  m.used = false;
  if (::umount2(m.point, 0) != 0 && errno != EINVAL && errno != ENOENT)
    ::umount2(m.point, MNT_DETACH);
  if (m.daemon > 0 && wait) {
    // An unmounted FUSE server ends by itself; one that does not, soon, is
    // ended.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(m.daemon, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(m.daemon, SIGKILL);
        ::waitpid(m.daemon, nullptr, 0);
        break;
      }
      ::usleep(10 * 1000);
    }
  }
  ::rmdir(m.point);
  if (m.image[0]) ::unlink(m.image);
}

void UndoMounts() {
  if (::getpid() != g_mountOwner) return;  // a forked child leaves them alone
  for (int i = 7; i >= 0; --i)
    if (!g_mounted[i].holdsBase) Undo(g_mounted[i], true);
  if (g_baseFolder[0]) RemoveTree(g_baseFolder);
  g_baseFolder[0] = '\0';
  for (Mounted& m : g_mounted) Undo(m, true);
}

// The run's folder goes by rm, as nothing else that removes a tree may run in
// a signal handler.
void UndoMountsAndStop(int sig) {
  if (::getpid() == g_mountOwner) {
    for (int i = 7; i >= 0; --i)
      if (!g_mounted[i].holdsBase) Undo(g_mounted[i], false);
    if (g_baseFolder[0]) {
      pid_t rm = ::fork();
      if (rm == 0) {
        ::execl("/bin/rm", "rm", "-rf", "--one-file-system", g_baseFolder, nullptr);
        ::_exit(127);
      }
      if (rm > 0) ::waitpid(rm, nullptr, 0);
    }
    for (Mounted& m : g_mounted) Undo(m, false);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// From the first call on, the run's end and its stopping signals undo what
// it mounted.
void UndoAtEnd() {
  if (g_mountOwner == ::getpid()) return;
  g_mountOwner = ::getpid();
  std::atexit(UndoMounts);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, UndoMountsAndStop);
}

// Records a mount, to be undone at the end.
Mounted& Remember(const std::string& point, const std::string& image, pid_t daemon,
                  bool holdsBase = false) {
  UndoAtEnd();
  for (Mounted& m : g_mounted)
    if (!m.used) {
      std::snprintf(m.point, sizeof m.point, "%s", point.c_str());
      std::snprintf(m.image, sizeof m.image, "%s", image.c_str());
      m.daemon = daemon;
      m.holdsBase = holdsBase;
      m.used = true;
      return m;
    }
  Die("too many mounts");
}

// ---- folders and files -------------------------------------------------------

void MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) Die("mkdir", path);
}

void RemoveTree(const std::string& path) {
  struct ::stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* dir = ::opendir(path.c_str())) {
      std::vector<std::string> names;
      while (struct dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          names.push_back(e->d_name);
      ::closedir(dir);
      for (const std::string& n : names) RemoveTree(path + "/" + n);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

std::vector<std::string> SortedNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (struct dirent* e = ::readdir(dir))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::uint64_t FileSize(const std::string& path) {
  struct ::stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void WriteRandomFile(const std::string& path, std::uint64_t bytes, std::uint64_t seed) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die("create", path);
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> block(kMiB / 8);
  for (std::uint64_t done = 0; done < bytes;) {
    for (auto& word : block) word = random();
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kMiB, bytes - done));
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) Die("write", path);
    done += n;
  }
  ::close(fd);
}

bool SameContents(const std::string& a, const std::string& b) {
  int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC), fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0;
  std::vector<char> x(kMiB), y(kMiB);
  while (same) {
    ssize_t na = ::read(fa, x.data(), x.size()), nb = ::read(fb, y.data(), y.size());
    if (na != nb || na < 0)
      same = false;
    else if (na == 0)
      break;
    else
      same = std::memcmp(x.data(), y.data(), static_cast<std::size_t>(na)) == 0;
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

// A tmpfs where the machine has one; else one mounted for the run when root;
// else /tmp. Returns the base folder of this run (created) and whether it
// must be unmounted.
std::string ChooseBase(const std::string& wanted, std::string* mounted, std::string* kind) {
  std::string parent = wanted;
  struct ::statfs fs;
  if (parent.empty()) {
    if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == 0x01021994 &&
        ::access("/dev/shm", W_OK) == 0) {
      parent = "/dev/shm";
      *kind = kTmpfsMagicText;
    } else if (::geteuid() == 0) {
      char folder[] = "/tmp/quorvane-bench-tmpfs.XXXXXX";
      if (::mkdtemp(folder) && ::mount("tmpfs", folder, "tmpfs", 0, "size=4g") == 0) {
        Remember(folder, std::string(), 0, true);
        parent = folder;
        *mounted = folder;
        *kind = "tmpfs (mounted for the run)";
      }
    }
    if (parent.empty()) {
      parent = "/tmp";
      *kind = "/tmp (no tmpfs at hand: figures include the disk)";
    }
  } else {
    *kind = ::statfs(parent.c_str(), &fs) == 0 && fs.f_type == 0x01021994 ? kTmpfsMagicText
                                                                          : "as given";
  }
  std::string pattern = parent + "/quorvane-bench.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) Die("mkdtemp", pattern);
  std::snprintf(g_baseFolder, sizeof g_baseFolder, "%s", buffer.data());
  UndoAtEnd();
  return buffer.data();
}

// ---- the engines under the scripted host ------------------------------------

// The drives of a run: A: a virtual disk drive (its medium changed at every
// prompt), D: the folder with the source and the program file, E: the
// restore's destination.
void SetDrives(const std::string& base, std::uint64_t capacity) {
  std::string entries = "A=removable:@" + std::to_string(capacity) + ";D=fixed:" + base +
                        "/src;E=fixed:" + base + "/out";
  if (!SetDriveOverride(entries.c_str())) Die("drive override", entries);
  SetModuleFileNameOverride("D:\\Quorvane.EXE");
  GetModuleFileName(g_szModulePath, kModulePathBytes);
}

std::string DiskFolder(const std::string& set, unsigned disk) {
  char name[32];
  std::snprintf(name, sizeof name, "/disk%05u", disk);
  return set + name;
}

// Answers every box at once with OK. A "Disk Info" box is the disk prompt:
// its answer puts the next medium in drive A: (a new empty folder when
// splitting, the next disk's folder when restoring). Each answer queues the
// next, so nothing queued grows with the set.
class Operator {
 public:
  Operator(ScriptedHost& host, std::string set, bool makeDisks)
      : m_host(host), m_set(std::move(set)), m_make(makeDisks) {}
  void Start() {
    m_host.AnswerOk().Then([this] { Answered(); });
  }
  unsigned Disks() const { return m_disk; }
  void SetDisk(unsigned disk) { m_disk = disk; }

 private:
  void Answered() {
    const std::string& line = m_host.Transcript().back();
    if (line.rfind("box question \"Disk Info\"", 0) == 0) {
      ++m_disk;
      std::string folder = DiskFolder(m_set, m_disk);
      if (m_make) MakeFolder(folder);
      SetDriveMedium('A', folder.c_str());
    }
    Start();
  }
  ScriptedHost& m_host;
  std::string m_set;
  bool m_make;
  unsigned m_disk = 0;
};

struct EngineRun {
  double seconds = 0;
  unsigned disks = 0;
  unsigned pumps = 0;
  std::size_t lines = 0;
};

bool Ends(const ScriptedHost& host, const char* status) {
  for (const std::string& line : host.Transcript())
    if (line == std::string("status: ") + status) return true;
  return false;
}

void Report(const ScriptedHost& host, const char* what) {
  std::fprintf(stderr, "quorvane_bench: %s did not complete; transcript tail:\n", what);
  const auto& t = host.Transcript();
  for (std::size_t i = t.size() > 12 ? t.size() - 12 : 0; i < t.size(); ++i)
    std::fprintf(stderr, "  %s\n", t[i].c_str());
  for (const std::string& f : host.Failures()) std::fprintf(stderr, "  failure: %s\n", f.c_str());
}

// Splits D:\SOURCE.DAT onto disks in set/diskNNNNN.
EngineRun SplitEngine(const std::string& set, std::uint64_t size) {
  MakeFolder(set);
  SetDriveMedium('A', nullptr);
  EngineRun run;
  {
    ScriptedHost host{kStatusLineId};
    CMainDialog mainWindow;
    CCopyJob job;
    job.count = 1;
    std::snprintf(job.paths[0], kMaxPathBytes, "D:\\%s", kSourceName);
    job.sizes[0] = static_cast<DWORD>(std::min<std::uint64_t>(size, 0xFFFFFFFFu));
    host.AnswerDialog(DestinationAnswer("A:"));
    Operator op(host, set, true);
    op.Start();
    g_runState = Idle;
    double start = Now();
    CopyToDisks(job, &mainWindow);
    run.seconds = Now() - start;
    run.disks = op.Disks();
    run.pumps = host.PumpCount();
    run.lines = host.Transcript().size();
    if (g_runState != Idle || !Ends(host, "Complete..")) {
      Report(host, "the split");
      std::exit(1);
    }
  }
  return run;
}

// Restores set/disk00001/QV_START.ZKV into E:\ (base/out).
EngineRun RestoreEngine(const std::string& set) {
  EngineRun run;
  SetDriveMedium('A', DiskFolder(set, 1).c_str());
  {
    ScriptedHost host{kStatusLineId};
    CMainDialog mainWindow;
    CCopyJob job;
    job.count = 1;
    std::snprintf(job.paths[0], kMaxPathBytes, "A:\\QV_START.ZKV");
    host.AnswerDialog(DestinationAnswer("E:"));
    Operator op(host, set, false);
    op.SetDisk(1);
    op.Start();
    g_runState = Idle;
    double start = Now();
    RestoreFromDisks(job, &mainWindow);
    run.seconds = Now() - start;
    run.disks = op.Disks();
    run.pumps = host.PumpCount();
    run.lines = host.Transcript().size();
    if (g_runState != Idle || !Ends(host, "Complete..")) {
      Report(host, "the restore");
      run.seconds = -1;
    }
  }
  return run;
}

// ---- the references ----------------------------------------------------------

struct Chunk {
  unsigned disk;  // 1-based
  std::string name;
  std::uint64_t data;  // bytes behind the header
};

// The chunks of a set in chain order (sequence numbers grow through the set).
std::vector<Chunk> Layout(const std::string& set, unsigned disks) {
  std::vector<Chunk> chunks;
  for (unsigned d = 1; d <= disks; ++d) {
    std::string folder = DiskFolder(set, d);
    std::vector<std::string> names = SortedNames(folder);
    // QV_START sorts after QV_0....; it comes first.
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string& n) { return n == "QV_START.ZKV"; });
    for (const std::string& n : names)
      if (n.rfind("QV_", 0) == 0)
        chunks.push_back(Chunk{d, n, FileSize(folder + "/" + n) - kChunkHeaderSize});
  }
  return chunks;
}

// Commits a file and its folder, as the layer's close does.
void Commit(int fd, const std::string& folder) {
  ::fsync(fd);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Copies `bytes` from `in` to `out` in reads of up to 4096 bytes.
void CopyBlocks(int in, int out, std::uint64_t bytes) {
  char buffer[kCopyBlockSize];
  while (bytes > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kCopyBlockSize));
    ssize_t n = ::read(in, buffer, want);
    if (n <= 0) Die("plain loop read");
    if (::write(out, buffer, static_cast<std::size_t>(n)) != n) Die("plain loop write");
    bytes -= static_cast<std::uint64_t>(n);
  }
}

// The split's work as a plain loop: the same folders, program copy, chunk
// files with their headers, block size and commits.
double PlainSplit(const std::string& base, const std::string& set,
                  const std::vector<Chunk>& chunks) {
  double start = Now();
  MakeFolder(set);
  int source = ::open((base + "/src/" + kSourceName).c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) Die("open source");
  char header[kChunkHeaderSize] = {};
  unsigned disk = 0;
  for (const Chunk& c : chunks) {
    std::string folder = DiskFolder(set, c.disk);
    if (c.disk != disk) {
      disk = c.disk;
      MakeFolder(folder);
      if (disk == 1) {
        int program = ::open((base + "/src/Quorvane.EXE").c_str(), O_RDONLY | O_CLOEXEC);
        int copy = ::open((folder + "/Quorvane.EXE").c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
        CopyBlocks(program, copy, kProgramBytes);
        Commit(copy, folder);
        ::close(copy);
        ::close(program);
      }
    }
    int out = ::open((folder + "/" + c.name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) Die("plain loop create");
    if (::write(out, header, sizeof header) != static_cast<ssize_t>(sizeof header))
      Die("plain loop header");
    CopyBlocks(source, out, c.data);
    if (::pwrite(out, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
      Die("plain loop header");
    Commit(out, folder);
    ::close(out);
  }
  ::close(source);
  return Now() - start;
}

// The restore's work as a plain loop: each chunk appended to the destination,
// which is opened for appending per chunk and committed once complete.
double PlainRestore(const std::string& set, const std::vector<Chunk>& chunks,
                    const std::string& target) {
  std::string folder = target.substr(0, target.rfind('/'));
  double start = Now();
  for (const Chunk& c : chunks) {
    int in = ::open((DiskFolder(set, c.disk) + "/" + c.name).c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) Die("plain restore open");
    char header[kChunkHeaderSize];
    if (::read(in, header, sizeof header) != static_cast<ssize_t>(sizeof header))
      Die("plain restore header");
    CopyBlocks(in, out, c.data);
    if (&c == &chunks.back()) Commit(out, folder);
    ::close(out);
    ::close(in);
  }
  return Now() - start;
}

// The environment with `preload` put first in LD_PRELOAD.
std::vector<std::string> Preloading(const char* preload) {
  std::vector<std::string> env;
  std::string list = preload;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LD_PRELOAD=", 11) == 0)
      list += std::string(":") + (*e + 11);
    else
      env.push_back(*e);
  env.push_back("LD_PRELOAD=" + list);
  return env;
}

// Starts a program, its standard output to `output` when given (and its
// standard error too when `quiet`), with `preload` loaded into it when given.
pid_t StartProgram(const std::vector<std::string>& args, const std::string& output,
                   const char* preload, bool quiet) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = preload ? Preloading(preload) : std::vector<std::string>();
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty())
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  if (quiet) posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid;
  if (int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(),
                               preload ? envp.data() : environ))
    Die("spawn", args[0] + ": " + std::strerror(error));
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs a program to its end, its standard output to `output` when given,
// with `preload` loaded into it when given.
double RunProgram(const std::vector<std::string>& args, const std::string& output = std::string(),
                  const char* preload = nullptr) {
  double start = Now();
  pid_t pid = StartProgram(args, output, preload, false);
  int status = 0;
  ::waitpid(pid, &status, 0);
  double seconds = Now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("program failed", args[0]);
  return seconds;
}

// ---- the pump -----------------------------------------------------------------

struct PumpFigures {
  double everyPoll = 0;  // ns per call, every call polls the queue
  double skipping = 0;   // ns per call, polls closer than 1 ms skipped
};

double NanosPerPump(QtHost& host, long calls, int repeat) {
  double best = 1e30;
  for (int r = 0; r < repeat; ++r) {
    double start = Now();
    for (long i = 0; i < calls; ++i) host.PumpWaitingMessages();
    best = std::min(best, (Now() - start) / static_cast<double>(calls) * 1e9);
  }
  return best;
}

PumpFigures MeasurePump(int repeat) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "quorvane_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  PumpFigures figures;
  {
    QtHost host;
    CMainDialog mainWindow;  // the window a copy keeps alive
    for (int i = 0; i < 1000; ++i) QCoreApplication::processEvents();
    host.SetPollSkip(false);
    figures.everyPoll = NanosPerPump(host, 200000, repeat);
    host.SetPollSkip(true);
    figures.skipping = NanosPerPump(host, 2000000, repeat);
  }
  return figures;
}

// ---- peak memory -------------------------------------------------------------

long HighWaterKiB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  long kib = -1;
  char line[256];
  while (status && std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  if (status) std::fclose(status);
  return kib;
}

// In a child: splits base/src/SOURCE.DAT onto floppies, prints the peak.
int PeakChild(const std::string& base, std::uint64_t size) {
  SetDrives(base, kFloppy);
  std::string set = base + "/peakset";
  SplitEngine(set, size);
  RemoveTree(set);
  std::printf("%ld\n", HighWaterKiB());
  return 0;
}

// Peak resident memory (KiB) of a split of `mib` MiB in a fresh process.
long PeakOfSplit(const std::string& base, std::uint64_t mib) {
  std::string folder = base + "/peak" + std::to_string(mib);
  MakeFolder(folder);
  MakeFolder(folder + "/src");
  MakeFolder(folder + "/out");
  WriteRandomFile(folder + "/src/" + kSourceName, mib * kMiB, mib);
  WriteRandomFile(folder + "/src/Quorvane.EXE", kProgramBytes, 7);
  std::string out = folder + "/peak.txt";
  RunProgram({"/proc/self/exe", "--peak-child", folder, std::to_string(mib)}, out);
  long kib = -1;
  if (FILE* f = std::fopen(out.c_str(), "r")) {
    if (std::fscanf(f, "%ld", &kib) != 1) kib = -1;
    std::fclose(f);
  }
  RemoveTree(folder);
  return kib;
}

// ---- the table -----------------------------------------------------------------

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Best(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  return r;
}

// A missing ratio leaves its column blank, so the columns stay in place.
void Row(const char* name, const std::vector<double>& times, std::uint64_t bytes,
         const std::vector<double>* plain, const std::vector<double>* tool,
         const std::vector<double>* peer) {
  double best = Best(times);
  std::printf("  %-27s %8.3f %8.3f %8.0f", name, best, Median(times),
              static_cast<double>(bytes) / best / 1e6);
  for (const std::vector<double>* other : {plain, tool, peer}) {
    if (other)
      std::printf("   %5.2fx", Median(Ratios(times, *other)));
    else if (other != peer || plain)
      std::printf("   %6s", "");
  }
  // The engines' rows: the range of the per-round ratios to the tool.
  if (plain && tool) {
    std::vector<double> r = Ratios(times, *tool);
    std::printf("   %.2f-%.2f", *std::min_element(r.begin(), r.end()),
                *std::max_element(r.begin(), r.end()));
  }
  std::printf("\n");
}

struct Times {
  std::vector<double> engine, plain, tool, peer;
};

// The first of `names` on the search path, or an empty string.
std::string FindProgram(std::initializer_list<const char*> names) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  for (const char* name : names)
    for (std::size_t from = 0; from <= rest.size();) {
      std::size_t to = rest.find(':', from);
      if (to == std::string::npos) to = rest.size();
      std::string folder = rest.substr(from, to - from);
      if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return name;
      from = to + 1;
    }
  return std::string();
}

// 7-Zip's command line program where one is installed, so that its volumes
// join the rounds: `7z` as Debian's p7zip-full has it, or the names the 7zip
// package gives it.
std::string SevenZip() { return FindProgram({"7z", "7zz", "7za"}); }

// The medians of the engines' per-round ratios to the tools and to 7-Zip
// (0 where 7-Zip did not run).
struct Medians {
  double split = 0, restore = 0, splitPeer = 0, restorePeer = 0;
};

// Where the rounds of one disk size run. `enter` gives the folder of a round
// (round -1 is the untimed first pass), which holds src/ with the source and
// the program file and an empty out/; `aside` gives such a folder for
// 7-Zip's volumes and their extraction; `leave` ends the round. On most
// filesystems every round runs in the same folder; on one whose driver may
// lose files after deletions each round gets fresh filesystems, in which
// nothing is removed.
struct Place {
  std::function<std::string(int)> enter, aside;
  std::function<void()> leave;
  bool fresh;  // new filesystems each round, discarded with what they hold
};

Place SameFolder(const std::string& base) {
  auto here = [base](int) { return base; };
  return Place{here, here, [] {}, false};
}

// The files of one round, in its folder.
struct Paths {
  std::string source, set, plainSet, pieces, restored, plainOut, catOut, volumes, extracted;
  explicit Paths(const std::string& base)
      : source(base + "/src/" + kSourceName),
        set(base + "/set"),
        plainSet(base + "/plainset"),
        pieces(base + "/pieces"),
        restored(base + "/out/" + kSourceName),
        plainOut(base + "/plain.out"),
        catOut(base + "/cat.out"),
        volumes(base + "/volumes"),
        extracted(base + "/extracted") {}
};

// Whether the data behind the headers of a set, in chain order, is the source.
bool SetHoldsSource(const std::string& set, const std::vector<Chunk>& chunks,
                    const std::string& source) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = in >= 0;
  std::vector<char> x(kMiB), y(kMiB);
  for (const Chunk& c : chunks) {
    int chunk =
        same ? ::open((DiskFolder(set, c.disk) + "/" + c.name).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    same =
        chunk >= 0 && FileSize(DiskFolder(set, c.disk) + "/" + c.name) == c.data + kChunkHeaderSize;
    off_t at = kChunkHeaderSize;
    for (std::uint64_t left = c.data; same && left > 0;) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kMiB));
      same = ::pread(chunk, x.data(), n, at) == static_cast<ssize_t>(n) &&
             ::read(in, y.data(), n) == static_cast<ssize_t>(n) &&
             std::memcmp(x.data(), y.data(), n) == 0;
      at += static_cast<off_t>(n);
      left -= n;
    }
    if (chunk >= 0) ::close(chunk);
    if (!same) break;
  }
  char extra;
  if (same) same = ::read(in, &extra, 1) == 0;
  if (in >= 0) ::close(in);
  return same;
}

// Every result of a round gives back the source: the engines' set through
// the restore engine and the plain restore, the plain loop's set, split -b's
// pieces through cat, 7-Zip's volumes through 7z x.
void CheckRound(const Paths& p, const Paths& z, const std::vector<Chunk>& chunks, bool restoreBuilt,
                bool sevenZip) {
  if (restoreBuilt && !SameContents(p.source, p.restored))
    Die("the restore engine's file differs from the source", p.restored);
  if (!SameContents(p.source, p.plainOut))
    Die("the plain restore of the engine's set differs from the source", p.plainOut);
  if (!SetHoldsSource(p.plainSet, chunks, p.source))
    Die("the plain loop's set does not hold the source", p.plainSet);
  if (!SameContents(p.source, p.catOut))
    Die("cat of split -b's pieces differs from the source", p.catOut);
  if (sevenZip && !SameContents(z.source, z.extracted + "/" + kSourceName))
    Die("7z x did not give back the source", z.extracted);
}

Medians BenchDiskSize(const Place& place, std::uint64_t capacity, std::uint64_t size, int repeat) {
  Times split, restore;
  bool restoreBuilt = true;
  const std::string seven = SevenZip();
  const bool peer = !seven.empty();

  // An untimed split gives the layout that the references copy.
  std::string base = place.enter(-1);
  SetDrives(base, capacity);
  Paths first(base);
  EngineRun last = SplitEngine(first.set, size);
  const std::vector<Chunk> chunks = Layout(first.set, last.disks);
  const std::uint64_t piece =
      chunks.size() > 1 ? chunks[1].data : chunks[0].data;  // a full disk's data
  ::unlink(first.restored.c_str());
  if (RestoreEngine(first.set).seconds < 0) restoreBuilt = false;
  if (restoreBuilt && !SameContents(first.source, first.restored))
    Die("the restored file differs from the source");
  if (PlainRestore(first.set, chunks, first.plainOut) > 0 &&
      !SameContents(first.source, first.plainOut))
    Die("the plain restore differs from the source");
  place.leave();

  // Each measurement removes its own output of the round before just before
  // it writes, so that each finds the page cache in the same state (a fresh
  // filesystem holds none to remove); the order turns round from one round
  // to the next.
  Paths p(base), z(base);  // z: 7-Zip's
  // An empty folder for a tool's output: on fresh filesystems the one made
  // at the round's start, before anything is renamed there.
  auto empty = [&place](const std::string& folder) {
    if (place.fresh) return;
    RemoveTree(folder);
    MakeFolder(folder);
  };
  std::vector<std::function<void()>> splits = {
      [&] {
        RemoveTree(p.set);
        last = SplitEngine(p.set, size);
        split.engine.push_back(last.seconds);
      },
      [&] {
        RemoveTree(p.plainSet);
        split.plain.push_back(PlainSplit(base, p.plainSet, chunks));
      },
      [&] {
        empty(p.pieces);
        // Each piece committed, with its folder, as split -b closes it, before
        // it writes the next: the engine commits each disk before it asks for
        // the next.
        split.tool.push_back(RunProgram(
            {"split", "-b", std::to_string(piece), "-a", "5", "-d", p.source, p.pieces + "/x"},
            std::string(), QUORVANE_COMMIT_ON_CLOSE));
      }};
  // 7-Zip's store volumes of the disk's size, each committed as 7z closes
  // it, as split -b's pieces are; 7z renames them all at the end, and the
  // folder is committed after that. From the source folder, so that the
  // archive holds the bare name.
  auto sevenSplit = [&] {
    empty(z.volumes);
    double seconds = RunProgram({seven, "a", "-mx0", "-v" + std::to_string(capacity) + "b", "-bd",
                                 "-bso0", "-bsp0", z.volumes + "/set.7z", z.source},
                                std::string(), QUORVANE_COMMIT_ON_CLOSE);
    split.peer.push_back(seconds + RunProgram({"sync", z.volumes}));
  };
  // Extracted to standard output, into the file (7z x -o sets the file's
  // attributes, which the FAT driver through FUSE refuses), then committed
  // as cat's file is.
  auto sevenRestore = [&] {
    empty(z.extracted);
    const std::string file = z.extracted + "/" + kSourceName;
    double seconds =
        RunProgram({seven, "x", "-so", "-bd", "-bsp0", z.volumes + "/set.7z.001"}, file);
    restore.peer.push_back(seconds + RunProgram({"sync", file}));
  };
  if (peer) splits.push_back(sevenSplit);
  std::vector<std::function<void()>> restores = {
      [&] {
        ::unlink(p.restored.c_str());
        restore.engine.push_back(restoreBuilt ? RestoreEngine(p.set).seconds : -1);
      },
      [&] {
        ::unlink(p.plainOut.c_str());
        restore.plain.push_back(PlainRestore(p.set, chunks, p.plainOut));
      },
      [&] {
        ::unlink(p.catOut.c_str());
        std::vector<std::string> cat{"cat"};
        for (const std::string& n : SortedNames(p.pieces)) cat.push_back(p.pieces + "/" + n);
        double seconds = RunProgram(cat, p.catOut);
        // The file committed once complete, as the engine commits it.
        restore.tool.push_back(seconds + RunProgram({"sync", p.catOut}));
      }};
  if (peer) restores.push_back(sevenRestore);
  for (int r = 0; r < repeat; ++r) {
    base = place.enter(r);
    p = Paths(base);
    z = peer ? Paths(place.aside(r)) : p;
    if (place.fresh)
      for (const std::string& folder : {p.pieces, z.volumes, z.extracted}) MakeFolder(folder);
    SetDrives(base, capacity);
    for (std::size_t i = 0; i < splits.size(); ++i) splits[(i + r) % splits.size()]();
    for (std::size_t i = 0; i < restores.size(); ++i) restores[(i + r) % restores.size()]();
    CheckRound(p, z, chunks, restoreBuilt, peer);
    place.leave();
  }
  if (!place.fresh)
    for (const std::string& path :
         {p.set, p.plainSet, p.pieces, p.restored, p.plainOut, p.catOut, p.volumes, p.extracted})
      RemoveTree(path);

  std::printf("\nDisks of %" PRIu64
              " bytes: %u disks, %u pumps and %zu transcript lines per split\n",
              capacity, last.disks, last.pumps, last.lines);
  std::printf("  %-27s %8s %8s %8s   %6s   %6s   %6s   %s\n", "", "best s", "median s", "MB/s",
              "/plain", "/tool", peer ? "/7z" : "", "/tool per round");
  std::string volumeName = seven + " a -v" + std::to_string(capacity) + "b, sync each",
              extraction = seven + " x -so, sync";
  Row("split engine", split.engine, size, &split.plain, &split.tool, peer ? &split.peer : nullptr);
  Row("plain 4096 loop", split.plain, size, nullptr, nullptr, nullptr);
  Row("split -b, sync each", split.tool, size, nullptr, nullptr, nullptr);
  if (peer) Row(volumeName.c_str(), split.peer, size, nullptr, &split.tool, nullptr);
  if (restoreBuilt)
    Row("restore engine", restore.engine, size, &restore.plain, &restore.tool,
        peer ? &restore.peer : nullptr);
  else
    std::printf("  %-27s (did not complete: not built yet?)\n", "restore engine");
  Row("plain 4096 loop", restore.plain, size, nullptr, nullptr, nullptr);
  Row("cat, sync", restore.tool, size, nullptr, nullptr, nullptr);
  if (peer) Row(extraction.c_str(), restore.peer, size, nullptr, &restore.tool, nullptr);
  if (!peer) std::printf("  (7z is not installed: no 7-Zip volumes in these rounds)\n");
  auto within = [peer](const Times& t) {
    bool ok = Median(Ratios(t.engine, t.tool)) <= 1.3 &&
              (!peer || Median(Ratios(t.engine, t.peer)) < 1.0);
    return ok ? "yes" : "NO";
  };
  std::printf("  within 1.3x of the tool%s: split %s, restore %s\n",
              peer ? " and faster than 7z" : "", within(split),
              restoreBuilt ? within(restore) : "-");
  std::fflush(stdout);
  Medians medians;
  medians.split = Median(Ratios(split.engine, split.tool));
  medians.restore = restoreBuilt ? Median(Ratios(restore.engine, restore.tool)) : 99;
  if (peer) {
    medians.splitPeer = Median(Ratios(split.engine, split.peer));
    medians.restorePeer = restoreBuilt ? Median(Ratios(restore.engine, restore.peer)) : 99;
  }
  return medians;
}

// Marks the engine's run in a trace of system calls: a look at a name no
// one has.
void Mark(const char* where) {
  ::access((std::string("/quorvane-bench-mark-") + where).c_str(), F_OK);
}

// For perf and callgrind: one part alone, `rounds` times, on floppies (the
// size of --mib, in --folder when given before it).
int ProfileOne(const std::string& what, std::uint64_t size, int rounds, const std::string& wanted) {
  std::string mounted, kind;
  std::string base = ChooseBase(wanted, &mounted, &kind);
  MakeFolder(base + "/src");
  MakeFolder(base + "/out");
  WriteRandomFile(base + "/src/" + kSourceName, size, 1);
  WriteRandomFile(base + "/src/Quorvane.EXE", kProgramBytes, 2);
  SetDrives(base, kFloppy);
  std::string set = base + "/set", plainSet = base + "/plainset",
              restored = base + "/out/" + kSourceName;
  EngineRun first = SplitEngine(set, size);
  std::vector<Chunk> chunks = Layout(set, first.disks);
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    if (what == "split") {
      RemoveTree(set);
      Mark("begin");
      times.push_back(SplitEngine(set, size).seconds);
      Mark("end");
    } else if (what == "plain-split") {
      RemoveTree(plainSet);
      times.push_back(PlainSplit(base, plainSet, chunks));
    } else if (what == "restore") {
      ::unlink(restored.c_str());
      Mark("begin");
      times.push_back(RestoreEngine(set).seconds);
      Mark("end");
    } else if (what == "plain-restore") {
      ::unlink(restored.c_str());
      times.push_back(PlainRestore(set, chunks, restored));
    } else {
      Die("--profile takes split, plain-split, restore or plain-restore");
    }
  }
  std::printf("%s: best %.3f s, median %.3f s\n", what.c_str(), Best(times), Median(times));
  UndoMounts();
  return 0;
}

// The in-use look of a drop where no lease may be had: user nobody drops
// twenty files of root's (mode 0666) while its own processes hold many
// descriptors, none of them on the dropped files. Runs in a child that has
// given up root; the holders are its children and end with it.
int InUseChild(const std::string& folder, int processes, int descriptors, int rounds) {
  if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
    Die("becoming nobody");
  // A change of user makes a process undumpable, which hides its /proc
  // descriptors from its own user; a process started as nobody has them shown.
  ::prctl(PR_SET_DUMPABLE, 1);
  int ready[2], release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) Die("pipe");
  std::vector<pid_t> holders;
  for (int i = 0; i < processes; ++i) {
    pid_t pid = ::fork();
    if (pid < 0) break;
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(release[1]);
      for (int d = 0; d < descriptors; ++d) ::open("/dev/null", O_RDONLY);
      char c = 'y';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(release[0], &c, 1);  // EOF when the bench lets go
      ::_exit(0);
    }
    holders.push_back(pid);
  }
  ::close(ready[1]);
  ::close(release[0]);
  for (std::size_t i = 0; i < holders.size(); ++i) {
    char c;
    if (::read(ready[0], &c, 1) != 1) break;
  }
  std::printf("  %zu processes x %d descriptors of user nobody beside the drop\n", holders.size(),
              descriptors);
  if (SetDriveMedium('D', folder.c_str()) != 1) Die("drive D:", folder);
  std::vector<double> times;
  int kind = -1;
  for (int r = 0; r < rounds; ++r) {
    // Rounds apart as separate drops are: what one drop read of /proc is
    // not taken for the next one's.
    if (r > 0) ::usleep(1500 * 1000);
    CCopyJob job;
    job.count = 20;
    for (int i = 0; i < 20; ++i)
      std::snprintf(job.paths[i], sizeof job.paths[i], "D:\\FILE%02d.DAT", i);
    double start = Now();
    kind = job.ClassifyDrop();
    times.push_back(Now() - start);
  }
  std::printf("  20-file drop classified as %s: best %.3f s, median %.3f s of %d rounds\n",
              kind == PlainFiles     ? "plain files"
              : kind == AccessDenied ? "ACCESS DENIED"
                                     : "other",
              Best(times), Median(times), rounds);
  ::close(release[1]);
  for (pid_t pid : holders) ::waitpid(pid, nullptr, 0);
  return 0;
}

int InUse(int processes, int descriptors, int rounds) {
  if (::geteuid() != 0) Die("--inuse runs as root (it becomes user nobody)");
  char folderName[] = "/tmp/qv-inuse-XXXXXX";
  if (::mkdtemp(folderName) == nullptr) Die("mkdtemp");
  std::string folder = folderName;
  ::chmod(folder.c_str(), 0755);
  for (int i = 0; i < 20; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/FILE%02d.DAT", i);
    WriteRandomFile(folder + name, 4096, static_cast<unsigned>(i + 10));
    ::chmod((folder + name).c_str(), 0666);
  }
  std::printf("In-use look of a drop (no lease: files of another user):\n");
  std::fflush(stdout);
  pid_t child = ::fork();
  if (child < 0) Die("fork");
  if (child == 0) {
    int code = InUseChild(folder, processes, descriptors, rounds);
    std::fflush(stdout);
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  RemoveTree(folder);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

// The program users run, as the split copies it onto disk 1: its size, and
// what a disk of `disk` bytes in 512-byte blocks keeps for data beside it.
// The chunk fills the disk to its last byte, less its header; the copy
// needs kMinFreeBytes beyond itself to be made at all.
void PrintProgramSize(const char* path, std::uint64_t disk) {
  struct stat st;
  if (::stat(path, &st) != 0) {
    std::printf("program %s: not built\n", path);
    return;
  }
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t used = (size + 511) / 512 * 512 + kChunkHeaderSize;
  bool fits = size + kMinFreeBytes <= disk;
  std::printf("program %s: %" PRIu64 " bytes; on a %" PRIu64 "-byte disk 1 %" PRIu64
              " bytes stay for data\n",
              path, size, disk, fits && used < disk ? disk - used : 0);
}

// Whether a filesystem other than its parent's is mounted at `point`.
bool MountedAt(const std::string& point) {
  struct stat here, parent;
  return ::stat(point.c_str(), &here) == 0 && ::stat((point + "/..").c_str(), &parent) == 0 &&
         here.st_dev != parent.st_dev;
}

// ---- FAT through FUSE ------------------------------------------------------------

// Why FAT through FUSE cannot be measured here, or an empty string.
std::string FatUnusable(const std::string& wanted, std::uint64_t size) {
  if (!wanted.empty()) return "a folder was chosen";
  if (::geteuid() != 0) return "this process may not mount one";
  int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) return std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
  ::close(fuse);
  if (FindProgram({"fusefat"}).empty()) return "fusefat is not installed (scripts/deps --bench)";
  if (FindProgram({"mkfs.fat"}).empty()) return "mkfs.fat is not installed (scripts/deps --bench)";
  if (size > 0xFFFFFFFFu) return "the source is larger than a FAT file can be";
  return std::string();
}

// FAT32 images in /var/tmp, made afresh for each round, mounted through FUSE
// by fusefat in the foreground as this process's children, with the source
// and the program file copied in from `base`; unmounted and removed when the
// round ends. The driver loses files after deletions and renames (a folder
// made after them takes no files), so nothing is removed from a mounted
// image, and 7-Zip, which renames its volumes, runs on an image of its own.
class FatRounds {
 public:
  FatRounds(std::string base, std::uint64_t size) : m_base(std::move(base)), m_size(size) {}

  // Mounts a fresh image at a folder of its own, the files copied in when
  // `fill`; empty when it did not mount.
  std::string Mount(bool fill) {
    ++m_count;
    const std::string tag = std::to_string(::getpid()) + "." + std::to_string(m_count);
    const std::string image = "/var/tmp/quorvane-bench-fat." + tag + ".img",
                      point = m_base + "/fat" + std::to_string(m_count);
    MakeFolder(point);
    // Room for the source and the eight outputs of a round, sparse.
    int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) Die("create", image);
    bool sized = ::ftruncate(fd, static_cast<off_t>(m_size * 10 + 256 * kMiB)) == 0;
    ::close(fd);
    if (!sized) Die("ftruncate", image);
    Mounted& record = Remember(point, image, 0);
    m_records.push_back(&record);
    RunProgram({"mkfs.fat", "-F", "32", image}, "/dev/null");
    record.daemon =
        StartProgram({"fusefat", "-f", "-o", "rw+", image, point}, "/dev/null", nullptr, true);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!MountedAt(point)) {
      if (::waitpid(record.daemon, nullptr, WNOHANG) != 0 ||
          std::chrono::steady_clock::now() > deadline) {
        Unmount();
        return std::string();
      }
      ::usleep(10 * 1000);
    }
    if (!fill) return point;
    MakeFolder(point + "/src");
    MakeFolder(point + "/out");
    RunProgram(
        {"cp", m_base + "/src/" + kSourceName, m_base + "/src/Quorvane.EXE", point + "/src/"});
    return point;
  }

  // Unmounts and removes every image mounted since the last call.
  void Unmount() {
    for (Mounted* record : m_records) Undo(*record, true);
    m_records.clear();
  }

  Place Rounds() {
    auto mount = [this](int) {
      std::string point = Mount(true);
      if (point.empty()) Die("fusefat did not mount an image");
      return point;
    };
    return Place{mount, mount, [this] { Unmount(); }, true};
  }

 private:
  std::string m_base;
  std::uint64_t m_size;
  unsigned m_count = 0;
  std::vector<Mounted*> m_records;
};

// The system calls of one engine run of `what` (--profile WHAT 1), besides
// the reads and writes of data, by name: strace -f traces the run, and the
// calls between the engine's marks count.
bool CountCalls(const std::string& self, const char* what, std::map<std::string, long>* calls) {
  const std::string out = "/tmp/quorvane-bench-calls." + std::to_string(::getpid()) + ".txt";
  const std::string command = "strace -f -e trace='!pread64,pwrite64,read,write' -o " + out + " '" +
                              self + "' --profile " + what + " 1 >/dev/null 2>&1";
  const bool ran = std::system(command.c_str()) == 0;
  FILE* f = std::fopen(out.c_str(), "r");
  if (!f) return false;
  char line[4096];
  bool inside = false;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strstr(line, "/quorvane-bench-mark-begin")) {
      inside = true;
      continue;
    }
    if (std::strstr(line, "/quorvane-bench-mark-end")) inside = false;
    if (!inside || std::strstr(line, "resumed>") || std::strstr(line, "+++") ||
        std::strstr(line, "---"))
      continue;
    // "PID name(arguments) = result"
    const char* p = line;
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
    const char* open = std::strchr(p, '(');
    if (!open) continue;
    (*calls)[std::string(p, static_cast<std::size_t>(open - p))] += 1;
  }
  std::fclose(f);
  ::unlink(out.c_str());
  return ran;
}

// The system calls per chunk of one split and of one restore of 256 MiB onto
// floppies, besides the reads and writes of data, as strace sees them. The
// benchmark's own media changes (a folder made for each disk) are left out.
struct CallsPerChunk {
  double split = -1, restore = -1;  // -1: not counted
};

CallsPerChunk PrintCallsPerChunk() {
  CallsPerChunk counted;
  if (std::system("command -v strace >/dev/null 2>&1") != 0) {
    std::printf("system calls per chunk: strace is not installed\n");
    return counted;
  }
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return counted;
  self[n] = 0;
  const long chunks = static_cast<long>((256 * kMiB + kFloppy - 1) / (kFloppy - 4712 - 308));
  std::string text = "system calls per chunk besides data:";
  for (const char* what : {"split", "restore"}) {
    std::map<std::string, long> calls;
    if (!CountCalls(self, what, &calls)) {
      std::printf("system calls per chunk: the counted %s failed\n", what);
      return counted;
    }
    // The program makes no folders; the benchmark makes one for each disk
    // it puts in.
    calls.erase("mkdir");
    long all = 0;
    std::vector<std::pair<long, std::string>> each;
    for (const auto& [name, count] : calls) {
      all += count;
      each.push_back({count, name});
    }
    std::sort(each.rbegin(), each.rend());
    char part[128];
    const double perChunk = static_cast<double>(all) / static_cast<double>(chunks);
    (what[0] == 's' ? counted.split : counted.restore) = perChunk;
    std::snprintf(part, sizeof part, "%s %s %.1f (", what[0] == 's' ? "" : ";", what, perChunk);
    text += part;
    for (std::size_t i = 0; i < each.size(); ++i) {
      std::snprintf(part, sizeof part, "%s%s %.1f", i ? " " : "", each[i].second.c_str(),
                    static_cast<double>(each[i].first) / static_cast<double>(chunks));
      text += part;
    }
    text += ")";
  }
  std::printf("%s\n", text.c_str());
  return counted;
}

int main(int argc, char** argv) {
  SetResourceIds(ProgramResourceIds());
  int repeat = 7;
  std::uint64_t mib = 256;
  std::string wanted;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--peak-child" && i + 2 < argc)
      return PeakChild(argv[i + 1], std::strtoull(argv[i + 2], nullptr, 10) * kMiB);
    if (a == "--inuse")
      return InUse(i + 1 < argc ? std::atoi(argv[i + 1]) : 2000,
                   i + 2 < argc ? std::atoi(argv[i + 2]) : 250,
                   i + 3 < argc ? std::atoi(argv[i + 3]) : 3);
    if (a == "--calls") {
      PrintCallsPerChunk();
      return 0;
    }
    if (a == "--profile" && i + 1 < argc)
      return ProfileOne(argv[i + 1], mib * kMiB, i + 2 < argc ? std::atoi(argv[i + 2]) : 5, wanted);
    if (a == "--quick")
      quick = true;
    else if (a == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (a == "--mib" && i + 1 < argc)
      mib = std::max<std::uint64_t>(1, std::strtoull(argv[++i], nullptr, 10));
    else if (a == "--folder" && i + 1 < argc)
      wanted = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: quorvane_bench [--quick] [--repeat N] [--mib M] [--folder DIR]\n");
      return 2;
    }
  }

  std::string mounted, kind;
  std::string base = ChooseBase(wanted, &mounted, &kind);
  MakeFolder(base + "/src");
  MakeFolder(base + "/out");
  std::uint64_t size = mib * kMiB;
  WriteRandomFile(base + "/src/" + kSourceName, size, 1);
  WriteRandomFile(base + "/src/Quorvane.EXE", kProgramBytes, 2);

  std::printf("quorvane_bench: %" PRIu64 " MiB of random bytes in %s (%s), best of %d rounds\n",
              mib, base.c_str(), kind.c_str(), repeat);
  std::printf(
      "engines under the scripted host; MB/s in 10^6 bytes; /plain and /tool: median of per-round "
      "ratios\n");
  std::printf(
      "to the plain 4096-byte read/write loop, to split -b (split) or cat (restore), and to "
      "7-Zip's\n");
  std::printf(
      "store volumes of the disk's size (split) or 7z x (restore), all in the same rounds;\n");
  std::printf(
      "the tools commit what they write as the engines do: each piece or volume as it is "
      "closed,\n");
  std::printf("a restored file once complete; every result checked against the source\n");
  PrintProgramSize(QUORVANE_PROGRAM, kFloppy);
  std::fflush(stdout);

  const Medians tmpfsFloppy = BenchDiskSize(SameFolder(base), kFloppy, size, repeat);
  const Medians tmpfsLarge = BenchDiskSize(SameFolder(base), 64 * kMiB, size, repeat);

  // The same on an ext4 filesystem in a loop image, where root may mount one
  // and no folder was chosen: there the commits reach a real block device.
  Medians ext4Floppy, ext4Large;
  bool ext4 = false;
  // The image lies on the machine's disk, not in the tmpfs of the rest.
  std::string image = "/var/tmp/quorvane-bench-ext4." + std::to_string(::getpid()) + ".img",
              point = base + "/ext4";
  if (wanted.empty() && ::geteuid() == 0) {
    MakeFolder(point);
    Mounted& record = Remember(point, image, 0);
    // Room for the source and the eight outputs of a round, sparse.
    const std::string bytes = std::to_string((size * 10 + 256 * kMiB) / kMiB) + "M";
    const std::string command = "truncate -s " + bytes + " '" + image + "' && mkfs.ext4 -q -F '" +
                                image + "' && mount -o loop '" + image + "' '" + point +
                                "' 2>/dev/null";
    ext4 = std::system(command.c_str()) == 0 && MountedAt(point);
    if (ext4) {
      std::printf("\nOn ext4 in a loop image (%s):\n", point.c_str());
      std::fflush(stdout);
      MakeFolder(point + "/src");
      MakeFolder(point + "/out");
      RunProgram({"cp", base + "/src/" + kSourceName, base + "/src/Quorvane.EXE", point + "/src/"});
      ext4Floppy = BenchDiskSize(SameFolder(point), kFloppy, size, repeat);
      ext4Large = BenchDiskSize(SameFolder(point), 64 * kMiB, size, repeat);
    }
    Undo(record, true);
  }
  if (!ext4)
    std::printf("\n(ext4 in a loop image: not measured: %s)\n",
                wanted.empty() ? "this process may not mount one" : "a folder was chosen");

  // The same on FAT32 through FUSE, as the FAT drivers of many systems serve
  // removable disks: no fallocate, every call through a daemon.
  Medians fatFloppy, fatLarge;
  std::string fatWhy = quick ? std::string("--quick") : FatUnusable(wanted, size);
  FatRounds fat(base, size);
  if (fatWhy.empty()) {
    if (fat.Mount(false).empty()) fatWhy = "fusefat did not mount an image";
    fat.Unmount();
  }
  if (fatWhy.empty()) {
    std::printf(
        "\nOn FAT32 through FUSE (fusefat -o rw+, fresh images in /var/tmp each round, 7-Zip on "
        "its own):\n");
    std::fflush(stdout);
    fatFloppy = BenchDiskSize(fat.Rounds(), kFloppy, size, repeat);
    fatLarge = BenchDiskSize(fat.Rounds(), 64 * kMiB, size, repeat);
  } else {
    std::printf("\n(FAT32 through FUSE: not measured: %s)\n", fatWhy.c_str());
  }
  const bool fatMeasured = fatWhy.empty();
  RemoveTree(base + "/src");
  SetDrives(base, kFloppy);

  // The goals, on the medians of the per-round ratios: the split within
  // 1.15x of split -b and the restore within 1.05x of cat on tmpfs and ext4
  // at both disk sizes, both ahead of 7-Zip's store volumes everywhere, at
  // most 12 calls per chunk besides data, and on FAT through FUSE with
  // floppies within 1.1x of the tools. The rows that miss are named.
  std::string misses;
  auto miss = [&misses](const std::string& row, double figure, double goal) {
    char part[160];
    std::snprintf(part, sizeof part, "%s %s %.2f (goal %.2f)", misses.empty() ? "" : ";",
                  row.c_str(), figure, goal);
    misses += part;
  };
  auto check = [&](const char* medium, const Medians& m, double split, double restore) {
    if (m.split > split) miss(std::string(medium) + " split/tool", m.split, split);
    if (m.restore > restore) miss(std::string(medium) + " restore/tool", m.restore, restore);
    if (m.splitPeer >= 1.0) miss(std::string(medium) + " split/7z", m.splitPeer, 1.0);
    if (m.restorePeer >= 1.0) miss(std::string(medium) + " restore/7z", m.restorePeer, 1.0);
  };
  check("tmpfs floppies", tmpfsFloppy, 1.15, 1.05);
  check("tmpfs 64 MiB", tmpfsLarge, 1.15, 1.05);
  if (ext4) {
    check("ext4 floppies", ext4Floppy, 1.15, 1.05);
    check("ext4 64 MiB", ext4Large, 1.15, 1.05);
  }
  if (fatMeasured) {
    check("FAT floppies", fatFloppy, 1.1, 1.1);
    check("FAT 64 MiB", fatLarge, 99, 99);
  }
  const CallsPerChunk calls = PrintCallsPerChunk();
  if (calls.split > 12) miss("split calls per chunk", calls.split, 12);
  if (calls.restore > 12) miss("restore calls per chunk", calls.restore, 12);
  std::printf("\nsummary: tmpfs %.2f %.2f / %.2f %.2f", tmpfsFloppy.split, tmpfsFloppy.restore,
              tmpfsLarge.split, tmpfsLarge.restore);
  if (ext4)
    std::printf("; ext4 %.2f %.2f / %.2f %.2f", ext4Floppy.split, ext4Floppy.restore,
                ext4Large.split, ext4Large.restore);
  else
    std::printf("; ext4 -");
  if (fatMeasured)
    std::printf("; FAT through FUSE %.2f %.2f / %.2f %.2f", fatFloppy.split, fatFloppy.restore,
                fatLarge.split, fatLarge.restore);
  else
    std::printf("; FAT through FUSE - (%s)", fatWhy.c_str());
  std::printf(" (split/tool restore/tool, floppies / 64 MiB)\n");
  std::printf("goals: %s%s\n", misses.empty() ? "all met" : "missed: ", misses.c_str());
  std::fflush(stdout);

  long small = PeakOfSplit(base, 16);
  long large = PeakOfSplit(base, 256);
  std::printf("\nPeak resident memory of a split onto %" PRIu64
              "-byte disks (VmHWM, own process):\n",
              kFloppy);
  std::printf("  16 MiB: %ld KiB   256 MiB: %ld KiB   difference: %ld KiB (%s 2 MiB)\n", small,
              large, large - small, large - small < 2048 ? "below" : "NOT below");
  std::fflush(stdout);

  PumpFigures pump = MeasurePump(repeat);
  std::printf("\nPumpWaitingMessages, Qt host (offscreen), empty queue, main window shown:\n");
  std::printf("  every call polls (before): %7.1f ns per call\n", pump.everyPoll);
  std::printf("  polls within 1 ms skipped (after): %7.1f ns per call\n", pump.skipping);
  std::fflush(stdout);

  UndoMounts();
  return 0;
}
