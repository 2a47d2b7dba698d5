// Fuzz targets: whole splits and restores while the medium misbehaves at
// points the input chooses. The program may fail in any of its ways, but when
// it says a set or a restore is complete, every byte must be where it
// belongs.
//
// Built three times from this file: quorvane_fuzz_split (QUORVANE_FAULT_MODE
// 1), quorvane_fuzz_restore (QUORVANE_FAULT_MODE 2) and quorvane_fuzz_split_fat
// (mode 1 on media that keep no quotas, as FAT: QUORVANE_KEEP_NO_QUOTAS, so
// that the chunks gather their writes and a refusal shows only when they go
// out).
//
// Split: the input gives a job of one to five files (contents drawn from a
// seed), the capacities of the empty disks (virtual disks around the 4712-byte
// boundary, a few blocks above it, or floppies), a fault schedule and the
// user's choices. The files are dropped on a real CMainDialog under the
// scripted host; the user picks the removable drive and answers every disk
// prompt by putting the next empty disk in. Afterwards the run must have
// ended, with the drop released once and no job left, and nothing but the
// disks may have changed. When the transcript shows "Copy Complete", the
// disks must pass the chain check below, and the restore engine, run on them
// by a user who puts in each disk by the number it was written as, must
// rebuild every file byte for byte.
//
// Restore: the input gives a job as above, which the harness lays out as a
// sound set of its own making, a fault schedule and the user's choices. The
// start file is dropped; the user picks the folder and answers every prompt
// with the disk it asks for. When the transcript shows "Quorvane Restore
// Complete..", every file must equal its source; otherwise every file the run
// finished before the fault must, and every other file of the set in the
// folder is a part of its source or the file that was there before. Nothing
// outside the chosen folder may change.
//
// In both: a completion shown after a commit that the medium refused is a
// finding too, whatever the bytes look like.
//
// A finding prints the transcript and aborts, which libFuzzer reports as a
// crash and keeps the input. QUORVANE_FUZZ_TRANSCRIPT=1 prints every run.
// -make_seeds=DIR writes the seed corpus.
//
// Input, little-endian:
//   options u8, capacity u8, variation u8, seed u8,
//   per file (count from the options): size class u8, size value u16,
//   then up to kMaxFaults faults: kind u8, argument u8, number u16.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "FuzzSupport.h"
#include "app/MainDialog.h"
#include "dialogs/DestinationDialog.h"
#include "intake/CopyJob.h"
#include "platform/disk/Drives.h"
#include "platform/window/Drop.h"
#include "services/CopyServices.h"
#include "support/DiskFaults.h"
#include "support/ScriptedHost.h"
#include "support/TestDrives.h"

#ifndef QUORVANE_FAULT_MODE
#define QUORVANE_FAULT_MODE 1
#endif

namespace fs = std::filesystem;

namespace {

using fuzzsupport::EmptyFolder;
using fuzzsupport::Fatal;
using fuzzsupport::g_showTranscripts;
using fuzzsupport::OpenDescriptors;
using fuzzsupport::ReadFile;
using fuzzsupport::Snapshot;
using fuzzsupport::SnapshotDifference;
using fuzzsupport::WriteFile;

#ifndef QUORVANE_KEEP_NO_QUOTAS
#define QUORVANE_KEEP_NO_QUOTAS 0
#endif

constexpr bool kSplitMode = QUORVANE_FAULT_MODE == 1;
constexpr bool kKeepNoQuotas = QUORVANE_KEEP_NO_QUOTAS != 0;
constexpr const char* kTargetName = !kSplitMode     ? "quorvane_fuzz_restore"
                                    : kKeepNoQuotas ? "quorvane_fuzz_split_fat"
                                                    : "quorvane_fuzz_split";

constexpr int kMaxFiles = 5;
constexpr int kMaxFaults = 6;
constexpr int kMaxMedia = 96;              // empty disks at hand; the user gives up after them
constexpr int kLoopingBoxes = 400;         // more boxes than any run needs: a loop
constexpr unsigned kLoopingPumps = 40000;  // more pumps than the largest job needs
constexpr std::uint32_t kProgramBytes = 1000;
constexpr std::uint32_t kFloppyBytes = 1457664;
constexpr std::size_t kHeaderBytes = 308;
constexpr WORD kEnd = 0xFFFF;

// Options byte, split.
constexpr std::uint8_t kOptFiles = 0x07;         // files: value % 5 + 1
constexpr std::uint8_t kOptDriveB = 0x08;        // the disks go into drive B
constexpr std::uint8_t kOptRunsFromDisk = 0x10;  // the program runs from the disk drive: no copy
constexpr std::uint8_t kOptDropTwice = 0x20;     // the first file is dropped twice, in another case
constexpr std::uint8_t kOptCapacityClass = 0xC0;
// Options byte, restore (files and drive B as above).
constexpr std::uint8_t kOptPromptEach = 0x10;  // tick "Prompt again on NEXT file."
constexpr std::uint8_t kOptExisting = 0x20;    // the folder holds the first file's name already
constexpr std::uint8_t kOptExistingReadOnly = 0x40;  // ... marked read-only
constexpr std::uint8_t kOptSmallDest = 0x80;  // restore into the root of a small virtual drive

// Fault kinds, split.
enum SplitFault : std::uint8_t {
  kSfRefuseNoRoom,      // writes to disk k refused at byte N, as over a quota
  kSfRefuseIo,          // ... as a failing medium
  kSfRefuseTooBig,      // at pump N the file being written reaches its largest size
                        // after 16 x k more bytes
  kSfCommitFails,       // every commit on disk k fails
  kSfSourceReadError,   // source file k fails at byte N
  kSfYankOut,           // at pump N the disk is pulled out
  kSfYankSwap,          // at pump N the disk is pulled out and the next empty one put in
  kSfPromptOut,         // at disk prompt k the drive is left empty
  kSfPromptPrevious,    // at disk prompt k the disk before is put in again
  kSfPromptForeign,     // at disk prompt k a disk of another set is put in
  kSfExit,              // Exit at pump N
  kSfCancel,            // Cancel at box k
  kSfPumpRefuse,        // at pump N, writes to the disk in the drive are refused
  kSfPumpCommit,        // at pump N, commits on the disk in the drive start failing
  kSfProgramReadError,  // the program file fails at byte N
  kSfChunkNameTaken,    // disk k holds a read-only file of chunk name N % 8
  kSfSourceLocked,      // at pump N source file k is marked read-only
  kSplitFaultKinds
};
// Fault kinds, restore.
enum RestoreFault : std::uint8_t {
  kRfRefuseNoRoom,  // writes to the folder refused at byte N
  kRfRefuseIo,
  kRfRefuseTooBig,    // at pump N the file being written reaches its largest size
  kRfCommitFails,     // from pump N, commits in the folder fail
  kRfChunkReadError,  // chunk k of the set fails at byte N
  kRfPromptOut,       // at disk prompt k the drive is left empty
  kRfPromptWrong,     // at disk prompt k another disk of the set is put in
  kRfPromptForeign,   // at disk prompt k a disk of another set is put in
  kRfExit,            // Exit at pump N
  kRfCancel,          // Cancel at box k
  kRfPumpRefuse,      // at pump N, writes to the folder are refused
  kRestoreFaultKinds
};

struct Fault {
  std::uint8_t kind = 0;
  std::uint8_t arg = 0;
  WORD number = 0;
};

struct Input {
  std::uint8_t options = 0;
  std::uint8_t capacity = 0;
  std::uint8_t variation = 0;
  std::uint8_t seed = 0;
  std::vector<std::uint32_t> sizes;
  std::vector<std::pair<std::uint8_t, WORD>> sizeCodes;
  std::vector<Fault> faults;
};

// A size class and value: sizes of every kind that matters to the chunking,
// empty files and whole blocks among them. Most are small, so that an input
// stays cheap; two classes of sixteen reach a few hundred kilobytes.
std::uint32_t SizeOf(std::uint8_t cls, WORD value) {
  const std::uint32_t few = value % 8u;    // up to 7 blocks
  const std::uint32_t many = value % 80u;  // up to 79 blocks
  switch (cls % 16) {
    case 0:
    case 1:
      return value % 97u;
    case 2:
    case 3:
      return few * 4096u;
    case 4:
      return few == 0 ? 4095u : few * 4096u - 1;
    case 5:
      return few * 4096u + 1;
    case 6:
      return few * 4096u + (4096u - static_cast<std::uint32_t>(kHeaderBytes));
    case 7:
    case 8:
    case 9:
    case 10:
      return value % 20000u;
    case 11:
    case 12:
      return value % 40000u;
    case 13:
      return value;
    case 14:
      return many * 4096u;
    default:
      return static_cast<std::uint32_t>(value) * 5u;
  }
}

WORD ReadU16(const std::uint8_t* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

Input Parse(const std::uint8_t* data, std::size_t size) {
  Input in;
  std::size_t at = 0;
  auto byte = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  in.options = byte();
  in.capacity = byte();
  in.variation = byte();
  in.seed = byte();
  int files = (in.options & kOptFiles) % kMaxFiles + 1;
  for (int i = 0; i < files; ++i) {
    std::uint8_t cls = byte();
    WORD value = 0;
    if (size - std::min(at, size) >= 2) {
      value = ReadU16(data + at);
      at += 2;
    } else {
      at = size;
    }
    in.sizeCodes.push_back({cls, value});
    in.sizes.push_back(SizeOf(cls, value));
  }
  while (size - std::min(at, size) >= 4 && in.faults.size() < kMaxFaults) {
    Fault f;
    f.kind =
        static_cast<std::uint8_t>(data[at] % (kSplitMode ? static_cast<int>(kSplitFaultKinds)
                                                         : static_cast<int>(kRestoreFaultKinds)));
    f.arg = data[at + 1];
    f.number = ReadU16(data + at + 2);
    at += 4;
    in.faults.push_back(f);
  }
  return in;
}

std::string Encode(const Input& in) {
  std::string out;
  out.push_back(static_cast<char>(in.options));
  out.push_back(static_cast<char>(in.capacity));
  out.push_back(static_cast<char>(in.variation));
  out.push_back(static_cast<char>(in.seed));
  for (const auto& [cls, value] : in.sizeCodes) {
    out.push_back(static_cast<char>(cls));
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
  }
  for (const Fault& f : in.faults) {
    out.push_back(static_cast<char>(f.kind));
    out.push_back(static_cast<char>(f.arg));
    out.push_back(static_cast<char>(f.number & 0xFF));
    out.push_back(static_cast<char>(f.number >> 8));
  }
  return out;
}

// Contents of file `index` of a job drawn from `seed`: different for every
// file, so that a chunk of the wrong file shows.
std::string Contents(std::uint32_t size, std::uint8_t seed, int index) {
  std::string bytes(size, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull *
                    (static_cast<std::uint64_t>(seed) * 8 + static_cast<std::uint64_t>(index) + 1);
  std::size_t at = 0;
  while (at < size) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::size_t n = std::min<std::size_t>(8, size - at);
    std::memcpy(&bytes[at], &x, n);
    at += n;
  }
  return bytes;
}

// ---- the chunk header, read and written here apart from the program ----

struct Header {
  std::string magic;  // the first 7 bytes up to a NUL
  std::string sourcePath;
  WORD diskNumber = 0;
  WORD nextDiskNumber = 0;
  std::string nextChunkPath;
  WORD setId = 0;
  std::uint32_t fileSize = 0;
  WORD fileCount = 0;
  WORD fileIndex = 0;
};

std::string TextAt(const std::string& bytes, std::size_t offset, std::size_t width) {
  std::string text = bytes.substr(offset, width);
  std::size_t nul = text.find('\0');
  return nul == std::string::npos ? text : text.substr(0, nul);
}

WORD U16At(const std::string& b, std::size_t at) {
  return static_cast<WORD>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1])
                                                                  << 8);
}

