// The busy guard, and the classification of a drop.
#include "intake/CopyJob.h"

#include <cstring>

#include "platform/disk/Dos.h"

CCopyJob* g_pActiveJob = nullptr;

DropKind CCopyJob::ClassifyDrop() {
  DropKind result = Undefined;
  int startFileSeen = 0;

  for (WORD i = 0; i < count && i < kMaxDroppedFiles; ++i) {
    // By name only, and case counts: a lower-case start file is not one.
    if (std::strstr(paths[i], "QV_START.ZKV") != nullptr) startFileSeen = 1;

    // The exclusive update open is what turns away folders, read-only files,
    // files in use and drives without a medium.
    dos::FILE* file = dos::fopen_exclusive(paths[i], "r+b");
    if (file == nullptr) return AccessDenied;
    BYTE start[kChunkHeaderSize];
    std::size_t got = dos::fread(start, 1, sizeof start, file);
    dos::fclose(file);

    dos::Stat status;
    if (dos::stat(paths[i], &status) == 0) {
      // Sizes are 32-bit in the job and the header; a larger file is held at
      // the largest size rather than wrapped.
      sizes[i] = status.size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(status.size);
    }

    DropKind kind = IsChunkFileStart(start, got) ? RestoreSet : PlainFiles;
    if (result == Undefined) result = kind;
    if (kind != result) return Mixed;
  }

  if (startFileSeen || result != RestoreSet) return result;
  return NeedStartFile;
}
