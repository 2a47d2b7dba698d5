// The program's start: which host it runs under, and what every host's start
// shares (the runtime folder, the single instance's lock, the files named on
// the command line).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/window/Win.h"

class CWinApp;
class CWnd;

// A host module held inside the program file: its bytes.
struct ModuleImage {
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
};

// The Qt host, built into the program file as a module (empty when the
// program has none).
ModuleImage QtHostImage();

// Starts the program: under the Qt host where a display is named, answers
// and the Qt host loads (its libraries present), else under the terminal
// host where standard input is a terminal. With neither it says on standard
// error what it needs and returns 1. Returns the program's exit code.
int QuorvaneStart(int argc, char** argv, CWinApp& app, ModuleImage qtHost);

// Whether a display named for the Qt host answers (its server accepts a
// connection), so that Qt does not abort on one that is gone. Where the
// user chose no platform, X goes first, and where only Wayland answers,
// QT_QPA_PLATFORM is set to it. False with what could not be reached in
// `why`.
bool NamedDisplayAnswers(std::string* why);

// Loads the module from memory and returns its entry `symbol`; null and the
// loader's reason in `error` when it cannot be loaded.
void* LoadModuleFromMemory(ModuleImage image, const char* symbol, std::string* error);

// A runtime folder ($XDG_RUNTIME_DIR) that is missing, not the user's or not
// writable is replaced, for this process, by the user's own folder in the
// temp folder, so the single instance's lock can always be made there.
void EnsureRuntimeFolder();
// Where the single instance's lock lives.
std::string InstanceLockPath();

// The single instance's lock, in the form the desktop's lock takes (the
// holder's process id, the program's name and the machine's name, one a
// line), so that either start sees the other. A lock left by a process
// that is gone is taken over.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // False only when a running process holds the lock; a lock that cannot
  // be made for any other reason does not keep the program from starting.
  bool Take(const std::string& path);

 private:
  std::string m_path;
  int m_fd = -1;
};

// The DOS paths of files named on the command line (host paths, relative
// ones to the working folder, or DOS paths, X:\..., the drive letter in
// either case), in order; a file without a DOS path becomes the empty path,
// which no open succeeds on, as in a drop.
std::vector<std::string> DosPathsOfArguments(const std::vector<std::string>& hostPaths);
// Posts them to `wnd` as one drop (WM_DROPFILES); nothing when there are
// none.
void PostArgumentsDrop(CWnd& wnd, const std::vector<std::string>& hostPaths);
