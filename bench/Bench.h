// What the parts of the copy benchmark share (bench/Bench.cpp tells what it
// measures): the mounts and files of a run (BenchMounts.cpp), the engines
// and the tools they are held against (BenchEngines.cpp), the figures and
// the table (BenchFigures.cpp), and the rounds (BenchRounds.cpp).
#pragma once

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

namespace bench {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kFloppy = 1457664;
constexpr std::uint64_t kProgramBytes = 32 * 1024;  // stand-in for the program copied onto disk 1
constexpr char kSourceName[] = "SOURCE.DAT";
constexpr char kTmpfsMagicText[] = "tmpfs";

struct Mounted;
class Operator;
struct EngineRun;
struct Chunk;
struct PumpFigures;
struct Times;
struct Medians;
struct Place;
struct Paths;
class FatRounds;
struct CallsPerChunk;

double Now();
[[noreturn]] void Die(const char* what, const std::string& detail = std::string());
void Undo(Mounted& m, bool wait);
void UndoMounts();
void UndoMountsAndStop(int sig);
void UndoAtEnd();
Mounted& Remember(const std::string& point, const std::string& image, pid_t daemon,
                  bool holdsBase = false);
void MakeFolder(const std::string& path);
void RemoveTree(const std::string& path);
std::vector<std::string> SortedNames(const std::string& folder);
std::uint64_t FileSize(const std::string& path);
void WriteRandomFile(const std::string& path, std::uint64_t bytes, std::uint64_t seed);
bool SameContents(const std::string& a, const std::string& b);
std::string ChooseBase(const std::string& wanted, std::string* mounted, std::string* kind);
void SetDrives(const std::string& base, std::uint64_t capacity);
std::string DiskFolder(const std::string& set, unsigned disk);
bool Ends(const ScriptedHost& host, const char* status);
void Report(const ScriptedHost& host, const char* what);
EngineRun SplitEngine(const std::string& set, std::uint64_t size);
EngineRun RestoreEngine(const std::string& set);
std::vector<Chunk> Layout(const std::string& set, unsigned disks);
void Commit(int fd, const std::string& folder);
void CopyBlocks(int in, int out, std::uint64_t bytes);
double PlainSplit(const std::string& base, const std::string& set,
                  const std::vector<Chunk>& chunks);
double PlainRestore(const std::string& set, const std::vector<Chunk>& chunks,
                    const std::string& target);
std::vector<std::string> Preloading(const char* preload);
pid_t StartProgram(const std::vector<std::string>& args, const std::string& output,
                   const char* preload, bool quiet);
double RunProgram(const std::vector<std::string>& args, const std::string& output = std::string(),
                  const char* preload = nullptr);
double NanosPerPump(QtHost& host, long calls, int repeat);
PumpFigures MeasurePump(int repeat);
long HighWaterKiB();
int PeakChild(const std::string& base, std::uint64_t size);
long PeakOfSplit(const std::string& base, std::uint64_t mib);
double Median(std::vector<double> v);
double Best(const std::vector<double>& v);
std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b);
void Row(const char* name, const std::vector<double>& times, std::uint64_t bytes,
         const std::vector<double>* plain, const std::vector<double>* tool,
         const std::vector<double>* peer);
std::string FindProgram(std::initializer_list<const char*> names);
std::string SevenZip();
Place SameFolder(const std::string& base);
bool SetHoldsSource(const std::string& set, const std::vector<Chunk>& chunks,
                    const std::string& source);
void CheckRound(const Paths& p, const Paths& z, const std::vector<Chunk>& chunks, bool restoreBuilt,
                bool sevenZip);
Medians BenchDiskSize(const Place& place, std::uint64_t capacity, std::uint64_t size, int repeat);
void Mark(const char* where);
int ProfileOne(const std::string& what, std::uint64_t size, int rounds, const std::string& wanted);
int InUseChild(const std::string& folder, int processes, int descriptors, int rounds);
int InUse(int processes, int descriptors, int rounds);

// --stalled: the program's answers at a terminal with A: a stopped ntfs-3g
// mount, beside A: empty, `rounds` times (root).
int StalledAnswers(int rounds);
void PrintProgramSize(const char* path, std::uint64_t disk);
bool MountedAt(const std::string& point);
std::string FatUnusable(const std::string& wanted, std::uint64_t size);
bool CountCalls(const std::string& self, const char* what, std::map<std::string, long>* calls);
CallsPerChunk PrintCallsPerChunk();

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

struct Chunk {
  unsigned disk;  // 1-based
  std::string name;
  std::uint64_t data;  // bytes behind the header
};

struct PumpFigures {
  double everyPoll = 0;  // ns per call, every call polls the queue
  double skipping = 0;   // ns per call, polls closer than 1 ms skipped
};

struct Times {
  std::vector<double> engine, plain, tool, peer;
};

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

// The system calls per chunk of one split and of one restore of 256 MiB onto
// floppies, besides the reads and writes of data, as strace sees them. The
// benchmark's own media changes (a folder made for each disk) are left out.
struct CallsPerChunk {
  double split = -1, restore = -1;  // -1: not counted
};

extern Mounted g_mounted[8];
extern pid_t g_mountOwner;
extern char g_baseFolder[512];

}  // namespace bench
