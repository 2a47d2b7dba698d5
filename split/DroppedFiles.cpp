/*
 * Resolves a job's dropped paths to file identities.
 */
#include "split/DroppedFiles.h"

std::size_t DroppedFileIds(const JobRecord& job, dos::FileId* ids) {
  std::size_t found = 0;
  // A failed lookup leaves its slot to the next path.
  for (WORD i = 0; i < job.count && i < kMaxDroppedFiles; ++i)
    if (dos::file_identity(job.paths[i], &ids[found]) == 0) ++found;
  return found;
}
