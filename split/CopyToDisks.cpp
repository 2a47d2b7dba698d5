#include "intake/CopyJob.h"

void CCopyJob::CopyToDisks(CMainDialog*) {}
