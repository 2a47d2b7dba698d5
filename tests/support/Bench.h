// The test bench: the whole program on temporary folders, under the scripted
// host. Shared by the gtest suites (through BenchTest.h) and the scenario
// runner (tests/scenario).
//
//   qvtest::Bench bench;                       // fresh temporary root; scripted host installed
//   bench.AddDrive('A', "removable", "disk1"); // A: is the folder <root>/disk1
//   bench.AddDrive('B', "removable", "");      // B: a removable drive without a medium
//   bench.AddDrive('D', "fixed", "d", 1457664); // a virtual disk of that capacity
//   bench.MakeFile("C:\\DATA\\SURVEY.DAT", qvtest::SeededBytes(70000, 7));
//   bench.SetReadOnly("C:\\DATA\\SURVEY.DAT", true);
//   bench.HoldOpen("C:\\DATA\\BUSY.DAT");      // another process holds it open
//   bench.SetProgramPath("C:\\QV\\QUORVANE.EXE");
//   bench.Host().AnswerOk().Then([&] { bench.PutMedium('A', "disk2"); });
//   bench.Drop({"C:\\DATA\\SURVEY.DAT"});      // as a real drop: posted WM_DROPFILES, main loop
//   bench.Host().Transcript();                 // what the user saw, one line per event
//
// What the bench sets up:
// - The drive table holds only the bench's drives: the machine's mounts are
//   hidden, and C: is the fixed drive <root>/c until AddDrive('C', ...)
//   gives it another folder. No DOS path of a test reaches outside the root.
// - Bench folders are named relative to the root ("disk1", "a/b"); they are
//   created on first use. Files are created with their parent folders.
// - The main window (a real CMainDialog) is created at the first
//   MainWindow() or drop, after the drives and the program path are set, as
//   the start-up makes it after reading the program's path. The bench sets
//   g_szModulePath and g_pMainDialog as the start-up would.
// - Clean-up (destructor): the main window if still open, the holders, the
//   injected disk faults, the drive and module overrides, the run state, the
//   host, the temporary root (read-only files included).
//
// Drops are checked by the caller with DropProblems(): every drop made must
// have been released exactly once and g_pActiveJob must be null again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Drop.h"
#include "platform/ScriptedHost.h"

class CMainDialog;

namespace qvtest {

// `size` bytes from a fixed generator seeded with `seed`: the same bytes for
// the same seed on every machine (xorshift32 of seed + 0x9E3779B9, one byte
// per step from bits 24..31).
std::string SeededBytes(std::uint64_t size, std::uint32_t seed);

class Bench {
 public:
  // `host`: a scripted host of the caller's (a subclass that watches calls),
  // which must outlive the bench; null: the bench makes its own.
  explicit Bench(ScriptedHost* host = nullptr);
  ~Bench();
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // Set-up problems (a folder that could not be made, a holder that did not
  // start, ...), one line each; empty when all went well.
  const std::vector<std::string>& Problems() const { return m_problems; }

  const std::string& Root() const { return m_root; }
  // Host path of bench folder `name` (relative to the root), created.
  std::string Folder(const std::string& name);

  // ---- drives ----
  // type: "removable", "fixed" or "remote"; folder: a bench folder name, ""
  // for a removable drive without a medium; capacity non-zero: a virtual disk.
  int AddDrive(char letter, const std::string& type, const std::string& folder,
               std::uint64_t capacity = 0);
  // Puts bench folder `folder` into the drive as its medium; "" takes it out.
  int PutMedium(char letter, const std::string& folder);

  // ---- files, by DOS path ----
  // Besides DOS paths, every call here takes "@FOLDER\\NAME": a file in a
  // bench folder by name, whether or not a drive holds that folder now.
  std::string HostPath(const std::string& dosPath) const;  // "" when it has none
  int MakeFolder(const std::string& dosPath);
  int MakeFile(const std::string& dosPath, const std::string& bytes);
  int SetReadOnly(const std::string& dosPath, bool readOnly);
  // Another process opens the file and holds it open (and a shared lock on
  // it) until Release or the end of the bench.
  int HoldOpen(const std::string& dosPath);
  int Release(const std::string& dosPath);
  int ReadFile(const std::string& dosPath, std::string* bytes) const;
  bool Exists(const std::string& dosPath) const;
  // Every entry under the root, with type, size, mode, time and a content
  // hash, one line each: two equal snapshots mean nothing was created,
  // changed or removed.
  std::string Snapshot() const;

  // The program's own path (the module path override) and g_szModulePath.
  void SetProgramPath(const std::string& dosPath);

  // ---- the program ----
  ScriptedHost& Host() { return *m_host; }
  // The main window, created at the first call; null once the application
  // has closed it (its close protocol deletes it).
  CMainDialog* MainWindow();
  bool MainWindowCreated() const { return m_created; }

  // A drop as the platform delivers it: WM_DROPFILES posted to the main
  // window, then the main loop until the queue is empty or the quit request
  // is taken.
  void Drop(const std::vector<std::string>& dosPaths);
  // A drop handed straight to OnDropFiles, with a handle of the caller's
  // (MakeDrop, SetDropReportedLength); returns when the handler returns.
  void CallDrop(HDROP drop);
  // Presses the main window's Exit button, as the user does.
  bool PressExit();

  // Drops not released, released twice, or a busy guard left set, as text;
  // empty when every drop so far was released exactly once.
  std::string DropProblems() const;

  const std::vector<std::string>& Transcript() const { return m_host->Transcript(); }

 private:
  struct Holder {
    std::string dosPath;
    std::string flag;   // the holder runs while this file exists
    std::string ready;  // the holder has the file open while this exists
  };
  bool Problem(const std::string& what);
  int ApplyDrives();

  std::unique_ptr<ScriptedHost> m_ownHost;
  ScriptedHost* m_host = nullptr;
  std::string m_root;
  struct DriveEntry {
    std::string type;  // empty: not set by the bench
    std::string host;  // host folder; empty: no medium
    std::uint64_t capacity = 0;
  };
  DriveEntry m_drives[26];
  std::vector<Holder> m_holders;
  std::vector<std::string> m_problems;
  bool m_created = false;
  int m_liveDropsAtStart = 0;
  int m_invalidFinishesAtStart = 0;
  int m_holderCount = 0;
};

}  // namespace qvtest