Header ReadHeader(const std::string& bytes) {
  Header h;
  h.magic = TextAt(bytes, 0, 7);
  h.sourcePath = TextAt(bytes, 7, 255);
  h.diskNumber = U16At(bytes, 262);
  h.nextDiskNumber = U16At(bytes, 264);
  h.nextChunkPath = TextAt(bytes, 266, 20);
  h.setId = U16At(bytes, 298);
  h.fileSize = U16At(bytes, 300) | static_cast<std::uint32_t>(U16At(bytes, 302)) << 16;
  h.fileCount = U16At(bytes, 304);
  h.fileIndex = U16At(bytes, 306);
  return h;
}

void PutText(std::string* b, std::size_t at, const std::string& text) {
  b->replace(at, text.size(), text);
}
void PutU16At(std::string* b, std::size_t at, WORD v) {
  (*b)[at] = static_cast<char>(v & 0xFF);
  (*b)[at + 1] = static_cast<char>(v >> 8);
}

std::string WriteHeader(const Header& h) {
  std::string b(kHeaderBytes, '\0');
  PutText(&b, 0, h.magic);
  PutText(&b, 7, h.sourcePath.substr(0, 254));
  PutU16At(&b, 262, h.diskNumber);
  PutU16At(&b, 264, h.nextDiskNumber);
  PutText(&b, 266, h.nextChunkPath.substr(0, 19));
  PutU16At(&b, 298, h.setId);
  PutU16At(&b, 300, static_cast<WORD>(h.fileSize & 0xFFFF));
  PutU16At(&b, 302, static_cast<WORD>(h.fileSize >> 16));
  PutU16At(&b, 304, h.fileCount);
  PutU16At(&b, 306, h.fileIndex);
  return b;
}

std::string ChunkName(unsigned sequence) {
  char name[32];
  if (sequence == 0)
    std::snprintf(name, sizeof name, "QV_START.ZKV");
  else
    std::snprintf(name, sizeof name, "QV_%05u.ZKV", sequence);
  return name;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return text;
}

// ---- the temporary tree ----

struct Tree {
  fs::path root;
  fs::path c;         // C:, the sources, the program and the restore folder
  fs::path d;         // D:, a small virtual drive to restore into
  fs::path sentinel;  // outside every drive
  fs::path media[kMaxMedia];
  fs::path foreign;  // a disk of another set, with a file of the user's
};
Tree g_tree;

// The disk of another set: a start file and a second chunk of set 0x1234,
// and a file of the user's.
void FillForeign() {
  EmptyFolder(g_tree.foreign);
  for (unsigned sequence = 0; sequence < 3; ++sequence) {
    Header h;
    h.magic = "QV1.01";
    h.sourcePath = "C:\\OTHER\\OTHER.DAT";
    h.diskNumber = static_cast<WORD>(sequence + 1);
    h.nextDiskNumber = sequence == 2 ? kEnd : static_cast<WORD>(sequence + 2);
    h.nextChunkPath = "A:\\" + ChunkName(sequence + 1);
    h.setId = 0x1234;
    h.fileSize = 30;
    h.fileCount = 1;
    WriteFile(g_tree.foreign / ChunkName(sequence), WriteHeader(h) + "0123456789");
  }
  WriteFile(g_tree.foreign / "LETTER.TXT", "the user's own file on that disk");
}

