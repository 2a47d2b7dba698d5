// The benchmark's engines under the scripted host, and the tools they are
// held against: a plain loop of read/write calls, split -b / cat and 7-Zip.
#include "bench/Bench.h"

namespace bench {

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
double RunProgram(const std::vector<std::string>& args, const std::string& output,
                  const char* preload) {
  double start = Now();
  pid_t pid = StartProgram(args, output, preload, false);
  int status = 0;
  ::waitpid(pid, &status, 0);
  double seconds = Now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("program failed", args[0]);
  return seconds;
}

}  // namespace bench
