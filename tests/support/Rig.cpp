#include "support/Rig.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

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

namespace {

// For a command line of /bin/sh: the text in single quotes.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Waits until the file's existence is `present`; false when it never comes.
bool WaitForFile(const std::string& path, bool present) {
  for (int i = 0; i < 2000; ++i) {
    std::error_code ec;
    if (fs::exists(path, ec) == present) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

Rig::Rig(ScriptedHost* host) {
  if (host == nullptr) {
    m_ownHost = std::make_unique<ScriptedHost>(kStatusLineId);
    host = m_ownHost.get();
  }
  m_host = host;
  m_liveDropsAtStart = LiveDrops();
  m_invalidFinishesAtStart = InvalidDragFinishes();
  AddDrive('C', "fixed", "c");
}

Rig::~Rig() {
  // The close protocol deletes the main window itself; one left open goes
  // here, as at the end of the program.
  if (m_created && g_pMainDialog != nullptr) delete g_pMainDialog;
  g_pMainDialog = nullptr;
  for (const Holder& holder : m_holders) {
    std::error_code ec;
    fs::remove(holder.flag, ec);
    WaitForFile(holder.ready, false);
  }
  m_ownHost.reset();
}

std::string Rig::HostPath(const std::string& dosPath) const {
  if (!dosPath.empty() && dosPath[0] == '@') {
    // A rig folder by name, whatever drive holds it now: @disk1\QV_START.ZKV.
    std::string rest = dosPath.substr(1);
    for (char& c : rest)
      if (c == '\\') c = '/';
    fs::path path = fs::path(Root()) / rest;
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
  std::string path = !dosPath.empty() && dosPath[0] == '@' ? HostPath(dosPath) : dosPath;
  if (!SetFileReadOnly(path.c_str(), readOnly ? 1 : 0))
    return Problem("the read-only attribute of " + dosPath + " could not be changed");
  return 1;
}

int Rig::HoldOpen(const std::string& dosPath) {
  std::string host = HostPath(dosPath);
  std::error_code ec;
  if (host.empty() || !fs::exists(host, ec)) return Problem("no file to hold open: " + dosPath);
  Holder holder;
  holder.dosPath = dosPath;
  std::string tag = Root() + "/.holder-" + std::to_string(++m_holderCount);
  holder.flag = tag + ".run";
  holder.ready = tag + ".ready";
  { std::ofstream flag(holder.flag); }
  // A separate process, as a file manager or an editor would be: it keeps
  // the file open (no lease can be had) and shares a lock on it (no
  // exclusive lock either). It ends when its flag goes, or after ten
  // minutes if a crashed test left it behind.
  std::string script =
      "exec 3<" + ShellQuoted(host) + " || exit 1; flock -s 3 2>/dev/null; : > " +
      ShellQuoted(holder.ready) + "; n=0; while [ -e " + ShellQuoted(holder.flag) +
      " ] && [ $n -lt 30000 ]; do sleep 0.02; n=$((n+1)); done; exec 3<&-; rm -f " +
      ShellQuoted(holder.ready);
  std::string command = "/bin/sh -c " + ShellQuoted(script) + " >/dev/null 2>&1 &";
  if (std::system(command.c_str()) != 0 || !WaitForFile(holder.ready, true)) {
    fs::remove(holder.flag, ec);
    return Problem("no process could hold " + dosPath + " open");
  }
  m_holders.push_back(holder);
  return 1;
}

int Rig::Release(const std::string& dosPath) {
  for (auto it = m_holders.begin(); it != m_holders.end(); ++it) {
    if (it->dosPath != dosPath) continue;
    std::error_code ec;
    fs::remove(it->flag, ec);
    bool gone = WaitForFile(it->ready, false);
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
  SetModuleFileNameOverride(dosPath.c_str());
  GetModuleFileName(g_szModulePath, kModulePathBytes);
}

CMainDialog* Rig::MainWindow() {
  if (!m_created) {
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
  m_host->RunPostedMessages();
}

void Rig::CallDrop(HDROP drop) {
  CMainDialog* main = MainWindow();
  if (main == nullptr) {
    Problem("a drop after the application had closed");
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
  int live = LiveDrops() - m_liveDropsAtStart;
  int twice = InvalidDragFinishes() - m_invalidFinishesAtStart;
  if (live != 0) text += std::to_string(live) + " drop(s) never released; ";
  if (twice != 0) text += std::to_string(twice) + " release(s) of a drop already released; ";
  if (g_pActiveJob != nullptr) text += "g_pActiveJob left set; ";
  return text;
}

}  // namespace qvtest
