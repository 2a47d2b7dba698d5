// Fuzz target: a disk set of chunk files from outside dropped on the main
// window. Every byte of a chunk file comes from a disk of unknown history, so
// no byte may crash the program, make it read or write outside the drive and
// folder it should, or keep it looping.
//
// One run: the input becomes one to three disks of chunk files (folders of a
// temporary tree), the start file X:\QV_START.ZKV (or X:\SUB\QV_START.ZKV)
// is dropped through OnDropFiles on a real CMainDialog under the scripted
// host, every box is answered OK up to kOkAnswers (or fewer, by option) and
// Cancel after that (boxes with OK alone always OK), the Disk Info prompts
// change to the disk they ask for, and the destination dialog picks C:\OUT
// (or C:\, by option). The other removable drive and the root of C: hold
// files of chunk names too, which no run may read. Afterwards the run must
// have ended (the call returned, run state not Busy, no active job, no drop,
// timer or dialog left), nothing outside the chosen folder may differ from
// before (disks, the rest of C: and a sentinel folder outside every drive),
// no file outside the disks may have been opened for reading, and no stream
// may be left open. A breach is printed with the run's transcript and aborts,
// which libFuzzer reports as a crash and keeps the input.
//
// Input: a byte of options (kOpt*), a byte of the user's further choices
// (kMore*), a pump number when kOptExit is set, a byte offset u16 when
// kMoreReadError is set, then files until the input ends, each
//   flags (kRec*), sequence number u16 (0: QV_START.ZKV, n: QV_nnnnn.ZKV),
//   length u16, then that many bytes (fewer when the input ends): the whole
//   chunk file, header and data.
// Little-endian. A file at the same place as an earlier one replaces it.
//
// Seeds: quorvane_fuzz -make_seeds=DIR writes the seed corpus into DIR: sets
// written by the split engine, as they lie on their disks, and damaged
// variants of them.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "FuzzSupport.h"
#include "app/MainDialog.h"
#include "dialogs/DestinationDialog.h"
#include "format/ChunkHeader.h"
#include "intake/CopyJob.h"
#include "platform/disk/Drives.h"
#include "platform/window/Drop.h"
#include "services/CopyServices.h"
#include "support/DiskFaults.h"
#include "support/ScriptedHost.h"
#include "support/TestDrives.h"

namespace fs = std::filesystem;

