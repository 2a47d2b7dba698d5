// The fault fuzz targets' world: the temporary tree, what a run opens and
// which commits fail, the user, the drive table and the job's source files.
#include "fuzz/FaultFuzzer.h"

namespace faultfuzz {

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
Snapshot TakeSnapshot(const std::vector<fs::path>& mayChange, std::vector<fs::path> roots) {
  if (roots.empty()) roots.push_back(g_tree.root);
  return fuzzsupport::TakeSnapshot(roots, mayChange);
}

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

int NumberAfterDisk(const char* text) {
  for (const char* p = std::strstr(text, "Disk "); p != nullptr; p = std::strstr(p + 1, "Disk "))
    if (p[5] >= '0' && p[5] <= '9') return static_cast<int>(std::strtoul(p + 5, nullptr, 10));
  return 0;
}

std::string Describe(const ScriptedHost& host, const std::string& what) {
  std::string text = what + "\ntranscript:\n" + host.TranscriptText();
  for (const std::string& failure : host.Failures()) text += "script failure: " + failure + "\n";
  return text;
}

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

}  // namespace faultfuzz
