// The drop handler, and its calls into the engines.
#pragma once

#include "intake/CopyJob.h"
#include "platform/window/Drop.h"

class CWnd;

// Handles files dropped on the main window: the busy guard, taking the paths
// into a job, and the dispatch on the kind of drop. Releases the drop.
void HandleDrop(CWnd* mainWindow, HDROP drop);

// The engines as the drop handler calls them: null runs the job's own
// CopyToDisks and RestoreFromDisks. Tests put stand-ins here to watch the
// dispatch (which engine, how often, with what job and timer) without a copy.
using DropEngine = void (*)(CCopyJob& job, CWnd* mainWindow);
extern DropEngine g_pfnSplitEngine;
extern DropEngine g_pfnRestoreEngine;
