/*
 * Gives each test a throwaway folder under the temporary directory and presents parts of it to the
 * program as DOS drives. Drive calls change a table of 26 entries and pass it on as override text;
 * file calls work on host paths directly, and mounts put real filesystems inside the folder.
 * Failures of the drive, folder and write calls are collected as problems, while mount calls just
 * return false. Mounts and daemons are noted as they succeed, because the destructor must undo
 * them before it deletes the folder.
 */
#include "support/TempDrives.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "app/MainDialog.h"
#include "dialogs/DestinationDialog.h"
#include "intake/CopyJob.h"
#include "intake/DropHandler.h"
#include "platform/disk/Dos.h"
#include "platform/disk/Drives.h"
#include "platform/disk/Module.h"
#include "services/CopyServices.h"
#include "support/DiskFaults.h"
#include "support/MediaStandIn.h"
#include "support/TestDrives.h"

namespace fs = std::filesystem;

namespace qvtest {

void ResetProgramState() {
  dos::commit_all();         // nothing written by one test waits for another's commit
  dos::let_go_of_folders();  // nor is anything held open for the next
  g_runState = Idle;
  g_lastJobEnd = NoJob;
  g_pActiveJob = nullptr;
  g_pMainDialog = nullptr;
  g_szModulePath[0] = '\0';
  g_szDestPattern[0] = '\0';
  g_szOriginalPath[0] = '\0';
  g_bPromptEachFile = 0;
  ResetDiskSeam();
  ClearDiskFaults();
  SetFileOpenObserver(nullptr);
  SetDriveOverride(nullptr);
  SetMountInfoSource(nullptr);
  SetModuleFileNameOverride(nullptr);
  ForgetReleasedMedia();
}

// A xorshift generator, so the same seed gives the same bytes on every run, and a shorter result
// is the beginning of a longer one.
std::string SeededBytes(std::uint64_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed + 0x9E3779B9u;
  // Xorshift never leaves zero, so a zero state would fill the result with zeros. Seed 0x61C88647
  // is the one that wraps the sum to 0.
  if (state == 0) state = 1;
  for (std::uint64_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<char>(state >> 24);
  }
  return bytes;
}

namespace {

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  // Taken as unsigned, since a negative char would be sign-extended and flip the upper bits of the
  // hash too.
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

TempDrives::TempDrives() {
  // Comes before the mount source is set below, because the reset puts that source back to null.
  ResetProgramState();
  // The machine's own mounts stay out of the table.
  SetMountInfoSource("");

  std::random_device random;
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  for (int attempt = 0; attempt < 100 && m_root.empty(); ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "quorvane-test-%08x", static_cast<unsigned>(random()));
    fs::path candidate = base / name;
    // True only when this call made the folder, so a name already taken leads to another random
    // number and two runs never share a root.
    if (fs::create_directory(candidate, ec)) m_root = candidate.string();
  }
  // The root must not stay empty even now: PathUnder would then give paths relative to the working
  // directory.
  if (m_root.empty()) {
    Problem("no temporary folder could be made under " + base.string());
    m_root = (base / "quorvane-test-unusable").string();
  }
}

TempDrives::~TempDrives() {
  ResetProgramState();
  // Last mounted goes first, so a mount inside another is gone before the outer one. All this
  // precedes the removal below, which would otherwise walk into the mounted filesystems.
  for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  // A FUSE daemon ends when its mount goes; one that does not is stopped.
  for (pid_t daemon : m_fuseDaemons) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // With WNOHANG, 0 means the daemon still runs; its pid (now reaped) or an error ends the loop.
    while (::waitpid(daemon, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(daemon, SIGKILL);
        ::waitpid(daemon, nullptr, 0);
        break;
      }
      ::usleep(10 * 1000);
    }
  }

