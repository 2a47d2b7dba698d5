// The restore fuzz target: a sound set of the harness's own, restored under
// scheduled faults, and the checks of what reached the folder.
#include "fuzz/FaultFuzzer.h"

namespace faultfuzz {

// The data bytes each disk of the restore's set takes, by the input's choice.
std::uint64_t DataPerDisk(const Input& in) {
  // Gives 1 to 20000, never 0, or LayOutSet would make no progress. Capacity 15 with variation 0
  // gives 3856, so a file of 9000 bytes takes three disks: 3856, 3856 and 1288.
  std::uint64_t room = 1 + (static_cast<std::uint64_t>(in.capacity) * 257u + in.variation) % 20000u;
  if (in.variation & 0x80) room = room * 16;
  return room;
}

// Lays the job out as a sound set on disks that take up to `room` data bytes
// each; a file that ends leaves the rest of its disk to the next file.
SetLayout LayOutSet(const Input& in, const Job& job) {
  std::uint64_t total = 0;
  for (const std::string& c : job.contents) total += c.size();
  std::uint64_t room = DataPerDisk(in);
  // Small disks are enlarged until the set fits the media folders. For 9000 bytes and a room of 1,
  // this gives 9000 / 95 + 1 = 95 bytes a disk and 95 disks.
  room = std::max<std::uint64_t>(room, total / (kMaxMedia - 1) + 1);
  SetLayout layout;
  layout.setId = static_cast<WORD>(0x0100 + in.seed * 7 + in.capacity);
  // The key names what the layout and the contents are drawn from, so that RunRestore can tell
  // whether the media already hold this set.
  layout.key =
      std::to_string(room) + "/" + std::to_string(in.seed) + "/" + std::to_string(layout.setId);
  for (std::uint32_t s : in.sizes) layout.key += "/" + std::to_string(s);
  WORD disk = 1;
  std::uint64_t left = room;
  for (std::size_t i = 0; i < job.contents.size(); ++i) {
    std::size_t offset = 0;
    const std::size_t size = job.contents[i].size();
    // The body runs once even for an empty file, which thus gets a chunk with a header and no
    // data.
    do {
      // Tested before a piece is placed and not after, so a set that ends just as a disk fills up
      // does not count one more, empty disk. An empty file that meets a full disk does start the
      // next one.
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

// Disks are numbered from 1, the media folders from 0.
fs::path ChunkFile(const SetLayout& layout, std::size_t n) {
  return g_tree.media[layout.pieces[n].disk - 1] / ChunkName(static_cast<unsigned>(n));
}

std::string g_setKey;  // the set on the media now; a run never changes it

// How many media folders, from the first on, hold that set; WriteSet needs it to clear them.
int g_setDisks = 0;

void WriteSet(const SetLayout& layout, const Job& job) {
  // The old set may have more disks or chunks than the new one, and what it left behind would mix
  // with the new chain.
  for (int i = 0; i < g_setDisks; ++i) EmptyFolder(g_tree.media[i]);
  // The key stays empty while the media are half written and is set only after the last chunk, so
  // a partial set is never taken for a finished one.
  g_setKey.clear();
  for (std::size_t n = 0; n < layout.pieces.size(); ++n) {
    const Piece& p = layout.pieces[n];
    Header h;
    h.magic = "QV1.01";
    h.sourcePath = job.paths[p.file];
    h.diskNumber = p.disk;
    // The next chunk may lie on the same disk, when a file ends there and another begins. Only
    // kEnd marks the last chunk: its next path still names a chunk, one that is not written.
    h.nextDiskNumber = n + 1 == layout.pieces.size() ? kEnd : layout.pieces[n + 1].disk;
    h.nextChunkPath = "A:\\" + ChunkName(static_cast<unsigned>(n + 1));
    h.setId = layout.setId;
    // The size of the whole file, repeated in each of its chunks, and not the length of this
    // piece.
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
  // Inputs that differ only in their faults share a set, which saves writing it again.
  if (layout.key != g_setKey) WriteSet(layout, job);

  Drives drives;
  drives.letter = in.options & kOptDriveB ? 'B' : 'A';
  drives.medium = g_tree.media[0];
  drives.smallDest = in.options & kOptSmallDest;
  // From 1024 to 66048 in steps of 512; variation 7 gives 4608.
  drives.destCapacity = 1024 + 512u * (in.variation % 128);
  drives.Apply();
  fs::path chosen = drives.smallDest ? g_tree.d : g_tree.c / "OUT";
  // A bystander: the last check below fails if the run alters its bytes.
  WriteFile(chosen / "KEEP.DAT", "in the chosen folder, of no set");
  const std::string firstName = "F1.DAT";
  if (in.options & kOptExisting) {
    WriteFile(chosen / firstName, "restored before");
    if (in.options & kOptExistingReadOnly)
      fs::permissions(chosen / firstName, fs::perms::owner_write, fs::perm_options::remove);
  }
  // Taken once the bystander and the old file are in place and before the drop, so that the checks
  // can tell a kept old file from a damaged one.
  std::map<std::string, std::string> beforeFiles = FilesIn(chosen);

  g_opens.clear();
  g_failingCommits.clear();
  FaultHost host;
  // Keyed by the number of the prompt, from 1 to 16; of two faults for the same prompt the later
  // one wins.
  std::map<int, int> promptFaults;
  for (const Fault& f : in.faults) {
    switch (f.kind) {
      case kRfRefuseNoRoom:
      case kRfRefuseIo: {
        int kind = f.kind == kRfRefuseNoRoom ? kWriteFaultNoRoom : kWriteFaultIo;
        // The argument stretches the 16-bit number up to eightfold, so the refusal can come as
        // late as byte 524280.
        if (!InjectWriteFault(chosen.c_str(),
                              static_cast<std::uint64_t>(f.number) * (1 + f.arg % 8), kind))
          Fatal("cannot inject a write fault");
        break;
      }
      case kRfChunkReadError: {
        std::size_t n = f.arg % layout.pieces.size();
        // The position may fall in the header, in the data or just at the end of the chunk, hence
        // the + 1.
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
        // Counted from 1, because 0 means never. The host cancels only if the box of that number
        // has a Cancel button.
        host.cancelAtBox = f.arg + 1;
        break;
      case kRfCommitFails:
        // An odd argument makes commits fail from the start; an even one falls through and waits
        // for its pump.
        if (f.arg & 1) {
          FailCommits(chosen);
          break;
        }
        [[fallthrough]];
      default: {
        std::uint8_t kind = f.kind;
        std::uint8_t arg = f.arg;
        // Kind and argument are copied, since these locals are gone when the pump comes; the host
        // and the folder outlive the drop and are held by reference.
        host.OnPump(f.number + 1u, [&host, &chosen, kind, arg] {
          if (kind == kRfExit) {
            if (g_pMainDialog != nullptr) host.Click(*g_pMainDialog, IDCANCEL);
          } else if (kind == kRfCommitFails) {
            FailCommits(chosen);
          } else if (kind == kRfRefuseTooBig) {
            ReachLargestSize(arg * 64u);
          } else {
            // The remainder by 3 picks the kind of refusal and the bits above the lowest two its
            // position: 8 gives kWriteFaultTooBig at 2 * 64 = 128 bytes.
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
  // The host counts the prompt before it calls this and answers OK after it, so the first prompt
  // has number 1 and the disk is changed before the program goes on.
  host.onOk = [&](const char* text, const char* caption) {
    if (std::strcmp(caption, "Disk Info") != 0) return;
    int number = NumberAfterDisk(text);
    // A number outside the set leaves the disk asked for last.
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
    // The wrong disk is the one after the disk asked for, going round at the end: of three disks,
    // 2 gives disk 3 and 3 gives disk 1. In a set of one disk it is the right disk after all.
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

  // The set's own disks are watched too: a restore must leave them unchanged.
  std::vector<fs::path> roots = {g_tree.c, g_tree.d, g_tree.sentinel, g_tree.foreign};
  for (int i = 0; i < layout.disks; ++i) roots.push_back(g_tree.media[i]);
  Snapshot before = TakeSnapshot({chosen}, roots);
  int descriptors = OpenDescriptors();
  // The observer is on only during the drop, so that the harness's own file work before and after
  // is not recorded.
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
    // A refused commit means the data may not have reached the disk, so the run must not report
    // success after it.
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
      // After a fault an unfinished file may be the old one untouched or a first part of the new
      // one; an empty file passes as such a part.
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
  // Faults, the folder and the run state outlive this call in the process, so they are reset for
  // the next input. The set stays on the media for reuse.
  ClearDiskFaults();
  EmptyFolder(chosen);
  g_runState = Idle;
}

}  // namespace faultfuzz
