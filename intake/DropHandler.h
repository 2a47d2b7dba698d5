// The drop handler's calls into the engines.
#pragma once

#include "intake/CopyJob.h"

class CMainDialog;

// The engines as the drop handler calls them: null runs the job's own
// CopyToDisks and RestoreFromDisks. Tests put stand-ins here to watch the
// dispatch (which engine, how often, with what job and timer) without a copy.
using DropEngine = void (*)(CCopyJob& job, CMainDialog* mainWindow);
extern DropEngine g_pfnSplitEngine;
extern DropEngine g_pfnRestoreEngine;