void MakeTree() {
  g_tree.root = fuzzsupport::MakeTreeRoot();
  g_tree.c = g_tree.root / "c";
  g_tree.d = g_tree.root / "d";
  g_tree.sentinel = g_tree.root / "sentinel";
  g_tree.foreign = g_tree.root / "foreign";
  for (const fs::path& p : {g_tree.c / "DATA", g_tree.c / "QV", g_tree.c / "OUT", g_tree.d,
                            g_tree.sentinel, g_tree.foreign})
    fs::create_directories(p);
  for (int i = 0; i < kMaxMedia; ++i) {
    g_tree.media[i] = g_tree.root / "disks" / ("m" + std::to_string(i + 1));
    fs::create_directories(g_tree.media[i]);
  }
  WriteFile(g_tree.c / "QV" / "QUORVANE.EXE", std::string(kProgramBytes, 'q'));
  WriteFile(g_tree.c / "KEEP.DAT", "beside the folders the run may change");
  WriteFile(g_tree.sentinel / "KEEP.DAT", "outside every drive");
  FillForeign();
}

// What the tree holds outside the places a run may change; `roots` are the
// folders to look at, the whole tree when empty.
Snapshot TakeSnapshot(const std::vector<fs::path>& mayChange, std::vector<fs::path> roots = {}) {
  if (roots.empty()) roots.push_back(g_tree.root);
  return fuzzsupport::TakeSnapshot(roots, mayChange);
}

// ---- what a run opens, and which commits fail ----

struct OpenEvent {
  std::string host;
  std::string mode;
  std::uint64_t sizeAtOpen = 0;
  bool commitFails = false;  // a commit of this stream is refused
};
std::vector<OpenEvent> g_opens;
// Folders whose commits fail from now on, with the time (index into g_opens)
// they began.
std::vector<std::pair<std::string, std::size_t>> g_failingCommits;

bool Writes(const std::string& mode) {
  return mode[0] != 'r' || mode.find('+') != std::string::npos;
}

void ObserveOpen(const char* hostPath, const char* mode) {
  OpenEvent e;
  e.host = hostPath;
  e.mode = mode;
  struct ::stat st;
  if (::stat(hostPath, &st) == 0) e.sizeAtOpen = static_cast<std::uint64_t>(st.st_size);
  std::string folder = fs::path(e.host).parent_path().string();
  for (const auto& [failing, since] : g_failingCommits)
    if (failing == folder) e.commitFails = true;
  g_opens.push_back(e);
}

// Commits in `folder` fail from now on. The stream last opened there for
// writing is taken to be still open, as at a pump: its commit fails too.
void FailCommits(const fs::path& folder) {
  if (!InjectCommitFailure(folder.c_str()))
    Fatal("cannot inject a commit failure at " + folder.string());
  std::string f = folder.string();
  for (auto it = g_opens.rbegin(); it != g_opens.rend(); ++it) {
    if (fs::path(it->host).parent_path().string() == f && Writes(it->mode)) {
      it->commitFails = true;
      break;
    }
  }
  g_failingCommits.push_back({f, g_opens.size()});
}

// The file last opened for writing, taken to be open now as at a pump,
// reaches its largest size after `bytes` more: the limit of one file, not of
// the medium.
void ReachLargestSize(std::uint64_t bytes) {
  for (auto it = g_opens.rbegin(); it != g_opens.rend(); ++it) {
    if (Writes(it->mode)) {
      InjectWriteFault(it->host.c_str(), bytes, kWriteFaultTooBig);
      return;
    }
  }
}

// Files written through a stream whose commit was refused: the last open of
// each file for writing, where it grew (or was created) during that open.
std::vector<std::string> RefusedCommits() {
  std::map<std::string, const OpenEvent*> last;
  for (const OpenEvent& e : g_opens)
    if (Writes(e.mode)) last[e.host] = &e;
  std::vector<std::string> refused;
  for (const auto& [host, e] : last) {
    if (!e->commitFails) continue;
    struct ::stat st;
    if (::stat(host.c_str(), &st) != 0) continue;
    bool wrote = static_cast<std::uint64_t>(st.st_size) > e->sizeAtOpen ||
                 (e->mode[0] == 'w' && st.st_size > 0);
    if (wrote) refused.push_back(host);
  }
  return refused;
}

// ---- the user ----

int NumberAfterDisk(const char* text) {
  for (const char* p = std::strstr(text, "Disk "); p != nullptr; p = std::strstr(p + 1, "Disk "))
    if (p[5] >= '0' && p[5] <= '9') return static_cast<int>(std::strtoul(p + 5, nullptr, 10));
  return 0;
}

class FaultHost : public fuzzsupport::LoopGuardedHost {
 public:
  FaultHost() : LoopGuardedHost(kLoopingBoxes, kLoopingPumps) {}
  int cancelAtBox = 0;                                              // 0: never
  int prompts = 0;                                                  // Disk Info boxes so far
  std::function<void(const char* text, const char* caption)> onOk;  // the user's action at an OK

  int MessageBox(CWnd* owner, const char* text, const char* caption, UINT flags) override {
    CountBox();
    bool hasCancel = (flags & MB_TYPEMASK) == MB_OKCANCEL;
    if (hasCancel && boxes == cancelAtBox) {
      AnswerCancel();
    } else {
      if (std::strcmp(caption, "Disk Info") == 0) ++prompts;
      if (onOk) onOk(text, caption);
      AnswerOk();
    }
    return ScriptedHost::MessageBox(owner, text, caption, flags);
  }

  bool Shows(const std::string& piece) const {
    for (const std::string& line : Transcript())
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }
};

std::string Describe(const ScriptedHost& host, const std::string& what) {
  std::string text = what + "\ntranscript:\n" + host.TranscriptText();
  for (const std::string& failure : host.Failures()) text += "script failure: " + failure + "\n";
  return text;
}

constexpr char kRestoreCompleteBox[] = "\"Restore Complete\": Quorvane Restore Complete..";

// ---- the drive table ----

struct Drives {
  char letter = 'A';  // the removable drive the disks go into
  fs::path medium;    // empty: no disk in it
  std::uint64_t capacity = 0;
  bool smallDest = false;
  std::uint64_t destCapacity = 0;

  void Apply() const {
    std::string disk = "removable:" + medium.string();
    if (!medium.empty() && capacity) disk += "@" + std::to_string(capacity);
    std::string text =
        std::string(letter == 'A' ? "A=" + disk + ";B=removable:" : "A=removable:;B=" + disk) +
        ";C=fixed:" + g_tree.c.string();
    if (smallDest) text += ";D=fixed:" + g_tree.d.string() + "@" + std::to_string(destCapacity);
    if (!SetDriveOverride(text.c_str())) Fatal("bad drive override " + text);
  }
};

// What every run must leave: ended, drop released once, no job.
std::string UnfinishedRun(const FaultHost& host, int invalidFinishes) {
  if (g_runState == Busy) return "the run state is still Busy";
  if (g_pActiveJob != nullptr) return "a job is still active";
  if (LiveDrops() != 0) return "the drop was not released";
  if (InvalidDragFinishes() != invalidFinishes) return "the drop was released twice";
  if (host.RunningTimers() != 0) return "the busy timer still runs";
  return std::string();
}