namespace {

using fuzzsupport::Fatal;
using fuzzsupport::g_showTranscripts;
using fuzzsupport::OpenDescriptors;
using fuzzsupport::Snapshot;
using fuzzsupport::SnapshotDifference;
using fuzzsupport::WriteFile;

constexpr int kMaxDisks = 3;
constexpr int kOkAnswers = 20;            // boxes answered OK before Cancel
constexpr int kLoopingBoxes = 200;        // boxes or dialogs in one run that show a loop
constexpr unsigned kLoopingPumps = 5000;  // a sound run of the largest input makes a few hundred
constexpr std::size_t kMaxFileBytes = 16384;
constexpr std::size_t kMaxFiles = 64;
constexpr std::uint64_t kSmallDestBytes = 6144;

// The options byte.
constexpr std::uint8_t kOptDisks = 0x03;       // number of disks: value % 3 + 1
constexpr std::uint8_t kOptIntoRoot = 0x04;    // restore into C:\ rather than C:\OUT
constexpr std::uint8_t kOptSmallDest = 0x08;   // C: is a virtual disk of kSmallDestBytes
constexpr std::uint8_t kOptPromptEach = 0x10;  // tick "Prompt again on NEXT file."
constexpr std::uint8_t kOptExisting = 0x20;    // the chosen folder holds SURVEY.DAT already
constexpr std::uint8_t kOptDriveB = 0x40;      // the disks go into drive B
constexpr std::uint8_t kOptExit = 0x80;        // Exit on the pump numbered by the next byte

// The byte of further choices.
constexpr std::uint8_t kMoreFewerOks = 0x1F;       // OK answers: kOkAnswers less this, at least 0
constexpr std::uint8_t kMoreCancelDialog = 0x20;   // Cancel the destination dialog
constexpr std::uint8_t kMoreReadError = 0x40;      // the first file fails at the offset given
constexpr std::uint8_t kMoreStartInFolder = 0x80;  // drop X:\SUB\QV_START.ZKV, not X:\QV_START.ZKV

// The flags of a file.
constexpr std::uint8_t kRecDisk = 0x03;      // disk: value % number of disks
constexpr std::uint8_t kRecReadOnly = 0x40;  // the file is marked read-only
constexpr std::uint8_t kRecInFolder = 0x80;  // in the folder SUB of the disk, not its root

struct DiskFile {
  std::uint8_t flags = 0;
  WORD sequence = 0;
  std::string bytes;
};

struct FuzzInput {
  std::uint8_t options = 0;
  std::uint8_t more = 0;
  std::uint8_t exitPump = 0;
  WORD faultOffset = 0;
  std::vector<DiskFile> files;
  int Disks() const { return options % 4 % 3 + 1; }
};

WORD ReadU16(const std::uint8_t* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

void PutU16(std::string* out, WORD value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>(value >> 8));
}

FuzzInput Parse(const std::uint8_t* data, std::size_t size) {
  FuzzInput in;
  std::size_t at = 0;
  if (at < size) in.options = data[at++];
  if (at < size) in.more = data[at++];
  if ((in.options & kOptExit) && at < size) in.exitPump = data[at++];
  if ((in.more & kMoreReadError) && size - at >= 2) {
    in.faultOffset = ReadU16(data + at);
    at += 2;
  }
  while (size - at >= 5 && in.files.size() < kMaxFiles) {
    DiskFile file;
    file.flags = data[at];
    file.sequence = ReadU16(data + at + 1);
    std::size_t length = ReadU16(data + at + 3);
    at += 5;
    length = std::min({length, size - at, kMaxFileBytes});
    file.bytes.assign(reinterpret_cast<const char*>(data + at), length);
    at += length;
    in.files.push_back(std::move(file));
  }
  return in;
}

std::string Encode(const FuzzInput& in) {
  std::string out(1, static_cast<char>(in.options));
  out.push_back(static_cast<char>(in.more));
  if (in.options & kOptExit) out.push_back(static_cast<char>(in.exitPump));
  if (in.more & kMoreReadError) PutU16(&out, in.faultOffset);
  for (const DiskFile& file : in.files) {
    out.push_back(static_cast<char>(file.flags));
    PutU16(&out, file.sequence);
    PutU16(&out, static_cast<WORD>(file.bytes.size()));
    out += file.bytes;
  }
  return out;
}

std::string ChunkFileName(WORD sequence) {
  char path[kChunkPathBytes];
  MakeChunkName('A', sequence, path);
  return path + 3;  // without "A:\"
}

// ---- the temporary tree ----

struct Tree {
  fs::path root;
  fs::path disks[kMaxDisks];
  fs::path dest;      // C:
  fs::path sentinel;  // outside every drive
  fs::path bait;      // the medium in the other removable drive
};
Tree g_tree;

void MakeTree() {
  g_tree.root = fuzzsupport::MakeTreeRoot();
  for (int i = 0; i < kMaxDisks; ++i)
    g_tree.disks[i] = g_tree.root / ("disk" + std::to_string(i + 1));
  g_tree.dest = g_tree.root / "dest";
  g_tree.sentinel = g_tree.root / "sentinel";
  fs::create_directories(g_tree.sentinel);
  WriteFile(g_tree.sentinel / "KEEP.DAT", "outside every drive");
  // Chunk names off the disks, so that a chain that leaves its drive finds a
  // file there to open, which the open check then sees.
  g_tree.bait = g_tree.root / "bait";
  fs::create_directories(g_tree.bait);
  for (WORD sequence = 0; sequence <= kMaxDisks; ++sequence)
    WriteFile(g_tree.bait / ChunkFileName(sequence), "not on the disk in the drive");
}

// Empties the disks and C: and lays out this run's files; returns where the
// first one lies.
fs::path PrepareTree(const FuzzInput& in, const fs::path& chosen) {
  fs::path first;
  std::error_code error;
  for (const fs::path& disk : g_tree.disks) fs::remove_all(disk, error);
  fs::remove_all(g_tree.dest, error);
  for (const fs::path& disk : g_tree.disks) fs::create_directory(disk);
  fs::create_directories(g_tree.dest / "OUT" / "INNER");
  WriteFile(g_tree.dest / "KEEP.DAT", "beside the chosen folder");
  WriteFile(g_tree.dest / "OUT" / "INNER" / "KEEP.DAT", "below the chosen folder");
  for (WORD sequence = 0; sequence <= kMaxDisks; ++sequence)
    WriteFile(g_tree.dest / ChunkFileName(sequence), "not on a disk");
  if (in.options & kOptExisting) WriteFile(chosen / "SURVEY.DAT", "restored before");

  for (const DiskFile& file : in.files) {
    fs::path folder = g_tree.disks[(file.flags & kRecDisk) % in.Disks()];
    if (file.flags & kRecInFolder) {
      folder /= "SUB";
      fs::create_directory(folder, error);
    }
    fs::path path = folder / ChunkFileName(file.sequence);
    if (first.empty()) first = path;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, error);
    WriteFile(path, file.bytes);
    fs::permissions(path, fs::perms::owner_write,
                    file.flags & kRecReadOnly ? fs::perm_options::remove : fs::perm_options::add);
  }
  return first;
}

