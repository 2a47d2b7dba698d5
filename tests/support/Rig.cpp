/*
 * Sets up files and folders for a test and drives the program's main window through drops and its
 * Exit button. The file calls go through HostPath to find the real file, and those that change
 * something report a failure through Problem and go on, so one broken step does not stop the test.
 * The window is made on first need, which leaves time to set drives and the program path before
 * it.
 */
#include "support/Rig.h"

#include <filesystem>
#include <fstream>

#include "app/MainDialog.h"
#include "intake/CopyJob.h"
#include "platform/disk/Drives.h"
#include "platform/disk/Module.h"
#include "platform/disk/Paths.h"
#include "services/CopyServices.h"
#include "support/DiskFaults.h"
#include "support/TestDrives.h"

namespace fs = std::filesystem;

namespace qvtest {

Rig::Rig(ScriptedHost* host) {
  if (host == nullptr) {
    m_ownHost = std::make_unique<ScriptedHost>(kStatusLineId);
    host = m_ownHost.get();
  }
  m_host = host;
  // The counters need not be zero when a rig starts, so these values are the baseline that
  // DropProblems subtracts.
  m_liveDropsAtStart = LiveDrops();
  m_invalidFinishesAtStart = InvalidDragFinishes();
  AddDrive('C', "fixed", "c");
}

Rig::~Rig() {
  // The close protocol deletes the main window itself; one left open goes
  // here, as at the end of the program.
  if (m_created && g_pMainDialog != nullptr) delete g_pMainDialog;
  g_pMainDialog = nullptr;
  m_holders.clear();  // each holder ends with its object
  // Goes after the window that ran under it; with a caller's host there is nothing to free here.
  m_ownHost.reset();
}

std::string Rig::HostPath(const std::string& dosPath) const {
  if (!dosPath.empty() && dosPath[0] == '@') {
    // A rig folder by name, whatever drive holds it now: @disk1\QV_START.ZKV.
    std::string rest = dosPath.substr(1);
    for (char& c : rest)
      if (c == '\\') c = '/';
    fs::path path = fs::path(Root()) / rest;
    // Only a whole part equal to ".." is refused: @disk1\..\X gives "", while @disk1\A..B is kept.
    for (const fs::path& part : fs::path(rest))
      if (part == "..") return "";
    return path.lexically_normal().string();
  }
  std::string host;
  if (!DosToHostPath(dosPath.c_str(), &host)) return "";
  return host;
}

int Rig::MakeFolder(const std::string& dosPath) {
  std::string host = HostPath(dosPath);
  if (host.empty()) return Problem("no host path for folder " + dosPath);
  std::error_code ec;
  fs::create_directories(host, ec);
  if (ec) return Problem("folder " + dosPath + " could not be made: " + ec.message());
  return 1;
}

int Rig::MakeFile(const std::string& dosPath, const std::string& bytes) {
  std::string host = HostPath(dosPath);
  if (host.empty()) return Problem("no host path for file " + dosPath);
  return WriteHostFile(host, bytes);
}

int Rig::SetReadOnly(const std::string& dosPath, bool readOnly) {
  // Only the @ form is turned into a host path here; a DOS path goes to SetFileReadOnly as it is.
  std::string path = !dosPath.empty() && dosPath[0] == '@' ? HostPath(dosPath) : dosPath;
  if (!SetFileReadOnly(path.c_str(), readOnly ? 1 : 0))
    return Problem("the read-only attribute of " + dosPath + " could not be changed");
  return 1;
}

int Rig::HoldOpen(const std::string& dosPath) {
  std::string host = HostPath(dosPath);
  std::error_code ec;
  if (host.empty() || !fs::exists(host, ec)) return Problem("no file to hold open: " + dosPath);
  // A separate process, as a file manager or an editor would be: it keeps
  // the file open (no lease can be had) and shares a lock on it (no
  // exclusive lock either).
  Holder holder{dosPath, std::make_unique<HeldOpen>()};
  // The holder joins m_holders only once its process has the file open; after a failure the local
  // object ends with this call.
  if (!holder.process->Hold(host, HeldOpen::kSharedLock))
    return Problem("no process could hold " + dosPath + " open");
  m_holders.push_back(std::move(holder));
  return 1;
}

int Rig::Release(const std::string& dosPath) {
  // Matches the exact string given to HoldOpen. If a file is held twice, the first holder goes, so
  // each HoldOpen needs its own Release.
  for (auto it = m_holders.begin(); it != m_holders.end(); ++it) {
    if (it->dosPath != dosPath) continue;
    // The result is kept before the erase, which destroys the HeldOpen and makes the iterator
    // invalid.
    bool gone = it->process->Release();
    m_holders.erase(it);
    return gone ? 1 : Problem("the holder of " + dosPath + " did not end");
  }
  return Problem("nothing holds " + dosPath);
}

int Rig::ReadFile(const std::string& dosPath, std::string* bytes) const {
  std::string host = HostPath(dosPath);
  return !host.empty() && ReadHostFile(host, bytes) ? 1 : 0;
}

bool Rig::Exists(const std::string& dosPath) const {
  std::string host = HostPath(dosPath);
  std::error_code ec;
  return !host.empty() && fs::exists(host, ec);
}

void Rig::SetProgramPath(const std::string& dosPath) {
  // Set first and then read back, so g_szModulePath holds what GetModuleFileName gives the
  // program.
  SetModuleFileNameOverride(dosPath.c_str());
  GetModuleFileName(g_szModulePath, kModulePathBytes);
}

CMainDialog* Rig::MainWindow() {
  if (!m_created) {
    // Never set back, so after the window has closed itself a later call makes no second one and
    // returns g_pMainDialog as it stands.
    m_created = true;
    // As the start-up does: the program's path first, then the window.
    if (g_szModulePath[0] == '\0') GetModuleFileName(g_szModulePath, kModulePathBytes);
    g_pMainDialog = new CMainDialog;
  }
  return g_pMainDialog;
}

void Rig::Drop(const std::vector<std::string>& dosPaths) {
  CMainDialog* main = MainWindow();
  if (main == nullptr) {
    Problem("a drop after the application had closed");
    return;
  }
  m_host->DropFiles(*main, dosPaths);
  // DropFiles only posts the message; its handler runs in this dispatch.
  m_host->RunPostedMessages();
}

void Rig::CallDrop(HDROP drop) {
  CMainDialog* main = MainWindow();
  if (main == nullptr) {
    Problem("a drop after the application had closed");
    // No handler will get this handle, and leaving it unreleased would count as a live drop.
    DragFinish(drop);
    return;
  }
  main->OnDropFiles(drop);
}

bool Rig::PressExit() {
  CMainDialog* main = g_pMainDialog;
  return main != nullptr && main->ClickControl(IDCANCEL);
}

std::string Rig::DropProblems() const {
  std::string text;
  // With 2 live drops at the start and 3 now, this is 1: one drop made since was not released.
  int live = LiveDrops() - m_liveDropsAtStart;
  int twice = InvalidDragFinishes() - m_invalidFinishesAtStart;
  if (live != 0) text += std::to_string(live) + " drop(s) never released; ";
  if (twice != 0) text += std::to_string(twice) + " release(s) of a drop already released; ";
  if (g_pActiveJob != nullptr) text += "g_pActiveJob left set; ";
  return text;
}

}  // namespace qvtest