// Drops `paths` on a new main window under `host` and runs the main loop
// after the handler; returns what the run left unfinished.
std::string DropOnMainWindow(FaultHost& host, const std::vector<std::string>& paths) {
  g_runState = Idle;
  g_pActiveJob = nullptr;
  int invalid = InvalidDragFinishes();
  g_pMainDialog = new CMainDialog;
  g_pMainDialog->OnDropFiles(MakeDrop(paths));
  std::string breach = UnfinishedRun(host, invalid);
  host.RunPostedMessages();  // a posted cancel closes the window
  if (breach.empty() && !host.Failures().empty())
    breach = "the script went wrong (a box or dialog unanswered)";
  delete g_pMainDialog;
  g_pMainDialog = nullptr;
  return breach;
}

// The pick of a restore's drive and folder (null: its root) or of a split's
// drive.
enum class Pick { Split, Restore };
std::vector<DialogStep> PickSteps(Pick pick, const char* drive, const char* folder, bool tick,
                                  FaultHost& host) {
  const bool forRestore = pick == Pick::Restore;
  return {step::Do([drive, folder, tick, forRestore, &host](CDialog& dialog) {
    // A start file the drop cannot read is taken for a plain file: the
    // split's dialog, which a user who came to restore cancels.
    CWnd* heading = dialog.GetDlgItem(kDestHeadingId);
    bool restoring =
        heading != nullptr && heading->WindowText() == "Original Source File Location:";
    if (restoring != forRestore) {
      dialog.ClickControl(IDCANCEL);
      return;
    }
    bool picked = dialog.SelectListEntry(kDestDriveListId, drive) &&
                  (folder == nullptr || dialog.SelectListEntry(kDestFolderListId, folder));
    if (picked && tick && host.dialogs == 1) picked = dialog.ClickControl(kDestPromptCheckId);
    if (picked) picked = dialog.ClickControl(IDOK);
    if (!picked) Fatal(std::string("the destination dialog refused the pick of ") + drive);
  })};
}

// ---- the job's source files, kept from run to run while they stay the same ----

struct Job {
  std::vector<std::string> paths;     // DOS paths, distinct
  std::vector<std::string> contents;  // their bytes
};

std::vector<std::string> g_sourceKeys(kMaxFiles);
std::vector<std::string> g_sourceContents(kMaxFiles);

Job MakeJob(const Input& in) {
  Job job;
  for (std::size_t i = 0; i < in.sizes.size(); ++i) {
    std::string name = "F" + std::to_string(i + 1) + ".DAT";
    job.paths.push_back("C:\\DATA\\" + name);
    std::string key = std::to_string(in.sizes[i]) + "/" + std::to_string(in.seed);
    if (g_sourceKeys[i] != key) {
      g_sourceContents[i] = Contents(in.sizes[i], in.seed, static_cast<int>(i));
      if (kSplitMode) WriteFile(g_tree.c / "DATA" / name, g_sourceContents[i]);
      g_sourceKeys[i] = key;
    }
    job.contents.push_back(g_sourceContents[i]);
  }
  return job;
}

// Folder contents by name.
std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, error)) {
    if (!e.is_regular_file()) continue;
    std::string bytes;
    ReadFile(e.path(), &bytes);
    files[e.path().filename().string()] = bytes;
  }
  return files;
}

// ---- split ----

std::uint64_t DataPerDisk(const Input& in);

// Files of a few hundred kilobytes go onto the larger disks only: on disks
// near the boundary every few kilobytes make a chunk and a prompt, which
// adds time but no new case. A size over the cap loses whole blocks, so it
// keeps its place within a block.
void CapSizes(Input* in) {
  std::uint32_t cap = 0;
  if (kSplitMode) {
    int cls = (in->options & kOptCapacityClass) >> 6;
    cap = cls == 0 || cls == 3 ? 32768 : cls == 1 ? 131072 : 0;
  } else {
    std::uint64_t room = DataPerDisk(*in);
    cap = room < 8192 ? 32768 : room < 65536 ? 131072 : 0;
  }
  if (cap == 0) return;
  for (std::uint32_t& size : in->sizes)
    if (size > cap) size -= (size - cap + 4095) / 4096 * 4096;
}

// Capacity of the kth empty disk (1-based), by the input's choice.
std::uint64_t MediumCapacity(const Input& in, int k) {
  static const int kOffsets[16] = {-1,  0,   1,    103,  104,  105,  407,  408,
                                   409, 512, 1000, 1332, 2048, 3000, 4096, 4200};
  std::uint8_t s = static_cast<std::uint8_t>(in.capacity + k * in.variation);
  int cls = (in.options & kOptCapacityClass) >> 6;
  if (cls == 3) cls = s & 1;
  std::int64_t near = 4712 + kOffsets[s % 16];
  switch (cls) {
    case 0:
      return static_cast<std::uint64_t>(near + 4096 * ((s / 16) % 4));
    case 1:
      return static_cast<std::uint64_t>(near + 4096 * (4 + (s / 16) % 12));
    default:
      return kFloppyBytes;
  }
}

struct SplitRun {
  Drives drives;
  int nextMedium = 0;  // index of the next empty disk
  int inDrive = -1;    // medium index, -1 none, kMaxMedia the foreign disk
  int lastPut = -1;    // the last empty disk put in
  std::set<int> used;  // media that went into the drive
  bool foreignUsed = false;
};

fs::path MediumPath(int index) { return index == kMaxMedia ? g_tree.foreign : g_tree.media[index]; }

// What the chain check finds wrong with the disks; empty when the set is
// sound. The chunks are looked for where the run created them.
std::string ChainCheck(const Job& job, char letter, std::map<WORD, fs::path>* diskMedia) {
  std::map<std::string, fs::path> created;  // chunk name -> its file, as the run created it
  for (const OpenEvent& e : g_opens) {
    fs::path p(e.host);
    std::string name = Upper(p.filename().string());
    if (e.mode[0] == 'w' && name.rfind("QV_", 0) == 0) created[name] = p;
  }
  std::vector<std::size_t> joined(job.paths.size(), 0);  // bytes of each file met so far
  std::vector<bool> seen(job.paths.size(), false);
  std::set<std::string> visited;
  std::string name = "QV_START.ZKV";
  int fileIndex = -1;
  WORD setId = 0;
  WORD disk = 1;
  bool ended = false;
  for (int chunks = 0; !ended; ++chunks) {
    auto where = created.find(name);
    if (where == created.end()) return "the chain names " + name + ", which the run did not write";
    if (!visited.insert(name).second) return "the chain comes back to " + name;
    std::string bytes;
    if (!ReadFile(where->second, &bytes)) return name + " is gone";
    if (bytes.size() < kHeaderBytes) return name + " is shorter than its header";
    Header h = ReadHeader(bytes);
    std::string at = name + " (" + where->second.string() + ")";
    if (h.magic != "QV1.01") return at + " has no finished header";
    if (chunks == 0) {
      setId = h.setId;
      if (setId == kNoSetId) return at + ": the placeholder's set identifier";
    }
    if (h.setId != setId) return at + " belongs to another set";
    if (h.diskNumber != disk)
      return at + " is on disk " + std::to_string(h.diskNumber) + ", the chain said " +
             std::to_string(disk);
    auto medium = diskMedia->find(disk);
    fs::path folder = where->second.parent_path();
    if (medium == diskMedia->end())
      (*diskMedia)[disk] = folder;
    else if (medium->second != folder)
      return at + ": disk " + std::to_string(disk) + " lies on two media, " +
             medium->second.string() + " too";
    if (h.fileCount != job.paths.size()) return at + ": file count " + std::to_string(h.fileCount);
    if (h.fileIndex != fileIndex && h.fileIndex != fileIndex + 1)
      return at + ": file index " + std::to_string(h.fileIndex) + " after " +
             std::to_string(fileIndex);
    if (h.fileIndex >= job.paths.size()) return at + ": file index past the job";
    fileIndex = h.fileIndex;
    seen[fileIndex] = true;
    if (h.sourcePath != job.paths[fileIndex]) return at + ": source path " + h.sourcePath;
    if (h.fileSize != job.contents[fileIndex].size())
      return at + ": file size " + std::to_string(h.fileSize);
    const std::string& source = job.contents[fileIndex];
    const std::size_t length = bytes.size() - kHeaderBytes;
    if (joined[fileIndex] + length > source.size() ||
        source.compare(joined[fileIndex], length, bytes, kHeaderBytes, length) != 0)
      return at + ": its data differ from " + job.paths[fileIndex] + " at byte " +
             std::to_string(joined[fileIndex]);
    joined[fileIndex] += length;
    if (h.nextDiskNumber == kEnd) {
      ended = true;
      break;
    }
    std::string expected = std::string(1, letter) + ":\\";
    if (Upper(h.nextChunkPath).rfind(expected, 0) != 0 || h.nextChunkPath.size() != 15)
      return at + ": next chunk path " + h.nextChunkPath;
    name = Upper(h.nextChunkPath.substr(3));
    disk = h.nextDiskNumber;
  }
  for (std::size_t i = 0; i < job.paths.size(); ++i) {
    if (!seen[i]) return "file " + job.paths[i] + " is not in the set";
    if (joined[i] != job.contents[i].size())
      return "the chunks of " + job.paths[i] + " join to " + std::to_string(joined[i]) +
             " bytes that differ from its " + std::to_string(job.contents[i].size());
  }
  return std::string();
}

