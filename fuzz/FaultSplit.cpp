// The split fuzz targets: a whole split under scheduled faults, and the
// checks of what it wrote.
#include "fuzz/FaultFuzzer.h"

namespace faultfuzz {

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

// The faults the input schedules for a split: injected now, or at a pump or
// a prompt of the run. `promptFaults` gets the prompts the user answers
// otherwise (prompt number -> fault kind), `locked` the sources the schedule
// marks read-only.
void ScheduleSplitFaults(const Input& in, const Job& job, SplitRun& run, FaultHost& host,
                         std::map<int, int>* promptFaults, std::vector<std::string>* locked) {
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
        (*promptFaults)[f.arg % 16 + 1] = f.kind;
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
        locked->push_back(source);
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
}

// Puts medium `index` into the drive (-1: none, kMaxMedia: the foreign one).
void PutMedium(const Input& in, SplitRun& run, int index) {
  run.inDrive = index;
  if (index >= 0) run.used.insert(index);
  if (index == kMaxMedia) run.foreignUsed = true;
  run.drives.medium = index < 0 ? fs::path() : MediumPath(index);
  run.drives.capacity = index < 0 ? 0 : index == kMaxMedia ? 65536 : MediumCapacity(in, index + 1);
  run.drives.Apply();
}

// The user at the split's boxes: every disk prompt and every request for room
// gets the next empty disk, but where the schedule says otherwise.
void AnswerSplitPrompts(const Input& in, SplitRun& run, FaultHost& host,
                        const std::map<int, int>& promptFaults) {
  host.onOk = [&in, &run, &host, &promptFaults](const char*, const char* caption) {
    bool diskInfo = std::strcmp(caption, "Disk Info") == 0;
    if (!diskInfo && std::strcmp(caption, "Need More Space") != 0) return;
    auto scheduled = diskInfo ? promptFaults.find(host.prompts) : promptFaults.end();
    if (scheduled != promptFaults.end()) {
      if (scheduled->second == kSfPromptOut)
        PutMedium(in, run, -1);
      else if (scheduled->second == kSfPromptForeign)
        PutMedium(in, run, kMaxMedia);
      else
        PutMedium(in, run, run.lastPut);
      return;
    }
    if (run.nextMedium >= kMaxMedia) {
      host.cancelAtBox = host.boxes + 1;  // no disks left: the next prompt is cancelled
      return;
    }
    run.lastPut = run.nextMedium;
    PutMedium(in, run, run.nextMedium++);
  };
}

// What a split that ran left wrong, or empty: a file left open, a change
// outside the disks, or a "Copy Complete" after a refused commit or on disks
// that fail the chain check (which fills `diskMedia`).
std::string SplitBreach(const Job& job, SplitRun& run, FaultHost& host, const Snapshot& before,
                        const std::vector<fs::path>& mayChange,
                        const std::vector<fs::path>& mayNotChange, int descriptors,
                        std::string breach, std::map<WORD, fs::path>* diskMedia) {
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
  if (breach.empty() && complete) {
    std::string chain = ChainCheck(job, run.drives.letter, diskMedia);
    if (!chain.empty()) breach = "\"Copy Complete\" but the chain check fails: " + chain;
  }
  return breach;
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
  ScheduleSplitFaults(in, job, run, host, &promptFaults, &locked);
  AnswerSplitPrompts(in, run, host, promptFaults);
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
  std::map<WORD, fs::path> diskMedia;
  breach =
      SplitBreach(job, run, host, before, mayChange, mayNotChange, descriptors, breach, &diskMedia);
  bool complete = host.Shows("box notice \"Copy Complete\":");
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

}  // namespace faultfuzz
