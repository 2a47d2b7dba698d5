// The benchmark's rounds: each disk size's measurements, one part alone
// for a profiler, and a classification among many open files.
#include "bench/Bench.h"

namespace bench {

Place SameFolder(const std::string& base) {
  auto here = [base](int) { return base; };
  return Place{here, here, [] {}, false};
}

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

}  // namespace bench
