// The test rig: the whole program on temporary drives (support/TempDrives.h),
// under the scripted host. Shared by the gtest suites (through RigTest.h) and
// the scenario runner (tests/scenario).
//
//   qvtest::Rig rig;                          // fresh temporary root; scripted host installed
//   rig.AddDrive('A', "removable", "disk1");  // A: is the folder <root>/disk1
//   rig.AddDrive('B', "removable", "");       // B: a removable drive without a medium
//   rig.AddDrive('D', "fixed", "d", 1457664); // a virtual disk of that capacity
//   rig.MakeFile("C:\\DATA\\SURVEY.DAT", qvtest::SeededBytes(70000, 7));
//   rig.SetReadOnly("C:\\DATA\\SURVEY.DAT", true);
//   rig.HoldOpen("C:\\DATA\\BUSY.DAT");       // another process holds it open
//   rig.SetProgramPath("C:\\QV\\QUORVANE.EXE");
//   rig.Host().AnswerOk().Then([&] { rig.PutMedium('A', "disk2"); });
//   rig.Drop({"C:\\DATA\\SURVEY.DAT"});       // as a real drop: posted WM_DROPFILES, main loop
//   rig.Host().Transcript();                  // what the user saw, one line per event
//
// What the rig sets up:
// - The drive table holds only the rig's drives: the machine's mounts are
//   hidden, and C: is the fixed drive <root>/c until AddDrive('C', ...)
//   gives it another folder. No DOS path of a test reaches outside the root.
// - Rig folders are named relative to the root ("disk1", "a/b"); they are
//   created on first use. Files are created with their parent folders.
// - The main window (a real CMainDialog) is created at the first
//   MainWindow() or drop, after the drives and the program path are set, as
//   the start-up makes it after reading the program's path. The rig sets
//   g_szModulePath and g_pMainDialog as the start-up would.
// - Clean-up (destructor): the main window if still open, the holders, the
//   host, then what TempDrives undoes.
//
// Drops are checked by the caller with DropProblems(): every drop made must
// have been released exactly once and g_pActiveJob must be null again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/Drop.h"
#include "support/HeldOpen.h"
#include "support/ScriptedHost.h"
#include "support/TempDrives.h"

class CMainDialog;

namespace qvtest {

class Rig : public TempDrives {
 public:
  // `host`: a scripted host of the caller's (a subclass that watches calls),
  // which must outlive the rig; null: the rig makes its own.
  explicit Rig(ScriptedHost* host = nullptr);
  ~Rig();

  // ---- files, by DOS path ----
  // Besides DOS paths, every call here takes "@FOLDER\\NAME": a file in a
  // rig folder by name, whether or not a drive holds that folder now.
  std::string HostPath(const std::string& dosPath) const;  // "" when it has none
  int MakeFolder(const std::string& dosPath);
  int MakeFile(const std::string& dosPath, const std::string& bytes);
  int SetReadOnly(const std::string& dosPath, bool readOnly);
  // Another process opens the file and holds it open (and a shared lock on
  // it) until Release or the end of the rig.
  int HoldOpen(const std::string& dosPath);
  int Release(const std::string& dosPath);
  int ReadFile(const std::string& dosPath, std::string* bytes) const;
  bool Exists(const std::string& dosPath) const;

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
    std::unique_ptr<HeldOpen> process;
  };

  std::unique_ptr<ScriptedHost> m_ownHost;
  ScriptedHost* m_host = nullptr;
  std::vector<Holder> m_holders;
  bool m_created = false;
  int m_liveDropsAtStart = 0;
  int m_invalidFinishesAtStart = 0;
};

}  // namespace qvtest