  // Read-only files and folders would stop the removal.
  std::error_code ec;
  if (fs::exists(m_root, ec)) {
    // The iterator yields a folder before it opens it, so the permissions added here let the next
    // increment go inside. Links are skipped because the change would reach their target, which
    // may lie outside the root.
    for (auto it = fs::recursive_directory_iterator(m_root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code ignored;
      if (!it->is_symlink(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(m_root, ec);
  }
}

// Returns false so that a caller can note and fail in one statement; in the calls that return int
// this becomes 0, against 1 for success.
bool TempDrives::Problem(const std::string& what) {
  m_problems.push_back(what);
  return false;
}

// Works on the text alone and touches no disk: "a/../b" gives <root>/b. The argument must be
// relative, as an absolute path would replace the root when joined.
std::string TempDrives::PathUnder(const std::string& relative) const {
  return (fs::path(m_root) / relative).lexically_normal().string();
}

// Parents are made as well and a folder already there is no error. The path is returned even after
// a failure, which shows only in the problems.
std::string TempDrives::Folder(const std::string& name) {
  std::string path = PathUnder(name);
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) Problem("folder " + name + " could not be made: " + ec.message());
  return path;
}

// Rebuilds the whole table from the entries, in letter order. A removable A: on disk1 and a fixed
// D: of 1457664 bytes give "A=removable:<root>/disk1;D=fixed:<root>/d@1457664"; a capacity of 0 is
// left out.
int TempDrives::ApplyDrives() {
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

int TempDrives::AddDrive(char letter, const std::string& type, const std::string& folder,
                         std::uint64_t capacity) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 0x20);
  if (letter < 'A' || letter > 'Z') return Problem(std::string("bad drive letter ") + letter);
  // These characters separate the fields of the table text that ApplyDrives writes.
  if (folder.find_first_of(";@=") != std::string::npos)
    return Problem("a drive folder may not hold ; @ or =: " + folder);
  DriveEntry& d = m_drives[letter - 'A'];
  d.type = type;
  d.host = folder.empty() ? "" : Folder(folder);
  d.capacity = capacity;
  return ApplyDrives();
}

// Changes the medium of one drive without handing over the whole table again. The entry is updated
// too, so that a later AddDrive, which rebuilds the table, keeps this medium.
int TempDrives::PutMedium(char letter, const std::string& folder) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 0x20);
  if (letter < 'A' || letter > 'Z') return Problem(std::string("bad drive letter ") + letter);
  std::string host = folder.empty() ? "" : Folder(folder);
  DriveEntry& d = m_drives[letter - 'A'];
  if (d.type.empty()) d.type = "removable";
  d.host = host;
  if (SetDriveMedium(letter, host.c_str()) != 1)
    return Problem(std::string("the medium of ") + letter + ": could not be changed");
  return 1;
}

int TempDrives::SetDriveTable(const std::string& entries) {
  std::string text = entries;
  for (std::size_t at; (at = text.find("{}")) != std::string::npos;) text.replace(at, 2, m_root);
  // The given text replaces all entries, and they are not filled from it: a later AddDrive starts
  // from an empty table and drops what was set here.
  for (DriveEntry& d : m_drives) d = DriveEntry{};
  if (SetDriveOverride(text.c_str()) != 1) return Problem("drive table refused: " + text);
  return 1;
}

int TempDrives::WriteHostFile(const std::string& hostPath, const std::string& bytes,
                              unsigned mode) {
  std::error_code ec;
  // The error is not looked at here, since without its folder the file cannot be opened and the
  // check after the close reports it.
  fs::create_directories(fs::path(hostPath).parent_path(), ec);
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, because buffered bytes may fail to reach the disk only at this point.
  out.close();
  if (!out) return Problem("file " + hostPath + " could not be written");
  // Set last, so that a read-only mode does not hinder the writing and the umask has no say in the
  // result.
  if (::chmod(hostPath.c_str(), mode) != 0)
    return Problem("the mode of " + hostPath + " could not be set");
  return 1;
}

// The mode applies to the last folder only; parents made on the way keep the default one.
int TempDrives::MakeHostFolder(const std::string& hostPath, unsigned mode) {
  std::error_code ec;
  fs::create_directories(hostPath, ec);
  if (ec) return Problem("folder " + hostPath + " could not be made: " + ec.message());
  if (::chmod(hostPath.c_str(), mode) != 0)
    return Problem("the mode of " + hostPath + " could not be set");
  return 1;
}

bool TempDrives::ReadHostFile(const std::string& hostPath, std::string* bytes) {
  std::error_code ec;
  // Keeps out folders and also FIFOs, whose opening would wait for a writer. On false, `*bytes` is
  // left as it was.
  if (!fs::is_regular_file(hostPath, ec)) return false;
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  // An empty file inserts nothing and sets the fail bit of `text`, so that state is not taken as
  // an error.
  text << in.rdbuf();
  *bytes = text.str();
  return true;
}