// What the tree holds, but the files right in the chosen folder, which the
// run may create and change.
Snapshot TakeSnapshot(const fs::path& chosen) {
  return fuzzsupport::TakeSnapshot({g_tree.root}, {}, chosen);
}

// A file's bytes; empty when it cannot be read.
std::string ReadFile(const fs::path& path) {
  std::string bytes;
  fuzzsupport::ReadFile(path, &bytes);
  return bytes;
}

// ---- which files a run opens ----

std::vector<std::string> g_readableRoots;  // the disks, each with a trailing '/'
std::string g_chosenFolder;
std::string g_openBreach;

bool UnderOneOf(const std::string& path, const std::vector<std::string>& roots) {
  for (const std::string& root : roots)
    if (path.compare(0, root.size(), root) == 0) return true;
  return false;
}

void CheckOpen(const char* hostPath, const char* mode) {
  std::string path = hostPath;
  bool reads = mode[0] == 'r' || std::strchr(mode, '+') != nullptr;
  bool allowed = reads ? UnderOneOf(path, g_readableRoots)
                       : fs::path(path).parent_path() == fs::path(g_chosenFolder);
  if (!allowed && g_openBreach.empty())
    g_openBreach = std::string("opened ") + hostPath + " with \"" + mode + "\"";
}

// ---- the user ----

// The scripted host with a user who answers whatever comes up: OK to the
// first kOkAnswers boxes and Cancel after them, the same steps in every
// dialog, and the disk that a Disk Info prompt asks for put in the drive.
class FuzzHost : public fuzzsupport::LoopGuardedHost {
 public:
  FuzzHost() : LoopGuardedHost(kLoopingBoxes, kLoopingPumps) {}
  char driveLetter = 'A';
  int disks = 1;
  int okAnswers = kOkAnswers;
  int diskInDrive = 0;  // index into g_tree.disks

  int MessageBox(CWnd* owner, const char* text, const char* caption, UINT flags) override {
    CountBox();
    bool hasCancel = (flags & MB_TYPEMASK) == MB_OKCANCEL;
    bool ok = boxes <= okAnswers || !hasCancel;
    if (ok && std::strcmp(caption, "Disk Info") == 0) ChangeDisk(text);
    if (ok)
      AnswerOk();
    else
      AnswerCancel();
    return ScriptedHost::MessageBox(owner, text, caption, flags);
  }

 private:
  // The disk that the prompt names ("Disk 2", "Empty Disk 2"); a number that
  // is no disk of the run puts in the next one.
  void ChangeDisk(const char* text) {
    unsigned number = 0;
    for (const char* p = std::strstr(text, "Disk "); p != nullptr;
         p = std::strstr(p + 1, "Disk ")) {
      if (p[5] >= '0' && p[5] <= '9') {
        number = static_cast<unsigned>(std::strtoul(p + 5, nullptr, 10));
        break;
      }
    }
    diskInDrive = number >= 1 && number <= static_cast<unsigned>(disks)
                      ? static_cast<int>(number) - 1
                      : (diskInDrive + 1) % disks;
    SetDriveMedium(driveLetter, g_tree.disks[diskInDrive].c_str());
  }
};

std::string Describe(const FuzzHost& host, const std::string& what) {
  std::string text = what + "\ntranscript:\n" + host.TranscriptText();
  for (const std::string& failure : host.Failures()) text += "script failure: " + failure + "\n";
  return text;
}

