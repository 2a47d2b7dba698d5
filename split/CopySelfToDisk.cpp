#include "intake/CopyJob.h"

int CCopyJob::CopySelfToDisk(char, CMainDialog*) { return 1; }