// Meant for comparing two moments: equal texts mean the same names, modes, contents and file
// times.
std::string TempDrives::Snapshot() const {
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(m_root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    std::string name = fs::relative(path, m_root).string();
    // The rig's holders keep their flags in the root.
    if (name.rfind(".holder-", 0) == 0) continue;
    std::error_code e;
    // Does not follow links, so a link is listed as "other", whatever it points to.
    fs::file_status status = it->symlink_status(e);
    std::ostringstream line;
    line << name << " mode=" << std::oct << static_cast<unsigned>(status.permissions()) << std::dec;
    // Folders carry no time, so a file made and removed again between two snapshots leaves no
    // trace in their lines.
    if (fs::is_directory(status)) {
      line << " folder";
    } else if (fs::is_regular_file(status)) {
      std::string bytes;
      ReadHostFile(path.string(), &bytes);
      line << " size=" << bytes.size() << " hash=" << std::hex << Fnv1a(bytes) << std::dec
           << " time=" << fs::last_write_time(path, e).time_since_epoch().count();
    } else {
      line << " other";
    }
    lines.push_back(line.str());
  }
  // Directory order is unspecified and may change between two walks.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

bool TempDrives::MountTmpfs(const std::string& relative, const char* options) {
  std::string point = PathUnder(relative);
  ::mkdir(point.c_str(), 0755);
  // Fails without the privilege to mount; the caller gets false and no problem is noted.
  if (::mount("tmpfs", point.c_str(), "tmpfs", 0, options) != 0) return false;
  m_mounts.push_back(point);
  return true;
}

namespace {

// Runs a command without a shell; true when it exited with 0.
bool Run(std::vector<std::string> argv) {
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  // WEXITSTATUS means something only after a normal exit, hence the order. A command that could
  // not be started arrives as 127 and so counts as failed.
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The mount point `point` and an empty image of `bytes` beside it.
bool MakeImage(const std::string& point, const std::string& image, std::uint64_t bytes) {
  ::mkdir(point.c_str(), 0755);
  int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Sets the size without writing data, so even a large image takes little room until it is
  // formatted and used.
  bool sized = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  ::close(fd);
  return sized;
}

}  // namespace

bool TempDrives::MountImage(const std::string& relative, const char* fsType, std::uint64_t bytes) {
  if (::geteuid() != 0) return false;
  std::string point = PathUnder(relative);
  // Beside the mount point, not in it, where the mount would hide it; it is still under the root
  // and goes with it.
  std::string image = point + ".img";
  // Stops at the first step that fails. For "ext4" the command is mkfs.ext4 -q -F <image>; types
  // not beginning with "ext" get -I instead.
  if (!MakeImage(point, image, bytes) ||
      !Run({std::string("mkfs.") + fsType, "-q",
            std::string(fsType).rfind("ext", 0) == 0 ? "-F" : "-I", image}))
    return false;
  if (!Run({"mount", "-t", fsType, "-o", "loop", image, point})) return false;
  m_mounts.push_back(point);
  return true;
}

bool TempDrives::MountFatThroughFuse(const std::string& relative, std::uint64_t bytes) {
  if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) return false;
  std::string point = PathUnder(relative);
  std::string image = point + ".img";
  if (!MakeImage(point, image, bytes) || !Run({"mkfs.fat", image})) return false;
  // The child becomes the daemon itself and stays in the foreground (-f), so this pid is the one
  // to wait for or kill later.
  pid_t daemon = ::fork();
  if (daemon < 0) return false;
  if (daemon == 0) {
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);  // fusefat reports every request
      ::dup2(null, 2);
    }
    ::execlp("fusefat", "fusefat", "-f", "-o", "rw+", image.c_str(), point.c_str(), nullptr);
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    struct ::statfs fs;
    if (::statfs(point.c_str(), &fs) == 0 && fs.f_type == 0x65735546) break;  // FUSE
    // The daemon ended before its mount appeared, for instance because fusefat is not installed;
    // this call has already reaped it.
    if (::waitpid(daemon, nullptr, WNOHANG) == daemon) return false;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(daemon, SIGKILL);
      ::waitpid(daemon, nullptr, 0);
      return false;
    }
    ::usleep(10 * 1000);
  }
  // Both are noted only once the mount is seen, so the destructor unmounts first and then waits
  // for the daemon to end.
  m_mounts.push_back(point);
  m_fuseDaemons.push_back(daemon);
  return true;
}

// Changes a tmpfs already mounted at this path. It adds nothing to the noted mounts, as the first
// mount's entry still serves for the unmounting.
bool TempDrives::RemountReadOnly(const std::string& relative, const char* options) {
  return ::mount("tmpfs", PathUnder(relative).c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options) ==
         0;
}

}  // namespace qvtest
