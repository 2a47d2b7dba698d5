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
//   quorvane_bench --stalled [ROUNDS]
//     (as root: the answers at a terminal with A: a stopped ntfs-3g mount)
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
#include "bench/Bench.h"

using namespace bench;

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
    if (a == "--stalled")
      return StalledAnswers(i + 1 < argc ? std::max(1, std::atoi(argv[i + 1])) : 5);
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
    std::snprintf(part, sizeof part, "%s%s %.2f (goal %.2f)", misses.empty() ? "" : "; ",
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