// The restore engine over the disks just written, by a user who puts each
// disk in by the number it was written as; what went wrong, or empty.
std::string RestoreCheck(const Job& job, char letter, const std::map<WORD, fs::path>& diskMedia,
                         const std::vector<fs::path>& usedMedia) {
  fs::path out = g_tree.c / "OUT";
  std::vector<fs::path> roots = usedMedia;
  for (const fs::path& p : {g_tree.c, g_tree.d, g_tree.sentinel, g_tree.foreign})
    roots.push_back(p);
  Drives drives;
  drives.letter = letter;
  drives.medium = diskMedia.at(1);
  drives.Apply();
  Snapshot before = TakeSnapshot({out}, roots);
  std::string breach;
  FaultHost host;
  host.dialogSteps = PickSteps(Pick::Restore, "C:", "OUT", false, host);
  host.onOk = [&](const char* text, const char* caption) {
    if (std::strcmp(caption, "Disk Info") != 0) return;
    auto it = diskMedia.find(static_cast<WORD>(NumberAfterDisk(text)));
    if (it == diskMedia.end()) return;
    drives.medium = it->second;
    drives.Apply();
  };
  breach = DropOnMainWindow(host, {std::string(1, letter) + ":\\QV_START.ZKV"});
  if (breach.empty() && !host.Shows(kRestoreCompleteBox))
    breach = "the restore of the set did not complete";
  if (breach.empty()) {
    std::map<std::string, std::string> files = FilesIn(out);
    if (files.size() != job.paths.size())
      breach = "the restore left " + std::to_string(files.size()) + " files";
    for (std::size_t i = 0; breach.empty() && i < job.paths.size(); ++i) {
      std::string name = job.paths[i].substr(job.paths[i].rfind('\\') + 1);
      auto it = files.find(name);
      if (it == files.end() || it->second != job.contents[i])
        breach = "the restore rebuilt " + name + " wrong";
    }
  }
  if (breach.empty()) {
    std::string difference = SnapshotDifference(before, TakeSnapshot({out}, roots));
    if (!difference.empty())
      breach = "the restore changed the disks or other files:\n" + difference;
  }
  if (!breach.empty()) return Describe(host, breach);
  if (g_showTranscripts) std::fprintf(stderr, "%s", Describe(host, "restore of the set:").c_str());
  return std::string();
}

