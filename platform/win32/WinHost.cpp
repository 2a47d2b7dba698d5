// The Win32 window host.
#include "platform/window/AppPlatform.h"
#include "platform/window/Wnd.h"

int AfxWinMain(int argc, char** argv, CWinApp& app) {
  AfxPrepareApp(app, argc > 0 ? argv[0] : nullptr, nullptr);
  if (!app.InitInstance()) return app.ExitInstance();
  return app.Run();
}

int QuorvaneWinMain(int argc, char** argv, CWinApp& app) { return AfxWinMain(argc, argv, app); }
