// The benchmark's figures: the pump's cost, peak memory, the table's rows,
// the program's size and the system calls per chunk.
#include "bench/Bench.h"

namespace bench {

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

}  // namespace bench
