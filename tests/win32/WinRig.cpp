/*
 * Lays folders over drive letters and runs the program's main window on them, so that tests can
 * work with DOS paths. One string per letter holds the drive's type and folder; a change to one
 * rebuilds the whole list for the disk layer, and the file helpers read the same strings to find
 * the folder behind a path. The window is made at the first drop, once the program path is
 * settled. Teardown order matters: window, pending commits, overrides, then the folders.
 */
#include "win32/WinRig.h"

#include <fstream>
#include <random>

#include "app/MainDialog.h"
#include "platform/disk/Dos.h"
#include "platform/disk/Module.h"
#include "platform/win32/WinDrives.h"
#include "resources/resource.h"
#include "services/CopyServices.h"

namespace fs = std::filesystem;

namespace wintest {

// The standard fixes the generator's sequence, so a test can make the expected bytes again from
// size and seed instead of keeping them.
std::string SeededBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// A read that crosses the limit is cut short and succeeds; one that starts at or past it fails.
// With failReadsAt at 4000, 10000 bytes from offset 0 become 4000, and the next read at 4000 gives
// the error.
bool FailingDisk::ReadAt(winfs::Handle handle, std::uint64_t offset, void* buffer, std::size_t size,
                         std::size_t* done, int* error) {
  const auto limit = static_cast<std::uint64_t>(failReadsAt);
  if (failReadsAt < 0 || offset + size <= limit)
    return WinDiskHook::ReadAt(handle, offset, buffer, size, done, error);
  if (offset < limit)
    return WinDiskHook::ReadAt(handle, offset, buffer, static_cast<std::size_t>(limit - offset),
                               done, error);
  *done = 0;
  *error = kCrcError;
  return false;
}

bool FailingDisk::Flush(winfs::Handle handle, int* error) {
  if (!failFlush) return WinDiskHook::Flush(handle, error);
  *error = kCrcError;
  return false;
}

WinRig::WinRig() : m_host(kStatusLineId) {
  std::random_device seed;
  m_root = fs::temp_directory_path() / ("qvrig-" + std::to_string(seed()));
  fs::create_directories(m_root);
  m_entries.assign(26, "");
  AddDrive('C', "fixed", "c");
}

WinRig::~WinRig() {
  if (m_created && g_pMainDialog != nullptr) delete g_pMainDialog;
  g_pMainDialog = nullptr;
  // Commits while the letters still lead to the rig's folders and these still exist.
  dos::commit_all();
  SetWinDriveOverride(nullptr);
  SetWinModulePathOverride(nullptr);
  g_szModulePath[0] = '\0';
  std::error_code ec;
  // Windows can refuse to delete read-only files, so they are made writable first.
  for (const auto& entry : fs::recursive_directory_iterator(m_root, ec))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove_all(m_root, ec);
}

void WinRig::Apply() {
  std::string all;
  for (const std::string& e : m_entries)
    if (!e.empty()) all += (all.empty() ? "" : ";") + e;
  SetWinDriveOverride(all.c_str());
}

void WinRig::AddDrive(char letter, const char* type, const std::string& folder) {
  std::string where;
  if (!folder.empty()) {
    fs::create_directories(m_root / folder);
    where = (m_root / folder).string();
  }
  m_entries[static_cast<std::size_t>(letter - 'A')] =
      std::string(1, letter) + "=" + type + ":" + where;
  Apply();
}

void WinRig::PutMedium(char letter, const std::string& folder) {
  if (!folder.empty()) fs::create_directories(m_root / folder);
  PutSystemFolder(letter, folder.empty() ? "" : (m_root / folder).string());
}

// Keeps the drive's type and changes the folder: in "A=removable:..." the first colon is at 11, so
// 9 characters from position 2 are the type. A letter without an entry becomes removable.
void WinRig::PutSystemFolder(char letter, const std::string& winPath) {
  std::string& entry = m_entries[static_cast<std::size_t>(letter - 'A')];
  const std::string type = entry.empty() ? "removable" : entry.substr(2, entry.find(':') - 2);
  entry = std::string(1, letter) + "=" + type + ":" + winPath;
  Apply();
}

// Expects a capital letter of the rig with a folder in it, followed by ":\", since the first three
// characters are skipped. The rest is joined name by name, with ".." left as it is.
fs::path WinRig::HostPath(const std::string& dosPath) const {
  const std::string& entry = m_entries[static_cast<std::size_t>(dosPath[0] - 'A')];
  fs::path path = entry.substr(entry.find(':') + 1);
  std::string rest = dosPath.substr(3);
  std::size_t at = 0;
  while (!rest.empty()) {
    at = rest.find('\\');
    path /= rest.substr(0, at);
    if (at == std::string::npos) break;
    rest = rest.substr(at + 1);
  }
  return path;
}

bool WinRig::MakeFile(const std::string& dosPath, const std::string& bytes) {
  const fs::path path = HostPath(dosPath);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string WinRig::ReadFile(const std::string& dosPath) const {
  std::ifstream in(HostPath(dosPath), std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WinRig::SetReadOnly(const std::string& dosPath, bool readOnly) {
  std::error_code ec;
  fs::permissions(HostPath(dosPath), fs::perms::owner_write,
                  readOnly ? fs::perm_options::remove : fs::perm_options::add, ec);
  return !ec;
}

void WinRig::SetProgramPath(const char* dosPath) {
  // The override has to come first, because the next call reads the path back through it.
  SetWinModulePathOverride(dosPath);
  GetModuleFileName(g_szModulePath, kModulePathBytes);
}

CMainDialog* WinRig::MainWindow() {
  // The flag decides, not the pointer, so the window is made once per rig.
  if (!m_created) {
    m_created = true;
    if (g_szModulePath[0] == '\0') GetModuleFileName(g_szModulePath, kModulePathBytes);
    g_pMainDialog = new CMainDialog;
  }
  return g_pMainDialog;
}

// Answers to the dialogs must be queued before this call, as the posted messages also run before
// it returns.
void WinRig::Drop(const std::vector<std::string>& dosPaths) {
  CMainDialog* main = MainWindow();
  m_host.DropFiles(*main, dosPaths);
  m_host.RunPostedMessages();
}

}  // namespace wintest