void RunSplit(const Input& in) {
  Job job = MakeJob(in);
  SplitRun run;
  run.drives.letter = in.options & kOptDriveB ? 'B' : 'A';
  run.drives.Apply();
  if (in.options & kOptRunsFromDisk)
    std::snprintf(g_szModulePath, sizeof g_szModulePath, "%c:\\QUORVANE.EXE", run.drives.letter);
  else
    std::snprintf(g_szModulePath, sizeof g_szModulePath, "C:\\QV\\QUORVANE.EXE");

  g_opens.clear();
  g_failingCommits.clear();
  std::vector<std::string> drop = job.paths;
  if (in.options & kOptDropTwice) {
    std::string again = job.paths[0];
    for (std::size_t i = again.rfind('\\') + 1; i < again.size(); ++i)
      again[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(again[i])));
    drop.push_back(again);
  }

  FaultHost host;
  if (kKeepNoQuotas) SetMediaKeepNoQuotas(1);
  std::map<int, int> promptFaults;  // prompt number -> fault kind
  std::vector<std::string> locked;  // sources the schedule marks read-only
  for (const Fault& f : in.faults) {
    int k = f.arg % 8;
    switch (f.kind) {
      case kSfRefuseNoRoom:
      case kSfRefuseIo: {
        int kind = f.kind == kSfRefuseNoRoom ? kWriteFaultNoRoom : kWriteFaultIo;
        if (!InjectWriteFault(g_tree.media[k].c_str(), f.number, kind))
          Fatal("cannot inject a write fault");
        break;
      }
      case kSfCommitFails:
        FailCommits(g_tree.media[k]);
        break;
      case kSfSourceReadError:
        InjectReadError(
            (g_tree.c / "DATA" / ("F" + std::to_string(f.arg % job.paths.size() + 1) + ".DAT"))
                .c_str(),
            f.number + 65536u * ((f.arg >> 4) % 4));
        break;
      case kSfPromptOut:
      case kSfPromptPrevious:
      case kSfPromptForeign:
        promptFaults[f.arg % 16 + 1] = f.kind;
        break;
      case kSfCancel:
        host.cancelAtBox = f.arg + 1;
        break;
      case kSfProgramReadError:
        InjectReadError((g_tree.c / "QV" / "QUORVANE.EXE").c_str(), f.number % kProgramBytes);
        break;
      case kSfChunkNameTaken: {
        fs::path taken = g_tree.media[k] / ChunkName(f.number % 8u);
        WriteFile(taken, "a file of the user's under a chunk name");
        fs::permissions(taken, fs::perms::owner_write, fs::perm_options::remove);
        run.used.insert(k);  // emptied after the run
        break;
      }
      case kSfSourceLocked: {
        std::string source =
            (g_tree.c / "DATA" / ("F" + std::to_string(f.arg % job.paths.size() + 1) + ".DAT"))
                .string();
        locked.push_back(source);
        host.OnPump(f.number + 1u, [source] { SetFileReadOnly(source.c_str(), 1); });
        break;
      }
      default: {
        unsigned pump = f.number + 1u;
        std::uint8_t kind = f.kind;
        std::uint8_t arg = f.arg;
        host.OnPump(pump, [&run, &host, kind, arg] {
          if (kind == kSfExit) {
            if (g_pMainDialog != nullptr) host.Click(*g_pMainDialog, IDCANCEL);
            return;
          }
          if (kind == kSfRefuseTooBig) {
            ReachLargestSize(arg * 16u);
            return;
          }
          if (run.inDrive < 0) return;
          fs::path medium = MediumPath(run.inDrive);
          if (kind == kSfPumpRefuse) {
            int k2 = arg % 3 == 0   ? kWriteFaultNoRoom
                     : arg % 3 == 1 ? kWriteFaultIo
                                    : kWriteFaultTooBig;
            InjectWriteFault(medium.c_str(), (arg >> 2) * 16u, k2);
            return;
          }
          if (kind == kSfPumpCommit) {
            FailCommits(medium);
            return;
          }
          // Pulled out while a file on it is open: whatever is still to be
          // written there fails, and so does the commit.
          InjectWriteFault(medium.c_str(), 0, kWriteFaultIo);
          FailCommits(medium);
          run.inDrive = -1;
          run.drives.medium.clear();
          if (kind == kSfYankSwap && run.nextMedium < kMaxMedia) {
            run.inDrive = run.nextMedium++;
            run.used.insert(run.inDrive);
            run.drives.medium = MediumPath(run.inDrive);
            run.drives.capacity = 0;  // set below
          }
          run.drives.Apply();
        });
        break;
      }
    }
  }

  // The user: every disk prompt and every request for room gets the next
  // empty disk, but where the schedule says otherwise.
  auto putMedium = [&](int index) {
    run.inDrive = index;
    if (index >= 0) run.used.insert(index);
    if (index == kMaxMedia) run.foreignUsed = true;
    run.drives.medium = index < 0 ? fs::path() : MediumPath(index);
    run.drives.capacity = index < 0            ? 0
                          : index == kMaxMedia ? 65536
                                               : MediumCapacity(in, index + 1);
    run.drives.Apply();
  };
  host.onOk = [&](const char*, const char* caption) {
    bool diskInfo = std::strcmp(caption, "Disk Info") == 0;
    if (!diskInfo && std::strcmp(caption, "Need More Space") != 0) return;
    auto scheduled = diskInfo ? promptFaults.find(host.prompts) : promptFaults.end();
    if (scheduled != promptFaults.end()) {
      if (scheduled->second == kSfPromptOut)
        putMedium(-1);
      else if (scheduled->second == kSfPromptForeign)
        putMedium(kMaxMedia);
      else
        putMedium(run.lastPut);
      return;
    }
    if (run.nextMedium >= kMaxMedia) {
      host.cancelAtBox = host.boxes + 1;  // no disks left: the next prompt is cancelled
      return;
    }
    run.lastPut = run.nextMedium;
    putMedium(run.nextMedium++);
  };
  const char* letter = run.drives.letter == 'A' ? "A:" : "B:";
  host.dialogSteps = PickSteps(Pick::Split, letter, nullptr, false, host);

  std::vector<fs::path> mayChange = {g_tree.root / "disks", g_tree.foreign, g_tree.c / "OUT"};
  std::vector<fs::path> mayNotChange = {g_tree.c, g_tree.d, g_tree.sentinel};
  Snapshot before = TakeSnapshot(mayChange, mayNotChange);
  int descriptors = OpenDescriptors();
  SetFileOpenObserver(ObserveOpen);
  std::string breach = DropOnMainWindow(host, drop);
  SetFileOpenObserver(nullptr);
  for (const std::string& source : locked) SetFileReadOnly(source.c_str(), 0);
  if (breach.empty() && OpenDescriptors() != descriptors) breach = "a file was left open";
  if (breach.empty()) {
    std::string difference = SnapshotDifference(before, TakeSnapshot(mayChange, mayNotChange));
    for (std::size_t i = 0; difference.empty() && i < job.paths.size(); ++i) {
      std::string bytes;
      if (!ReadFile(g_tree.c / "DATA" / ("F" + std::to_string(i + 1) + ".DAT"), &bytes) ||
          bytes != job.contents[i])
        difference = "  changed the source file " + job.paths[i] + "\n";
    }
    if (!difference.empty()) breach = "changed outside the disks:\n" + difference;
  }
  bool complete = host.Shows("box notice \"Copy Complete\":");
  if (breach.empty() && complete) {
    std::vector<std::string> refused = RefusedCommits();
    if (!refused.empty())
      breach = "\"Copy Complete\" after the commit of " + refused.front() + " was refused";
  }
  std::map<WORD, fs::path> diskMedia;
  if (breach.empty() && complete) {
    std::string chain = ChainCheck(job, run.drives.letter, &diskMedia);
    if (!chain.empty()) breach = "\"Copy Complete\" but the chain check fails: " + chain;
  }
  if (!breach.empty()) Fatal(Describe(host, breach));
  if (g_showTranscripts) std::fprintf(stderr, "%s", Describe(host, "split:").c_str());
  ClearDiskFaults();
  if (complete) {
    std::vector<fs::path> usedMedia;
    for (int index : run.used)
      if (index < kMaxMedia) usedMedia.push_back(g_tree.media[index]);
    std::string restore = RestoreCheck(job, run.drives.letter, diskMedia, usedMedia);
    if (!restore.empty()) Fatal("\"Copy Complete\" but the restore fails: " + restore);
    EmptyFolder(g_tree.c / "OUT");
  }
  for (int index : run.used)
    if (index < kMaxMedia) EmptyFolder(g_tree.media[index]);
  if (run.foreignUsed) FillForeign();
  g_runState = Idle;
}

// ---- restore ----

// The data bytes each disk of the restore's set takes, by the input's choice.
std::uint64_t DataPerDisk(const Input& in) {
  std::uint64_t room = 1 + (static_cast<std::uint64_t>(in.capacity) * 257u + in.variation) % 20000u;
  if (in.variation & 0x80) room = room * 16;
  return room;
}

struct Piece {
  int file;
  WORD disk;
  std::size_t offset, length;
};

struct SetLayout {
  std::vector<Piece> pieces;  // in chain order; piece n is chunk n
  WORD setId = 0;
  int disks = 0;
  std::string key;
};

// Lays the job out as a sound set on disks that take up to `room` data bytes
// each; a file that ends leaves the rest of its disk to the next file.
SetLayout LayOutSet(const Input& in, const Job& job) {
  std::uint64_t total = 0;
  for (const std::string& c : job.contents) total += c.size();
  std::uint64_t room = DataPerDisk(in);
  room = std::max<std::uint64_t>(room, total / (kMaxMedia - 1) + 1);
  SetLayout layout;
  layout.setId = static_cast<WORD>(0x0100 + in.seed * 7 + in.capacity);
  layout.key =
      std::to_string(room) + "/" + std::to_string(in.seed) + "/" + std::to_string(layout.setId);
  for (std::uint32_t s : in.sizes) layout.key += "/" + std::to_string(s);
  WORD disk = 1;
  std::uint64_t left = room;
  for (std::size_t i = 0; i < job.contents.size(); ++i) {
    std::size_t offset = 0;
    const std::size_t size = job.contents[i].size();
    do {
      if (left == 0) {
        ++disk;
        left = room;
      }
      std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(left, size - offset));
      layout.pieces.push_back({static_cast<int>(i), disk, offset, length});
      offset += length;
      left -= length;
    } while (offset < size);
  }
  layout.disks = disk;
  return layout;
}

fs::path ChunkFile(const SetLayout& layout, std::size_t n) {
  return g_tree.media[layout.pieces[n].disk - 1] / ChunkName(static_cast<unsigned>(n));
}

std::string g_setKey;  // the set on the media now; a run never changes it
int g_setDisks = 0;

