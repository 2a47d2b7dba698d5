// The Win32 backend's seam where bytes meet the medium: every read, write and
// commit of a file goes through the hook on top. Tests lay hooks of their own
// over the system's (derive, override what changes, call WinDiskHook::X for
// the rest); the program never installs one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/WinFiles.h"

class WinDiskHook {
 public:
  virtual ~WinDiskHook();
  virtual bool ReadAt(winfs::Handle handle, std::uint64_t offset, void* buffer, std::size_t size,
                      std::size_t* done, int* error);
  virtual bool WriteAt(winfs::Handle handle, std::uint64_t offset, const void* buffer,
                       std::size_t size, std::size_t* done, int* error);
  virtual bool Flush(winfs::Handle handle, int* error);

 private:
  friend void SetWinDiskHook(WinDiskHook* hook);
  WinDiskHook* m_below = nullptr;
};

// The hook on top (the system's when none is laid over it).
WinDiskHook& WinDisk();
// Lays `hook` on top, or pops back to it when it is already in the chain;
// null: back to the system's.
void SetWinDiskHook(WinDiskHook* hook);
