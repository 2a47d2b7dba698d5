// What the fuzz targets share: a temporary tree of their own, snapshots of
// what a run must leave alone, and the start that writes the seed corpus.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/ScriptedHost.h"

namespace fuzzsupport {

namespace fs = std::filesystem;

// The target's name for its messages; each target sets it first.
extern const char* g_targetName;
// QUORVANE_FUZZ_TRANSCRIPT set: every run prints what the user saw.
extern bool g_showTranscripts;

// A finding: the message, the tree removed, then the abort that libFuzzer
// reports.
[[noreturn]] void Fatal(const std::string& what);

// Writes `bytes` as a new file at `path`, in place of whatever file was
// there, read-only or not, so a run is the same for root and for a user.
void WriteFile(const fs::path& path, const std::string& bytes);
// False when the file cannot be opened; a short read keeps what came.
bool ReadFile(const fs::path& path, std::string* bytes);

// This process's tree, on tmpfs where there is one (closing a written file
// then costs no sync): made empty, removed at exit. Trees of earlier runs
// that ended on a finding, whose process is gone, go first.
fs::path MakeTreeRoot();
void EmptyFolder(const fs::path& folder);

// What the folders `roots` hold: type, mode, size, time and, for small files,
// the bytes; but the paths in `mayChange` (with all below them) and the
// regular files right in `filesMayChangeIn`, which a run may change.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const std::vector<fs::path>& roots, const std::vector<fs::path>& mayChange,
                      const fs::path& filesMayChangeIn = fs::path());
// The removed, changed and created paths, a line each; empty when none.
std::string SnapshotDifference(const Snapshot& before, const Snapshot& after);

int OpenDescriptors();

// The scripted host of a fuzz run, which ends the run as a finding when it
// loops: more boxes or dialogs than `loopingBoxes`, more pumps than
// `loopingPumps`. Every dialog gets `dialogSteps`; a host's MessageBox calls
// CountBox first.
class LoopGuardedHost : public ScriptedHost {
 public:
  LoopGuardedHost(int loopingBoxes, unsigned loopingPumps);
  std::vector<DialogStep> dialogSteps;
  int boxes = 0;
  int dialogs = 0;

  void CountBox();
  int RunModal(CDialog& dialog) override;
  void PumpWaitingMessages() override;

 private:
  int m_loopingBoxes;
  unsigned m_loopingPumps;
};

// The start of a target: no real mounts (the drive table is the run's own),
// the tree made by `makeTree`; with -make_seeds=DIR, the seeds that
// `makeSeeds` returns (name, encoded input) are written there and the
// process ends.
void Initialize(int argc, char** argv, void (*makeTree)(),
                std::map<std::string, std::string> (*makeSeeds)());

}  // namespace fuzzsupport