void WriteSet(const SetLayout& layout, const Job& job) {
  for (int i = 0; i < g_setDisks; ++i) EmptyFolder(g_tree.media[i]);
  g_setKey.clear();
  for (std::size_t n = 0; n < layout.pieces.size(); ++n) {
    const Piece& p = layout.pieces[n];
    Header h;
    h.magic = "QV1.01";
    h.sourcePath = job.paths[p.file];
    h.diskNumber = p.disk;
    h.nextDiskNumber = n + 1 == layout.pieces.size() ? kEnd : layout.pieces[n + 1].disk;
    h.nextChunkPath = "A:\\" + ChunkName(static_cast<unsigned>(n + 1));
    h.setId = layout.setId;
    h.fileSize = static_cast<std::uint32_t>(job.contents[p.file].size());
    h.fileCount = static_cast<WORD>(job.paths.size());
    h.fileIndex = static_cast<WORD>(p.file);
    WriteFile(ChunkFile(layout, n),
              WriteHeader(h) + job.contents[p.file].substr(p.offset, p.length));
  }
  g_setKey = layout.key;
  g_setDisks = layout.disks;
}

void RunRestore(const Input& in) {
  Job job = MakeJob(in);
  SetLayout layout = LayOutSet(in, job);
  if (layout.key != g_setKey) WriteSet(layout, job);

  Drives drives;
  drives.letter = in.options & kOptDriveB ? 'B' : 'A';
  drives.medium = g_tree.media[0];
  drives.smallDest = in.options & kOptSmallDest;
  drives.destCapacity = 1024 + 512u * (in.variation % 128);
  drives.Apply();
  fs::path chosen = drives.smallDest ? g_tree.d : g_tree.c / "OUT";
  WriteFile(chosen / "KEEP.DAT", "in the chosen folder, of no set");
  const std::string firstName = "F1.DAT";
  if (in.options & kOptExisting) {
    WriteFile(chosen / firstName, "restored before");
    if (in.options & kOptExistingReadOnly)
      fs::permissions(chosen / firstName, fs::perms::owner_write, fs::perm_options::remove);
  }
  std::map<std::string, std::string> beforeFiles = FilesIn(chosen);

  g_opens.clear();
  g_failingCommits.clear();
  FaultHost host;
  std::map<int, int> promptFaults;
  for (const Fault& f : in.faults) {
    switch (f.kind) {
      case kRfRefuseNoRoom:
      case kRfRefuseIo: {
        int kind = f.kind == kRfRefuseNoRoom ? kWriteFaultNoRoom : kWriteFaultIo;
        if (!InjectWriteFault(chosen.c_str(),
                              static_cast<std::uint64_t>(f.number) * (1 + f.arg % 8), kind))
          Fatal("cannot inject a write fault");
        break;
      }
      case kRfChunkReadError: {
        std::size_t n = f.arg % layout.pieces.size();
        InjectReadError(ChunkFile(layout, n).c_str(),
                        f.number % (kHeaderBytes + layout.pieces[n].length + 1));
        break;
      }
      case kRfPromptOut:
      case kRfPromptWrong:
      case kRfPromptForeign:
        promptFaults[f.arg % 16 + 1] = f.kind;
        break;
      case kRfCancel:
        host.cancelAtBox = f.arg + 1;
        break;
      case kRfCommitFails:
        if (f.arg & 1) {
          FailCommits(chosen);
          break;
        }
        [[fallthrough]];
      default: {
        std::uint8_t kind = f.kind;
        std::uint8_t arg = f.arg;
        host.OnPump(f.number + 1u, [&host, &chosen, kind, arg] {
          if (kind == kRfExit) {
            if (g_pMainDialog != nullptr) host.Click(*g_pMainDialog, IDCANCEL);
          } else if (kind == kRfCommitFails) {
            FailCommits(chosen);
          } else if (kind == kRfRefuseTooBig) {
            ReachLargestSize(arg * 64u);
          } else {
            int k = arg % 3 == 0   ? kWriteFaultNoRoom
                    : arg % 3 == 1 ? kWriteFaultIo
                                   : kWriteFaultTooBig;
            InjectWriteFault(chosen.c_str(), (arg >> 2) * 64u, k);
          }
        });
        break;
      }
    }
  }

  // The user puts in the disk that a prompt asks for, but where the
  // schedule says otherwise.
  int asked = 1;
  host.onOk = [&](const char* text, const char* caption) {
    if (std::strcmp(caption, "Disk Info") != 0) return;
    int number = NumberAfterDisk(text);
    if (number >= 1 && number <= layout.disks) asked = number;
    // The notice of a chunk that could not be opened names the file, and the
    // user looks for the disk that holds it: the number beside it may come
    // from the header of another set's disk.
    const char* notice = "Could Not Open file ";
    if (std::strncmp(text, notice, std::strlen(notice)) == 0) {
      std::string path = text + std::strlen(notice);
      path = Upper(path.substr(0, path.find(' ')));
      for (std::size_t n = 0; n < layout.pieces.size(); ++n)
        if (path.size() > 3 && path.substr(3) == ChunkName(static_cast<unsigned>(n)))
          asked = layout.pieces[n].disk;
    }
    auto scheduled = promptFaults.find(host.prompts);
    if (scheduled == promptFaults.end())
      drives.medium = g_tree.media[asked - 1];
    else if (scheduled->second == kRfPromptOut)
      drives.medium.clear();
    else if (scheduled->second == kRfPromptForeign)
      drives.medium = g_tree.foreign;
    else
      drives.medium = g_tree.media[asked % layout.disks];
    SetDriveMedium(drives.letter, drives.medium.c_str());
  };
  host.dialogSteps =
      drives.smallDest ? PickSteps(Pick::Restore, "D:", nullptr, in.options & kOptPromptEach, host)
                       : PickSteps(Pick::Restore, "C:", "OUT", in.options & kOptPromptEach, host);

  std::vector<fs::path> roots = {g_tree.c, g_tree.d, g_tree.sentinel, g_tree.foreign};
  for (int i = 0; i < layout.disks; ++i) roots.push_back(g_tree.media[i]);
  Snapshot before = TakeSnapshot({chosen}, roots);
  int descriptors = OpenDescriptors();
  SetFileOpenObserver(ObserveOpen);
  std::string breach = DropOnMainWindow(host, {std::string(1, drives.letter) + ":\\QV_START.ZKV"});
  SetFileOpenObserver(nullptr);
  if (breach.empty() && OpenDescriptors() != descriptors) breach = "a file was left open";
  if (breach.empty()) {
    std::string difference = SnapshotDifference(before, TakeSnapshot({chosen}, roots));
    if (!difference.empty()) breach = "changed outside the chosen folder:\n" + difference;
  }
  const bool complete = host.Shows(kRestoreCompleteBox);
  if (breach.empty() && complete) {
    std::vector<std::string> refused = RefusedCommits();
    if (!refused.empty())
      breach =
          "\"Quorvane Restore Complete..\" after the commit of " + refused.front() + " was refused";
  }
  // The files the run finished: those before the file of the last chunk it
  // opened, since it opens a chunk only once the one before is done.
  int opened = -1;
  std::map<std::string, int> fileOfChunk;
  for (std::size_t n = 0; n < layout.pieces.size(); ++n)
    fileOfChunk[ChunkFile(layout, n).string()] = layout.pieces[n].file;
  for (const OpenEvent& e : g_opens) {
    auto it = fileOfChunk.find(e.host);
    if (it != fileOfChunk.end()) opened = std::max(opened, it->second);
  }
  std::map<std::string, std::string> afterFiles = FilesIn(chosen);
  std::map<std::string, int> setNames;
  for (std::size_t i = 0; i < job.paths.size(); ++i)
    setNames["F" + std::to_string(i + 1) + ".DAT"] = static_cast<int>(i);
  for (const auto& [name, i] : setNames) {
    if (!breach.empty()) break;
    auto it = afterFiles.find(name);
    bool whole = it != afterFiles.end() && it->second == job.contents[i];
    if (complete && !whole)
      breach = "\"Quorvane Restore Complete..\" but " + name + " is not its source";
    else if (i < opened && !whole)
      breach = name + " was finished before the fault but is not its source";
    else if (it != afterFiles.end() && !whole) {
      auto old = beforeFiles.find(name);
      bool kept = old != beforeFiles.end() && old->second == it->second;
      bool part = it->second.size() <= job.contents[i].size() &&
                  job.contents[i].compare(0, it->second.size(), it->second) == 0;
      if (!kept && !part)
        breach = name + " holds bytes that are neither its source's nor the old file's";
    }
  }
  for (const auto& [name, bytes] : afterFiles) {
    if (!breach.empty() || setNames.count(name)) continue;
    auto old = beforeFiles.find(name);
    if (old == beforeFiles.end() || old->second != bytes)
      breach = "the run changed " + name + " in the chosen folder";
  }
  if (!breach.empty()) Fatal(Describe(host, breach));
  if (g_showTranscripts) std::fprintf(stderr, "%s", Describe(host, "restore:").c_str());
  ClearDiskFaults();
  EmptyFolder(chosen);
  g_runState = Idle;
}

