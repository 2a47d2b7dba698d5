// The Win32 backend's seam where bytes meet the medium.
#include "platform/win32/WinDiskHook.h"

// ---- the seam --------------------------------------------------------------

namespace {

WinDiskHook g_systemDisk;
WinDiskHook* g_topDisk = &g_systemDisk;

}  // namespace

WinDiskHook::~WinDiskHook() {
  // When the top hook goes, the one it was laid over takes its place.
  if (g_topDisk == this) g_topDisk = m_below ? m_below : &g_systemDisk;
}

bool WinDiskHook::ReadAt(winfs::Handle handle, std::uint64_t offset, void* buffer, std::size_t size,
                         std::size_t* done, int* error) {
  // A call not overridden passes down the chain until a hook with nothing below it hands it to the
  // system.
  if (m_below) return m_below->ReadAt(handle, offset, buffer, size, done, error);
  return winfs::ReadAt(handle, offset, buffer, size, done, error);
}

bool WinDiskHook::WriteAt(winfs::Handle handle, std::uint64_t offset, const void* buffer,
                          std::size_t size, std::size_t* done, int* error) {
  if (m_below) return m_below->WriteAt(handle, offset, buffer, size, done, error);
  return winfs::WriteAt(handle, offset, buffer, size, done, error);
}

bool WinDiskHook::Flush(winfs::Handle handle, int* error) {
  if (m_below) return m_below->Flush(handle, error);
  return winfs::Flush(handle, error);
}

WinDiskHook& WinDisk() { return *g_topDisk; }

void SetWinDiskHook(WinDiskHook* hook) {
  if (!hook) hook = &g_systemDisk;
  // A hook already in the chain becomes the top again and those above it drop out, without being
  // deleted. Linking it a second time instead would close the chain into a loop and these calls
  // would never end.
  for (WinDiskHook* h = g_topDisk; h; h = h->m_below)
    if (h == hook) {
      g_topDisk = hook;
      return;
    }
  hook->m_below = g_topDisk;
  g_topDisk = hook;
}
