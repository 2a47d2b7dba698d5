// The drop handler, and its calls into the engines.
#pragma once

#include "intake/CopyJob.h"
#include "platform/window/Drop.h"

class CWnd;

// Handles files dropped on the main window: the busy guard, taking the paths
// into a job, and the dispatch on the kind of drop. Releases the drop.
void HandleDrop(CWnd* mainWindow, HDROP drop);