// ---- the seed corpus ----

Input Job1(std::uint8_t options, std::initializer_list<std::pair<std::uint8_t, WORD>> sizes) {
  Input in;
  in.options = static_cast<std::uint8_t>((options & ~kOptFiles) | ((sizes.size() - 1) & kOptFiles));
  for (const auto& s : sizes) in.sizeCodes.push_back(s);
  return in;
}

Input With(Input in, std::uint8_t capacity, std::uint8_t variation, std::vector<Fault> faults) {
  in.capacity = capacity;
  in.variation = variation;
  in.faults = std::move(faults);
  return in;
}

std::map<std::string, std::string> MakeSeeds() {
  std::map<std::string, Input> seeds;
  // Jobs: one small file; an empty file and whole blocks; five files of mixed
  // sizes; one large file.
  Input small = Job1(0, {{7, 9000}});
  Input blocks = Job1(0, {{0, 0}, {2, 2}, {4, 3}});
  Input five = Job1(4, {{0, 10}, {7, 5000}, {2, 1}, {5, 1}, {6, 2}});
  Input large = Job1(0, {{15, 60000}});
  if (kSplitMode) {
    seeds["one-file-floppy"] = With(Job1(0x80, {{7, 9000}}), 0, 0, {});
    seeds["blocks-near-boundary"] = With(blocks, 17, 0, {});
    seeds["five-files-mixed-disks"] =
        With(Job1(0xC4, {{0, 10}, {7, 5000}, {2, 1}, {5, 1}, {6, 2}}), 3, 5, {});
    seeds["large-small-disks"] = With(Job1(0x40, {{15, 60000}}), 20, 1, {});
    seeds["drive-b-runs-from-disk"] =
        With(Job1(kOptDriveB | kOptRunsFromDisk, {{7, 9000}}), 20, 0, {});
    seeds["dropped-twice"] = With(Job1(kOptDropTwice, {{7, 12000}, {0, 5}}), 7, 3, {});
    seeds["quota-on-disk-2"] = With(small, 20, 0, {{kSfRefuseNoRoom, 1, 700}});
    seeds["io-on-disk-1"] = With(small, 20, 0, {{kSfRefuseIo, 0, 3000}});
    seeds["largest-size-at-pump"] = With(Job1(0x40, {{7, 9000}}), 20, 0, {{kSfRefuseTooBig, 8, 0}});
    seeds["commit-fails-disk-2"] = With(small, 20, 0, {{kSfCommitFails, 1, 0}});
    seeds["source-read-error"] = With(small, 20, 0, {{kSfSourceReadError, 0, 5000}});
    seeds["pulled-out-at-pump"] = With(small, 20, 0, {{kSfYankOut, 0, 1}});
    seeds["swapped-at-pump"] = With(small, 20, 0, {{kSfYankSwap, 0, 2}});
    seeds["prompt-empty-drive"] = With(small, 20, 0, {{kSfPromptOut, 1, 0}});
    seeds["prompt-previous-disk"] = With(small, 20, 0, {{kSfPromptPrevious, 1, 0}});
    seeds["prompt-foreign-disk"] = With(small, 20, 0, {{kSfPromptForeign, 0, 0}});
    seeds["exit-at-pump"] = With(small, 20, 0, {{kSfExit, 0, 1}});
    seeds["cancel-second-box"] = With(small, 20, 0, {{kSfCancel, 1, 0}});
    seeds["quota-at-pump"] = With(five, 20, 0, {{kSfPumpRefuse, 4 * 3, 3}});
    seeds["commit-at-pump"] = With(five, 20, 0, {{kSfPumpCommit, 0, 4}});
    seeds["program-read-error"] = With(small, 20, 0, {{kSfProgramReadError, 0, 500}});
    seeds["chunk-name-taken"] = With(five, 20, 0, {{kSfChunkNameTaken, 0, 1}});
    seeds["source-locked-at-pump"] = With(small, 20, 0, {{kSfSourceLocked, 0, 1}});
  } else {
    seeds["one-file"] = With(small, 0, 0, {});
    seeds["blocks-spanning"] = With(blocks, 16, 0, {});
    seeds["five-files-prompt-each"] =
        With(Job1(kOptPromptEach, {{0, 10}, {7, 5000}, {2, 1}, {5, 1}, {6, 2}}), 20, 3, {});
    seeds["large"] = With(large, 200, 0x80, {});
    seeds["drive-b-existing"] = With(Job1(kOptDriveB | kOptExisting, {{7, 9000}}), 15, 0, {});
    seeds["existing-read-only"] =
        With(Job1(kOptExisting | kOptExistingReadOnly, {{7, 3000}, {0, 5}}), 15, 0, {});
    seeds["small-destination"] = With(Job1(kOptSmallDest, {{7, 9000}, {7, 3000}}), 15, 7, {});
    seeds["quota-in-folder"] = With(small, 15, 0, {{kRfRefuseNoRoom, 0, 5000}});
    seeds["io-in-folder"] = With(five, 15, 0, {{kRfRefuseIo, 0, 4000}});
    seeds["largest-size-at-pump"] = With(small, 15, 0, {{kRfRefuseTooBig, 8, 0}});
    seeds["commit-fails"] = With(five, 15, 0, {{kRfCommitFails, 1, 0}});
    seeds["commit-fails-at-pump"] = With(five, 15, 0, {{kRfCommitFails, 0, 3}});
    seeds["chunk-read-error"] = With(small, 15, 0, {{kRfChunkReadError, 1, 400}});
    seeds["prompt-empty-drive"] = With(small, 15, 0, {{kRfPromptOut, 0, 0}});
    seeds["prompt-wrong-disk"] = With(small, 15, 0, {{kRfPromptWrong, 0, 0}});
    seeds["prompt-foreign-disk"] = With(small, 15, 0, {{kRfPromptForeign, 0, 0}});
    seeds["exit-at-pump"] = With(small, 15, 0, {{kRfExit, 0, 2}});
    seeds["cancel-overwrite"] = With(Job1(kOptExisting, {{7, 9000}}), 15, 0, {{kRfCancel, 0, 0}});
    seeds["quota-at-pump"] = With(five, 15, 0, {{kRfPumpRefuse, 4 * 2, 2}});
  }
  std::map<std::string, std::string> encoded;
  for (const auto& [name, in] : seeds) encoded[name] = Encode(in);
  return encoded;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::g_targetName = kTargetName;
  fuzzsupport::Initialize(*argc, *argv, MakeTree, MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in = Parse(data, size);
  CapSizes(&in);
  if (kSplitMode)
    RunSplit(in);
  else
    RunRestore(in);
  return 0;
}
