/*
 * Gives the fuzz targets their temporary tree, file helpers, before-and-after comparison of
 * folders and limits on endless runs. Initialize calls the target's own tree builder, which gets
 * its root from MakeTreeRoot; that root is kept in g_root so that both a normal exit and Fatal can
 * delete it. A check takes a snapshot and a descriptor count before the run and again after it,
 * and compares the two. Whatever goes wrong ends in Fatal, which aborts and does not return.
 */
#include "FuzzSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "resources/resource.h"
#include "support/TestDrives.h"

namespace fuzzsupport {

// Set this before MakeTreeRoot runs: the root's folder name and the sweep for leftovers are both
// built from it.
const char* g_targetName = "quorvane_fuzz";
bool g_showTranscripts = false;

namespace {

fs::path g_root;

void RemoveTree() {
  if (g_root.empty()) return;
  std::error_code error;
  // Each folder gets its permissions back before the iterator steps down into it, so one left
  // unreadable or read-only does not stop the walk or the removal.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(g_root, error))
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(g_root, error);
}

}  // namespace

void Fatal(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", g_targetName, what.c_str());
  std::fflush(stderr);
  // libFuzzer ends the process from its abort handler, past every exit
  // handler: the tree goes now.
  RemoveTree();
  std::abort();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  // A new file in the old one's place: an earlier fault may have left a
  // read-only file at that name, which only root could open for writing.
  std::error_code error;
  fs::remove(path, error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fatal("cannot write " + path.string());
}

// False means the file could not be opened or examined, and an open that fails leaves `bytes` as
// it was. A read that stops early still returns true, with only the bytes that arrived, so callers
// compare contents or length.
bool ReadFile(const fs::path& path, std::string* bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct ::stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) bytes->resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (ok && got < bytes->size()) {
    ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes->resize(got);
  ::close(fd);
  return ok;
}

fs::path MakeTreeRoot() {
  fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string prefix = std::string(g_targetName) + ".";
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
    std::string name = entry.path().filename().string();
    // The suffix is a process id: a folder ending in ".4711" goes only when /proc/4711 does not
    // exist, so targets running side by side keep their trees.
    if (name.rfind(prefix, 0) == 0 && !fs::exists("/proc/" + name.substr(prefix.size()))) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }
  g_root = base / (prefix + std::to_string(::getpid()));
  // The sweep skips a leftover that carries this process's own reused id, because that id is
  // alive; it is cleared here.
  RemoveTree();
  fs::create_directories(g_root);
  std::atexit(RemoveTree);
  return g_root;
}

void EmptyFolder(const fs::path& folder) {
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, error)) {
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(e.path(), error);
  }
}

// Maps each path to its mode and, for anything but a folder, its size and modification time.
// Folders get the mode alone, since permitted changes inside them would alter their times. The
// roots themselves are not recorded.
Snapshot TakeSnapshot(const std::vector<fs::path>& roots, const std::vector<fs::path>& mayChange,
                      const fs::path& filesMayChangeIn) {
  Snapshot snapshot;
  std::error_code error;
  for (const fs::path& root : roots) {
    if (std::find(mayChange.begin(), mayChange.end(), root) != mayChange.end()) continue;
    for (auto it = fs::recursive_directory_iterator(root, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      const fs::path& path = it->path();
      // Paths match as spelled, so `mayChange` entries must be built on the same root prefix. A
      // match leaves out the entry and everything below it.
      if (std::find(mayChange.begin(), mayChange.end(), path) != mayChange.end()) {
        it.disable_recursion_pending();
        continue;
      }
      struct ::stat st;
      if (::lstat(path.c_str(), &st) != 0) continue;
      if (S_ISREG(st.st_mode) && !filesMayChangeIn.empty() &&
          path.parent_path() == filesMayChangeIn)
        continue;
      std::string line = std::to_string(st.st_mode);
      if (!S_ISDIR(st.st_mode))
        line += " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                std::to_string(st.st_mtim.tv_nsec);
      // Contents catch a small file rewritten at equal size within one clock tick; a file of 4097
      // bytes is judged by size and time alone.
      if (S_ISREG(st.st_mode) && st.st_size <= 4096) {
        std::string bytes;
        ReadFile(path, &bytes);
        line += " " + bytes;
      }
      snapshot[path.string()] = line;
    }
  }
  return snapshot;
}

std::string SnapshotDifference(const Snapshot& before, const Snapshot& after) {
  std::string text;
  for (const auto& [path, entry] : before) {
    auto it = after.find(path);
    if (it == after.end())
      text += "  removed " + path + "\n";
    else if (it->second != entry)
      text += "  changed " + path + "\n";
  }
  for (const auto& [path, entry] : after)
    if (!before.count(path)) text += "  created " + path + "\n";
  return text;
}

int OpenDescriptors() {
  int count = 0;
  std::error_code error;
  for (auto it = fs::directory_iterator("/proc/self/fd", error); it != fs::directory_iterator();
       it.increment(error)) {
    // The mount list the drive table watches stays open for the program's
    // life; it is on no medium.
    std::error_code unread;
    // The iterator's own descriptor links into /proc/ too, so this test also keeps it out of the
    // count.
    if (fs::read_symlink(it->path(), unread).string().rfind("/proc/", 0) == 0) continue;
    ++count;
  }
  return count;
}

LoopGuardedHost::LoopGuardedHost(int loopingBoxes, unsigned loopingPumps)
    : ScriptedHost(kStatusLineId), m_loopingBoxes(loopingBoxes), m_loopingPumps(loopingPumps) {}

void LoopGuardedHost::CountBox() {
  // Counted before the test: with a limit of 20, the 20th box passes and the 21st ends the run.
  if (++boxes > m_loopingBoxes)
    Fatal("looping: more than " + std::to_string(m_loopingBoxes) + " boxes\n" + TranscriptText());
}

int LoopGuardedHost::RunModal(CDialog& dialog) {
  if (++dialogs > m_loopingBoxes)
    Fatal("looping: more than " + std::to_string(m_loopingBoxes) + " dialogs\n" + TranscriptText());
  // Queued anew for each dialog, after `dialogs` has gone up, so a step can tell the first dialog
  // by a count of 1.
  AnswerDialog(dialogSteps);
  return ScriptedHost::RunModal(dialog);
}

void LoopGuardedHost::PumpWaitingMessages() {
  if (PumpCount() >= m_loopingPumps)
    Fatal("looping: more than " + std::to_string(m_loopingPumps) + " pumps\n" + TranscriptText());
  ScriptedHost::PumpWaitingMessages();
}

void Initialize(int argc, char** argv, void (*makeTree)(),
                std::map<std::string, std::string> (*makeSeeds)()) {
  SetMountInfoSource("");
  g_showTranscripts = std::getenv("QUORVANE_FUZZ_TRANSCRIPT") != nullptr;
  makeTree();
  const char* flag = "-make_seeds=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], flag, std::strlen(flag)) != 0) continue;
    fs::path dir = argv[i] + std::strlen(flag);
    fs::create_directories(dir);
    std::map<std::string, std::string> seeds = makeSeeds();
    for (const auto& [name, bytes] : seeds) WriteFile(dir / name, bytes);
    std::printf("%s: %zu seeds written to %s\n", g_targetName, seeds.size(), dir.c_str());
    // A normal exit runs the handler that deletes the tree built above.
    std::exit(0);
  }
}

}  // namespace fuzzsupport
