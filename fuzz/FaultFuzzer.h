// What the parts of the fault fuzz targets share (fuzz/FaultFuzzer.cpp tells
// what they check): the input and the chunk header (FaultInput.cpp), the
// temporary tree, the user and the drives (FaultWorld.cpp), the split
// (FaultSplit.cpp), the restore (FaultRestore.cpp) and the seed corpus
// (FaultSeeds.cpp). Every part is built again for each target, with its
// QUORVANE_FAULT_MODE.
#pragma once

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

#include "app/MainDialog.h"
#include "dialogs/DestinationDialog.h"
#include "fuzz/FuzzSupport.h"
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

namespace faultfuzz {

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
constexpr char kRestoreCompleteBox[] = "\"Restore Complete\": Quorvane Restore Complete..";
// The pick of a restore's drive and folder (null: its root) or of a split's
// drive.
enum class Pick { Split, Restore };

struct Fault;
struct Input;
struct Header;
struct Tree;
struct OpenEvent;
class FaultHost;
struct Drives;
struct Job;
struct SplitRun;
struct Piece;
struct SetLayout;

std::uint32_t SizeOf(std::uint8_t cls, WORD value);
WORD ReadU16(const std::uint8_t* p);
Input Parse(const std::uint8_t* data, std::size_t size);
std::string Encode(const Input& in);
std::string Contents(std::uint32_t size, std::uint8_t seed, int index);
std::string TextAt(const std::string& bytes, std::size_t offset, std::size_t width);
WORD U16At(const std::string& b, std::size_t at);
Header ReadHeader(const std::string& bytes);
void PutText(std::string* b, std::size_t at, const std::string& text);
void PutU16At(std::string* b, std::size_t at, WORD v);
std::string WriteHeader(const Header& h);
std::string ChunkName(unsigned sequence);
std::string Upper(std::string text);
void FillForeign();
void MakeTree();
Snapshot TakeSnapshot(const std::vector<fs::path>& mayChange, std::vector<fs::path> roots = {});
bool Writes(const std::string& mode);
void ObserveOpen(const char* hostPath, const char* mode);
void FailCommits(const fs::path& folder);
void ReachLargestSize(std::uint64_t bytes);
std::vector<std::string> RefusedCommits();
int NumberAfterDisk(const char* text);
std::string Describe(const ScriptedHost& host, const std::string& what);
std::string UnfinishedRun(const FaultHost& host, int invalidFinishes);
std::string DropOnMainWindow(FaultHost& host, const std::vector<std::string>& paths);
std::vector<DialogStep> PickSteps(Pick pick, const char* drive, const char* folder, bool tick,
                                  FaultHost& host);
Job MakeJob(const Input& in);
std::map<std::string, std::string> FilesIn(const fs::path& folder);
void CapSizes(Input* in);
std::uint64_t MediumCapacity(const Input& in, int k);
fs::path MediumPath(int index);
std::string ChainCheck(const Job& job, char letter, std::map<WORD, fs::path>* diskMedia);
std::string RestoreCheck(const Job& job, char letter, const std::map<WORD, fs::path>& diskMedia,
                         const std::vector<fs::path>& usedMedia);
void RunSplit(const Input& in);
std::uint64_t DataPerDisk(const Input& in);
SetLayout LayOutSet(const Input& in, const Job& job);
fs::path ChunkFile(const SetLayout& layout, std::size_t n);
void WriteSet(const SetLayout& layout, const Job& job);
void RunRestore(const Input& in);
Input Job1(std::uint8_t options, std::initializer_list<std::pair<std::uint8_t, WORD>> sizes);
Input With(Input in, std::uint8_t capacity, std::uint8_t variation, std::vector<Fault> faults);
std::map<std::string, std::string> MakeSeeds();

extern Tree g_tree;
extern std::vector<OpenEvent> g_opens;
extern std::vector<std::pair<std::string, std::size_t>> g_failingCommits;
extern std::vector<std::string> g_sourceKeys;
extern std::vector<std::string> g_sourceContents;
extern std::string g_setKey;
extern int g_setDisks;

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

struct Tree {
  fs::path root;
  fs::path c;         // C:, the sources, the program and the restore folder
  fs::path d;         // D:, a small virtual drive to restore into
  fs::path sentinel;  // outside every drive
  fs::path media[kMaxMedia];
  fs::path foreign;  // a disk of another set, with a file of the user's
};

struct OpenEvent {
  std::string host;
  std::string mode;
  std::uint64_t sizeAtOpen = 0;
  bool commitFails = false;  // a commit of this stream is refused
};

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

struct Job {
  std::vector<std::string> paths;     // DOS paths, distinct
  std::vector<std::string> contents;  // their bytes
};

struct SplitRun {
  Drives drives;
  int nextMedium = 0;  // index of the next empty disk
  int inDrive = -1;    // medium index, -1 none, kMaxMedia the foreign disk
  int lastPut = -1;    // the last empty disk put in
  std::set<int> used;  // media that went into the drive
  bool foreignUsed = false;
};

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

}  // namespace faultfuzz
