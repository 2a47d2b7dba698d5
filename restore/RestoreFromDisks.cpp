#include "intake/CopyJob.h"

void CCopyJob::RestoreFromDisks(CMainDialog*) {}