// ---- one run ----

// What the drop handler left unfinished when it returned; empty for nothing.
std::string UnfinishedRun(const FuzzHost& host) {
  if (g_runState == Busy) return "the run state is still Busy";
  if (g_pActiveJob != nullptr) return "a job is still active";
  if (LiveDrops() != 0) return "the drop was not released";
  if (host.RunningTimers() != 0) return "the busy timer still runs";
  return std::string();
}

// QUORVANE_FUZZ_TRANSCRIPT=1 prints every run's transcript, to see what a
// seed or a found input does.

void RunInput(const FuzzInput& in) {
  fs::path chosen = in.options & kOptIntoRoot ? g_tree.dest : g_tree.dest / "OUT";
  fs::path first = PrepareTree(in, chosen);
  if ((in.more & kMoreReadError) && !first.empty()) InjectReadError(first.c_str(), in.faultOffset);
  char letter = in.options & kOptDriveB ? 'B' : 'A';
  std::string disk = g_tree.disks[0].string();
  std::string bait = g_tree.bait.string();
  std::string drives = (letter == 'A' ? "A=removable:" + disk + ";B=removable:" + bait
                                      : "A=removable:" + bait + ";B=removable:" + disk) +
                       ";C=fixed:" + g_tree.dest.string();
  if (in.options & kOptSmallDest) drives += "@" + std::to_string(kSmallDestBytes);
  if (!SetDriveOverride(drives.c_str())) Fatal("bad drive override " + drives);

  Snapshot before = TakeSnapshot(chosen);
  int descriptors = OpenDescriptors();
  g_readableRoots.clear();
  for (int i = 0; i < in.Disks(); ++i) g_readableRoots.push_back(g_tree.disks[i].string() + "/");
  g_chosenFolder = chosen.string();
  g_openBreach.clear();
  SetFileOpenObserver(CheckOpen);

  g_runState = Idle;
  g_pActiveJob = nullptr;
  std::string breach;
  {
    FuzzHost host;
    host.driveLetter = letter;
    host.disks = in.Disks();
    host.okAnswers = std::max(0, kOkAnswers - (in.more & kMoreFewerOks));
    bool cancel = in.more & kMoreCancelDialog;
    bool intoRoot = in.options & kOptIntoRoot;
    bool tick = in.options & kOptPromptEach;
    host.dialogSteps.push_back(step::Do([&host, &breach, intoRoot, tick, cancel](CDialog& dialog) {
      // A start file that is no chunk file is split onto the disks instead:
      // that dialog (mode Write) is cancelled.
      CWnd* heading = dialog.GetDlgItem(kDestHeadingId);
      if (cancel || heading == nullptr ||
          heading->WindowText() != "Original Source File Location:") {
        dialog.ClickControl(IDCANCEL);
        return;
      }
      bool picked = dialog.SelectListEntry(kDestDriveListId, "C:") &&
                    (intoRoot || dialog.SelectListEntry(kDestFolderListId, "OUT"));
      // Ticked at the first showing only: the checkbox flips the shared flag.
      if (picked && tick && host.dialogs == 1) picked = dialog.ClickControl(kDestPromptCheckId);
      if (picked) picked = dialog.ClickControl(IDOK);
      if (!picked && breach.empty())
        breach = "the destination dialog refused the pick of the chosen folder";
      if (!picked) dialog.ClickControl(IDCANCEL);
    }));

    g_pMainDialog = new CMainDialog;
    if (in.options & kOptExit) {
      host.OnPump(in.exitPump + 1u, [&host] {
        if (g_pMainDialog != nullptr) host.Click(*g_pMainDialog, IDCANCEL);
      });
    }
    std::string start = std::string(1, letter) +
                        (in.more & kMoreStartInFolder ? ":\\SUB\\" : ":\\") + ChunkFileName(0);
    g_pMainDialog->OnDropFiles(MakeDrop({start}));

    if (breach.empty()) breach = UnfinishedRun(host);
    host.RunPostedMessages();  // the main loop: a posted cancel closes the window
    if (breach.empty() && !host.Failures().empty())
      breach = "the script went wrong (a box or dialog unanswered or left open)";
    if (breach.empty() && !g_openBreach.empty())
      breach = g_openBreach + ", outside the disks or the chosen folder";
    delete g_pMainDialog;
    g_pMainDialog = nullptr;
    if (!breach.empty()) Fatal(Describe(host, breach));
    if (g_showTranscripts) std::fprintf(stderr, "%s", Describe(host, "run:").c_str());

    SetFileOpenObserver(nullptr);
    if (OpenDescriptors() != descriptors) Fatal(Describe(host, "a file was left open"));
    std::string difference = SnapshotDifference(before, TakeSnapshot(chosen));
    if (!difference.empty())
      Fatal(Describe(host,
                     "changed outside the chosen folder " + chosen.string() + ":\n" + difference));
  }
  ClearDiskFaults();
  g_runState = Idle;
}

