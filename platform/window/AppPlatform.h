// What the application shell asks of the window system beyond the window
// framework: the start on the desktop, the program's icons and the picture
// of a minimised window.
#pragma once

#include "platform/window/Win.h"

class CWnd;
class CWinApp;

// ---- start ----------------------------------------------------------------

// Starts the program on the desktop through the framework's AfxWinMain, with
// what the desktop needs besides: the program's icon and desktop entry name,
// files dropped from file managers reaching the main window (taken as a copy,
// never a move, and posted as WM_DROPFILES) and a main window that is never
// maximised; the files named on the command line are one drop on the main
// window once it is shown. The runtime folder is made usable first
// (EnsureRuntimeFolder, platform/disk/InstanceLock.h). Returns the exit code. This is
// the Qt host's start: the program itself starts through QuorvaneStart
// (platform/start/Start.h), which loads the Qt host where it can.
int QuorvaneWinMain(int argc, char** argv, CWinApp& app);

// ---- resources ------------------------------------------------------------

// The resources the window system shows on its own: the program's icon,
// the icons LoadIcon knows (firstIcon to lastIcon), the main window's status
// line and the version (--version). They live with the application's
// resources, which give them to the hosts' start (SetResourceIds) before any
// host runs.
struct ResourceIds {
  UINT programIcon = 0;
  UINT firstIcon = 0;
  UINT lastIcon = 0;
  int statusLine = 0;
  const char* version = "";
};
void SetResourceIds(const ResourceIds& ids);
const ResourceIds& GetResourceIds();

// ---- icons ----------------------------------------------------------------

struct QvIcon;
using HICON = const QvIcon*;
// The program's icon resource `id` (firstIcon to lastIcon of the resource
// ids); null for an unknown id. The
// handle lives as long as the program.
HICON LoadIcon(UINT id);
UINT IconResourceId(HICON icon);  // 0 for null

// Draws the icon as the picture of the minimised window, which on the
// desktop is the window's icon. Once the window is no longer minimised it
// shows the program's icon again.
BOOL DrawIcon(CWnd* wnd, HICON icon);
// The icon drawn last on the window, or null before the first one.
HICON GetDrawnIcon(const CWnd* wnd);
