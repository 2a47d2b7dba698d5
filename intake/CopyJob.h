// The record of one drop, and the operations that work on it.
#pragma once

#include "format/ChunkHeader.h"
#include "platform/window/Win.h"
#include "services/JobRecord.h"

class CWnd;

enum DropKind : WORD {
  RestoreSet = 0,
  PlainFiles = 1,
  Mixed = 2,
  Undefined = 3,
  AccessDenied = 4,
  NeedStartFile = 5,
};

// The fields live in JobRecord, below the engines, which work on the record
// alone; the operations here hand the job to them.
class CCopyJob : public JobRecord {
 public:
  CCopyJob() = default;
  virtual ~CCopyJob() = default;

  DropKind ClassifyDrop();                  // intake/
  void CopyToDisks(CWnd* mainWindow);       // split/
  void RestoreFromDisks(CWnd* mainWindow);  // restore/
};

extern CCopyJob* g_pActiveJob;  // the busy guard: the job of the drop being handled