// ---- the seed corpus ----

struct SourceFile {
  std::string name;  // under C:\DATA
  std::size_t size;
};

// Splits the files onto disks of `capacity` bytes with the split engine and
// returns the input that lays out the set as it came.
FuzzInput WriteSet(const std::vector<SourceFile>& sources, std::uint64_t capacity,
                   std::uint8_t options) {
  fs::path src = g_tree.root / "src";
  std::error_code error;
  fs::remove_all(src, error);
  for (const fs::path& disk : g_tree.disks) fs::remove_all(disk, error);
  for (const fs::path& disk : g_tree.disks) fs::create_directory(disk);
  fs::create_directories(src / "DATA");
  fs::create_directories(src / "QV");
  WriteFile(src / "QV" / "QUORVANE.EXE", std::string(700, 'q'));
  std::snprintf(g_szModulePath, sizeof g_szModulePath, "%s", "C:\\QV\\QUORVANE.EXE");

  std::vector<std::string> paths;
  unsigned seed = 7;
  for (const SourceFile& source : sources) {
    std::string bytes(source.size, '\0');
    for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    WriteFile(src / "DATA" / source.name, bytes);
    paths.push_back("C:\\DATA\\" + source.name);
  }
  std::string drives = "A=removable:" + g_tree.disks[0].string() + "@" + std::to_string(capacity) +
                       ";B=removable:;C=fixed:" + src.string();
  if (!SetDriveOverride(drives.c_str())) Fatal("bad drive override " + drives);

  FuzzInput in;
  in.options = options;
  {
    FuzzHost host;
    host.disks = kMaxDisks;
    host.dialogSteps = {step::SelectEntry(kDestDriveListId, "A:"), step::Click(IDOK)};
    g_pMainDialog = new CMainDialog;
    g_pMainDialog->OnDropFiles(MakeDrop(paths));
    host.RunPostedMessages();
    bool complete = false;
    for (const std::string& line : host.Transcript())
      if (line.find("\"Copy Complete\"") != std::string::npos) complete = true;
    delete g_pMainDialog;
    g_pMainDialog = nullptr;
    if (!complete) Fatal(Describe(host, "the split engine did not complete the seed set"));
  }
  for (int disk = 0; disk < kMaxDisks; ++disk) {
    for (const fs::directory_entry& entry : fs::directory_iterator(g_tree.disks[disk])) {
      std::string name = entry.path().filename().string();
      if (name.rfind("QV_", 0) != 0) continue;  // the program copy is no part of the chain
      DiskFile file;
      file.flags = static_cast<std::uint8_t>(disk);
      file.sequence = name == "QV_START.ZKV"
                          ? 0
                          : static_cast<WORD>(std::strtoul(name.c_str() + 3, nullptr, 10));
      file.bytes = ReadFile(entry.path());
      in.files.push_back(std::move(file));
    }
  }
  // The start file first, the others in chain order, as a reader meets them.
  std::sort(in.files.begin(), in.files.end(),
            [](const DiskFile& a, const DiskFile& b) { return a.sequence < b.sequence; });
  int used = 1;
  for (const DiskFile& file : in.files) used = std::max(used, (file.flags & kRecDisk) + 1);
  in.options = static_cast<std::uint8_t>((in.options & ~kOptDisks) | (used - 1));
  SetDriveOverride(nullptr);
  return in;
}

