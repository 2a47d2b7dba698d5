// The record of one drop, and the operations that work on it.
#pragma once

#include <cstddef>

#include "format/ChunkHeader.h"
#include "platform/Win.h"

class CMainDialog;

constexpr WORD kMaxDroppedFiles = 20;
constexpr std::size_t kMaxPathBytes = 255;

enum DropKind : WORD {
  RestoreSet = 0,
  PlainFiles = 1,
  Mixed = 2,
  Undefined = 3,
  AccessDenied = 4,
  NeedStartFile = 5,
};

class CCopyJob {
 public:
  CCopyJob() = default;
  virtual ~CCopyJob() = default;

  DWORD free = 0;
  WORD count = 0;
  char paths[kMaxDroppedFiles][kMaxPathBytes] = {};
  DWORD sizes[kMaxDroppedFiles] = {};

  DropKind ClassifyDrop();                       // intake/
  void CopyToDisks(CMainDialog* mainWindow);     // split/
  void RestoreFromDisks(CMainDialog* mainWindow);  // restore/
  int CopySelfToDisk(char driveLetter, CMainDialog* mainWindow);  // split/
  int ProbeFreeSpace(char driveLetter);          // services/
  void PumpWaitingMessages();                    // services/
  static void MakeChunkName(char driveLetter, WORD sequence, char path[kChunkPathBytes]) {
    ::MakeChunkName(driveLetter, sequence, path);
  }
};

extern CCopyJob* g_pActiveJob;  // the busy guard: the job of the drop being handled
