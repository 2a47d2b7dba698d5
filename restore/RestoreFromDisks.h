// The restore engine over the record of a drop.
#pragma once

#include "restore/ChainCheck.h"
#include "services/JobRecord.h"

class CWnd;

// Told of each chunk a restore refuses to follow, as it refuses it: the
// chunk's path as the run opened it, and the check that found it unsound.
// The run then ends as it does without a reporter.
class RestoreReporter {
 public:
  virtual ~RestoreReporter() = default;
  virtual void Refused(const char* chunkPath, ChainCheck reason) = 0;
};

// Follows the chain of chunk files from the start file the job names first
// and rebuilds every source file in the folder the user picks. `reporter`,
// when given, is told of every refusal.
void RestoreFromDisks(JobRecord& job, CWnd* mainWindow, RestoreReporter* reporter = nullptr);
