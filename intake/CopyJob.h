// The record of one drop, and what kind of drop it is.
#pragma once

#include "format/ChunkHeader.h"
#include "platform/window/Win.h"
#include "services/JobRecord.h"

enum DropKind : WORD {
  RestoreSet = 0,
  PlainFiles = 1,
  Mixed = 2,
  Undefined = 3,
  AccessDenied = 4,
  NeedStartFile = 5,
};

// The fields live in JobRecord, below the engines, which work on the record
// alone: the drop handler hands the job to the engine its kind chooses.
class CCopyJob : public JobRecord {
 public:
  CCopyJob() = default;
  virtual ~CCopyJob() = default;

  DropKind ClassifyDrop();
};

extern CCopyJob* g_pActiveJob;  // the busy guard: the job of the drop being handled
