/*
 * Gives a test its own small machine: a temporary root folder, a drive table whose letters point
 * into it, files made by DOS path, and the application's main window driven through a scripted
 * host. The constructor and destructor both reset the process-wide overrides and globals, so one
 * bench should live at a time. Most file methods translate their path with HostPath, and failed
 * setup steps are collected by Problem. The window is made on first use, so drives, files and the
 * program path it depends on have to be set before the first drop.
 */
#include "support/Bench.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "app/MainDialog.h"
#include "intake/CopyJob.h"
#include "platform/DiskFaults.h"
#include "platform/Drives.h"
#include "platform/Module.h"
#include "platform/Paths.h"
#include "services/CopyServices.h"

namespace fs = std::filesystem;

namespace qvtest {

std::string SeededBytes(std::uint64_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed + 0x9E3779B9u;
  // A zero state would stay zero through every shift and xor, giving a file of zero bytes. Seed
  // 0x61C88647 gets there, as its sum with the constant wraps to 0.
  if (state == 0) state = 1;
  for (std::uint64_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // One byte is taken per step, so the same seed gives the same bytes, and a shorter size gives
    // a prefix of a longer one.
    bytes[i] = static_cast<char>(state >> 24);
  }
  return bytes;
}

namespace {

// For a command line of /bin/sh: the text in single quotes.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Waits until the file's existence is `present`; false when it never comes.
bool WaitForFile(const std::string& path, bool present) {
  // 2000 tries with 5 ms between them make a limit of about ten seconds.
  for (int i = 0; i < 2000; ++i) {
    std::error_code ec;
    if (fs::exists(path, ec) == present) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  // Read as unsigned, since a negative char would be sign-extended and flip the upper bits of the
  // hash too.
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// An empty file gives "" with *ok true, so callers must look at *ok and not at the text.
std::string ReadHost(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::ostringstream bytes;
  if (*ok) bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

Bench::Bench(ScriptedHost* host) {
  // The machine's own mounts stay out of the table, and no override of an
  // earlier test lingers.
  SetMountInfoSource("");
  SetDriveOverride(nullptr);
  ClearDiskFaults();
  SetModuleFileNameOverride(nullptr);
  g_runState = Idle;
  g_szModulePath[0] = '\0';

  // A host passed in stays the caller's and must outlive the bench; one made here is owned by
  // m_ownHost.
  if (host == nullptr) {
    m_ownHost = std::make_unique<ScriptedHost>();
    host = m_ownHost.get();
  }
  m_host = host;

  std::random_device random;
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  // create_directory returns false for a name that already exists, so a collision just draws
  // another random name.
  for (int attempt = 0; attempt < 100 && m_root.empty(); ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "quorvane-bench-%08x", static_cast<unsigned>(random()));
    fs::path candidate = base / name;
    if (fs::create_directory(candidate, ec)) m_root = candidate.string();
  }
  if (m_root.empty()) {
    Problem("no temporary folder could be made under " + base.string());
    // The root must not stay empty, or bench folders would become paths relative to the working
    // directory.
    m_root = (base / "quorvane-bench-unusable").string();
  }
  // These counters outlive a single bench, so DropProblems reports just what was added since this
  // point.
  m_liveDropsAtStart = LiveDrops();
  m_invalidFinishesAtStart = InvalidDragFinishes();
  AddDrive('C', "fixed", "c");
}

Bench::~Bench() {
  // The close protocol deletes the main window itself; one left open goes
  // here, as at the end of the program.
  if (m_created && g_pMainDialog != nullptr) delete g_pMainDialog;
  g_pMainDialog = nullptr;
  // Removing the flag ends the holder's loop, and its ready file goes after it has closed the held
  // file. Waiting for that keeps the holder from working in the tree while it is being removed.
  for (const Holder& holder : m_holders) {
    std::error_code ec;
    fs::remove(holder.flag, ec);
    WaitForFile(holder.ready, false);
  }
  ClearDiskFaults();
  SetDriveOverride(nullptr);
  SetMountInfoSource(nullptr);
  SetModuleFileNameOverride(nullptr);
  g_runState = Idle;
  g_szModulePath[0] = '\0';
  m_ownHost.reset();

  // Read-only files and folders would stop the removal.
  std::error_code ec;
  if (fs::exists(m_root, ec)) {
    // The rights are added before increment steps into a folder, so a locked folder is opened up
    // before it is entered. Links are passed over because fs::permissions follows them and would
    // change the target.
    for (auto it = fs::recursive_directory_iterator(m_root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      std::error_code ignored;
      if (!it->is_symlink(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(m_root, ec);
  }
}

// Returns false so that a caller can record and fail in one statement; in the int methods it
// becomes 0.
bool Bench::Problem(const std::string& what) {
  m_problems.push_back(what);
  return false;
}

// The path is returned even when the folder could not be made; the failure shows up in the problem
// list.
std::string Bench::Folder(const std::string& name) {
  fs::path path = fs::path(m_root) / name;
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) Problem("bench folder " + name + " could not be made: " + ec.message());
  return path.lexically_normal().string();
}

// Rebuilds the whole table from m_drives, in letter order and without letters that have no type. A
// removable A: with no folder and capacity 1474560 beside a fixed C: gives
// A=removable:@1474560;C=fixed:<root>/c.
int Bench::ApplyDrives() {
  std::string table;
  for (int i = 0; i < 26; ++i) {
    const DriveEntry& d = m_drives[i];
    if (d.type.empty()) continue;
    if (!table.empty()) table += ';';
    table += static_cast<char>('A' + i);
    table += '=' + d.type + ':' + d.host;
    if (d.capacity != 0) table += '@' + std::to_string(d.capacity);
  }
  if (SetDriveOverride(table.c_str()) != 1) return Problem("drive table refused: " + table);
  return 1;
}

int Bench::AddDrive(char letter, const std::string& type, const std::string& folder,
                    std::uint64_t capacity) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 0x20);
  if (letter < 'A' || letter > 'Z') return Problem(std::string("bad drive letter ") + letter);
  // These characters separate the fields and entries of the table text built by ApplyDrives.
  if (folder.find_first_of(";@=") != std::string::npos)
    return Problem("a drive folder may not hold ; @ or =: " + folder);
  DriveEntry& d = m_drives[letter - 'A'];
  d.type = type;
  d.host = folder.empty() ? "" : Folder(folder);
  d.capacity = capacity;
  return ApplyDrives();
}

int Bench::PutMedium(char letter, const std::string& folder) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 0x20);
  if (letter < 'A' || letter > 'Z') return Problem(std::string("bad drive letter ") + letter);
  std::string host = folder.empty() ? "" : Folder(folder);
  DriveEntry& d = m_drives[letter - 'A'];
  if (d.type.empty()) d.type = "removable";
  // Kept in m_drives as well, so that a later AddDrive, which rebuilds the whole table, does not
  // bring the previous medium back.
  d.host = host;
  if (SetDriveMedium(letter, host.c_str()) != 1)
    return Problem(std::string("the medium of ") + letter + ": could not be changed");
  return 1;
}

// Returns "" when there is no host path, which callers must check before touching the disk.
std::string Bench::HostPath(const std::string& dosPath) const {
  if (!dosPath.empty() && dosPath[0] == '@') {
    // A bench folder by name, whatever drive holds it now: @disk1\QV_START.ZKV.
    std::string rest = dosPath.substr(1);
    for (char& c : rest)
      if (c == '\\') c = '/';
    fs::path path = fs::path(m_root) / rest;
    // Whole parts are compared, so a name such as a..b passes while a part of just .. gives "".
    for (const fs::path& part : fs::path(rest))
      if (part == "..") return "";
    return path.lexically_normal().string();
  }
  std::string host;
  if (!DosToHostPath(dosPath.c_str(), &host)) return "";
  return host;
}

int Bench::MakeFolder(const std::string& dosPath) {
  std::string host = HostPath(dosPath);
  if (host.empty()) return Problem("no host path for folder " + dosPath);
  std::error_code ec;
  fs::create_directories(host, ec);
  if (ec) return Problem("folder " + dosPath + " could not be made: " + ec.message());
  return 1;
}

int Bench::MakeFile(const std::string& dosPath, const std::string& bytes) {
  std::string host = HostPath(dosPath);
  if (host.empty()) return Problem("no host path for file " + dosPath);
  std::error_code ec;
  fs::create_directories(fs::path(host).parent_path(), ec);
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, because buffered bytes may reach the disk, and fail, only here. A
  // parent folder that could not be made also shows up as a failed stream.
  out.close();
  if (!out) return Problem("file " + dosPath + " could not be written");
  return 1;
}

int Bench::SetReadOnly(const std::string& dosPath, bool readOnly) {
  // Only the @ form is translated here; a DOS path goes to SetFileReadOnly as it is.
  std::string path = !dosPath.empty() && dosPath[0] == '@' ? HostPath(dosPath) : dosPath;
  if (!SetFileReadOnly(path.c_str(), readOnly ? 1 : 0))
    return Problem("the read-only attribute of " + dosPath + " could not be changed");
  return 1;
}

int Bench::HoldOpen(const std::string& dosPath) {
  std::string host = HostPath(dosPath);
  std::error_code ec;
  if (host.empty() || !fs::exists(host, ec)) return Problem("no file to hold open: " + dosPath);
  Holder holder;
  holder.dosPath = dosPath;
  // The counter never goes back, so a file held again after Release gets fresh names.
  std::string tag = m_root + "/.holder-" + std::to_string(++m_holderCount);
  holder.flag = tag + ".run";
  holder.ready = tag + ".ready";
  { std::ofstream flag(holder.flag); }
  // A separate process, as a file manager or an editor would be: it keeps
  // the file open (no lease can be had) and shares a lock on it (no
  // exclusive lock either). It ends when its flag goes, or after ten
  // minutes if a crashed test left it behind.
  std::string script = "exec 3<" + ShellQuoted(host) + " || exit 1; flock -s 3 2>/dev/null; : > " +
                       ShellQuoted(holder.ready) + "; n=0; while [ -e " + ShellQuoted(holder.flag) +
                       " ] && [ $n -lt 30000 ]; do sleep 0.02; n=$((n+1)); done; exec 3<&-; rm -f " +
                       ShellQuoted(holder.ready);
  std::string command = "/bin/sh -c " + ShellQuoted(script) + " >/dev/null 2>&1 &";
  // The trailing & makes system return without waiting for the script, so its status does not tell
  // whether the file was opened. The ready file does, as the script writes it after opening. On
  // failure the flag is removed, so that a process starting late ends by itself.
  if (std::system(command.c_str()) != 0 || !WaitForFile(holder.ready, true)) {
    fs::remove(holder.flag, ec);
    return Problem("no process could hold " + dosPath + " open");
  }
  m_holders.push_back(holder);
  return 1;
}

// Matches the path text exactly as given to HoldOpen and ends one holder per call, so a file held
// twice needs two releases. The entry is dropped even when the process did not end in time.
int Bench::Release(const std::string& dosPath) {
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

// A missing file is an ordinary answer here: it returns 0, records no problem and leaves *bytes
// untouched.
int Bench::ReadFile(const std::string& dosPath, std::string* bytes) const {
  std::string host = HostPath(dosPath);
  std::error_code ec;
  if (host.empty() || !fs::is_regular_file(host, ec)) return 0;
  bool ok = false;
  *bytes = ReadHost(host, &ok);
  return ok ? 1 : 0;
}

bool Bench::Exists(const std::string& dosPath) const {
  std::string host = HostPath(dosPath);
  std::error_code ec;
  return !host.empty() && fs::exists(host, ec);
}

// Describes the tree as text, so that comparing two snapshots shows a change in names, modes, file
// contents or file write times. Folders carry no time, and links are listed as other without being
// followed.
std::string Bench::Snapshot() const {
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(m_root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& path = it->path();
    std::string name = fs::relative(path, m_root).string();
    // The holders' own files come and go with HoldOpen and Release and would show up as changes.
    if (name.rfind(".holder-", 0) == 0) continue;
    std::error_code e;
    fs::file_status status = it->symlink_status(e);
    std::ostringstream line;
    line << name << " mode=" << std::oct << static_cast<unsigned>(status.permissions()) << std::dec;
    if (fs::is_directory(status)) {
      line << " folder";
    } else if (fs::is_regular_file(status)) {
      bool ok = false;
      std::string bytes = ReadHost(path.string(), &ok);
      line << " size=" << bytes.size() << " hash=" << std::hex << Fnv1a(bytes) << std::dec
           << " time=" << fs::last_write_time(path, e).time_since_epoch().count();
    } else {
      line << " other";
    }
    lines.push_back(line.str());
  }
  // Directory iteration has no fixed order, so without sorting two snapshots of the same tree
  // could differ.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

void Bench::SetProgramPath(const std::string& dosPath) {
  SetModuleFileNameOverride(dosPath.c_str());
  // Filled at once, so MainWindow finds the path set and leaves it alone.
  GetModuleFileName(g_szModulePath, kModulePathBytes);
}

CMainDialog* Bench::MainWindow() {
  // m_created stays set after the window has gone, so a closed application is not started again;
  // callers then get null.
  if (!m_created) {
    m_created = true;
    // As the start-up does: the program's path first, then the window.
    if (g_szModulePath[0] == '\0') GetModuleFileName(g_szModulePath, kModulePathBytes);
    g_pMainDialog = new CMainDialog;
  }
  return g_pMainDialog;
}

void Bench::Drop(const std::vector<std::string>& dosPaths) {
  CMainDialog* main = MainWindow();
  if (main == nullptr) {
    Problem("a drop after the application had closed");
    return;
  }
  m_host->DropFiles(*main, dosPaths);
  m_host->RunPostedMessages();
}

void Bench::CallDrop(HDROP drop) {
  CMainDialog* main = MainWindow();
  if (main == nullptr) {
    Problem("a drop after the application had closed");
    // No window will take over the handle, so it is released here instead of leaking.
    DragFinish(drop);
    return;
  }
  main->OnDropFiles(drop);
}

// Unlike Drop, this makes no window: without one it returns false.
bool Bench::PressExit() {
  CMainDialog* main = g_pMainDialog;
  return main != nullptr && main->ClickControl(IDCANCEL);
}

// Returns "" when nothing is wrong. With 3 live drops at construction and 4 now, it reports 1 drop
// never released.
std::string Bench::DropProblems() const {
  std::string text;
  int live = LiveDrops() - m_liveDropsAtStart;
  int twice = InvalidDragFinishes() - m_invalidFinishesAtStart;
  if (live != 0) text += std::to_string(live) + " drop(s) never released; ";
  if (twice != 0) text += std::to_string(twice) + " release(s) of a drop already released; ";
  if (g_pActiveJob != nullptr) text += "g_pActiveJob left set; ";
  return text;
}

}  // namespace qvtest
