// Drives of the Windows tests' own: folders in a temporary folder, laid over
// the system's letters with the program's SUBST (platform/win32/WinDrives.h),
// and the scripted host with the program's main window on them, as the
// Linux rig does.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/WinDiskHook.h"
#include "support/ScriptedHost.h"

class CMainDialog;

namespace wintest {

std::string SeededBytes(std::size_t size, unsigned seed);

// Faults where bytes meet the medium, laid over the system's disk: reads of
// any file past byte `failReadsAt` fail, and so do commits while
// `failFlush` is set.
class FailingDisk : public WinDiskHook {
 public:
  static constexpr int kCrcError = 23;  // ERROR_CRC: the medium cannot be read
  FailingDisk() { SetWinDiskHook(this); }
  ~FailingDisk() override { SetWinDiskHook(nullptr); }
  bool ReadAt(winfs::Handle handle, std::uint64_t offset, void* buffer, std::size_t size,
              std::size_t* done, int* error) override;
  bool Flush(winfs::Handle handle, int* error) override;
  std::int64_t failReadsAt = -1;
  bool failFlush = false;
};

class WinRig {
 public:
  WinRig();
  ~WinRig();
  WinRig(const WinRig&) = delete;
  WinRig& operator=(const WinRig&) = delete;

  // A drive of the rig: TYPE removable, fixed or remote, FOLDER a folder of
  // the rig (made when missing), or "" for a removable drive without a medium.
  void AddDrive(char letter, const char* type, const std::string& folder);
  // Puts the rig folder `folder` into drive `letter`, or takes it out with "".
  void PutMedium(char letter, const std::string& folder);
  // A system folder (not of the rig) into drive `letter`.
  void PutSystemFolder(char letter, const std::string& winPath);

  std::filesystem::path Folder(const std::string& name) const { return m_root / name; }
  std::filesystem::path HostPath(const std::string& dosPath) const;
  bool MakeFile(const std::string& dosPath, const std::string& bytes);
  std::string ReadFile(const std::string& dosPath) const;  // "<missing>" when absent
  bool SetReadOnly(const std::string& dosPath, bool readOnly);

  void SetProgramPath(const char* dosPath);  // null: the running program's own
  ScriptedHost& Host() { return m_host; }
  CMainDialog* MainWindow();
  void Drop(const std::vector<std::string>& dosPaths);

 private:
  void Apply();
  std::filesystem::path m_root;
  std::vector<std::string> m_entries;  // one per letter: LETTER=TYPE:FOLDER
  ScriptedHost m_host;
  bool m_created = false;
};

}  // namespace wintest