// Rewrites the header of the file of `sequence` in a copy of the set.
template <typename Change>
FuzzInput WithHeader(FuzzInput in, WORD sequence, Change change) {
  for (DiskFile& file : in.files) {
    ChunkHeader header;
    if (file.sequence != sequence ||
        ReadChunkHeader(reinterpret_cast<const BYTE*>(file.bytes.data()), file.bytes.size(),
                        &header) != HeaderRead::Whole)
      continue;
    change(header);
    EncodeChunkHeader(header, reinterpret_cast<BYTE*>(file.bytes.data()));
  }
  return in;
}

std::map<std::string, std::string> MakeSeeds() {
  std::map<std::string, FuzzInput> seeds;
  seeds["one-file"] = WriteSet({{"SURVEY.DAT", 100}}, 1457664, 0);
  seeds["two-files-into-root"] =
      WriteSet({{"REPORT.DOC", 10}, {"SURVEY.DAT", 20}}, 1457664, kOptIntoRoot);
  seeds["empty-and-whole-block"] =
      WriteSet({{"EMPTY.DAT", 0}, {"SURVEY.DAT", 4096}}, 1457664, kOptExisting);
  FuzzInput span = WriteSet({{"SURVEY.DAT", 9000}}, 6144, 0);
  seeds["span-two-disks"] = span;
  seeds["three-disks-drive-b-prompt-each"] = WriteSet(
      {{"A.DAT", 3000}, {"B.DAT", 4000}, {"C.DAT", 2500}}, 6144, kOptDriveB | kOptPromptEach);
  FuzzInput small = span;
  small.options |= kOptIntoRoot | kOptSmallDest;
  seeds["span-into-small-destination"] = small;
  FuzzInput exit = span;
  exit.options |= kOptExit;
  exit.exitPump = 0;  // Exit after the first block
  seeds["span-exit-while-copying"] = exit;

  FuzzInput cancelled = span;
  cancelled.more = kMoreCancelDialog;
  seeds["span-dialog-cancelled"] = cancelled;
  FuzzInput kept = seeds["empty-and-whole-block"];
  kept.more = kOkAnswers;  // no OK at all: the overwrite warning is cancelled
  seeds["existing-file-kept"] = kept;
  FuzzInput badSector = span;
  badSector.more = kMoreReadError;
  badSector.faultOffset = 5000;
  seeds["span-read-error"] = badSector;

  FuzzInput fromFolder = span;
  fromFolder.more = kMoreStartInFolder;
  fromFolder.files.front().flags |= kRecInFolder;  // the next chunk is still looked for in the root
  seeds["start-file-in-folder"] = fromFolder;

  // Damaged sets: what the engine must take as a faulty disk.
  seeds["chain-back-to-start"] = WithHeader(span, 0, [](ChunkHeader& h) {
    SetChunkHeaderTexts(&h, h.sourcePath, "A:\\QV_START.ZKV");
    h.nextDiskNumber = h.diskNumber;
  });
  seeds["source-path-climbs"] = WithHeader(
      span, 0, [](ChunkHeader& h) { SetChunkHeaderTexts(&h, "C:\\DATA\\..", h.nextChunkPath); });
  seeds["next-path-climbs"] = WithHeader(span, 0, [](ChunkHeader& h) {
    SetChunkHeaderTexts(&h, h.sourcePath, "A:\\..\\QV_00001.ZKV");
  });
  FuzzInput inFolder = WithHeader(span, 0, [](ChunkHeader& h) {
    SetChunkHeaderTexts(&h, h.sourcePath, "A:\\SUB\\QV_00001.ZKV");
  });
  inFolder.files.back().flags |= kRecInFolder;
  seeds["next-path-in-folder"] = inFolder;
  FuzzInput foreign =
      WithHeader(span, 1, [](ChunkHeader& h) { h.setId = static_cast<WORD>(h.setId ^ 0x5A5A); });
  foreign.more = kOkAnswers - 3;  // the wrong disk twice, then Cancel
  seeds["foreign-second-disk"] = foreign;
  FuzzInput shortHeader = span;
  shortHeader.files[0].bytes.resize(200);
  seeds["short-start-header"] = shortHeader;
  FuzzInput readOnly = span;
  readOnly.files.back().flags |= kRecReadOnly;
  seeds["read-only-second-chunk"] = readOnly;

  std::map<std::string, std::string> encoded;
  for (const auto& [name, in] : seeds) encoded[name] = Encode(in);
  return encoded;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::Initialize(*argc, *argv, MakeTree, MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RunInput(Parse(data, size));
  return 0;
}
