// The Windows program's start: --help and --version, then the Win32 host.
#include <cstdio>
#include <cstring>

#include "platform/start/Start.h"
#include "platform/window/AppPlatform.h"

// Hands back an empty image; QuorvaneStart takes such an argument but does not use it.
ModuleImage QtHostImage() { return ModuleImage{}; }

int QuorvaneStart(int argc, char** argv, CWinApp& app, ModuleImage, const ResourceIds& ids) {
  SetResourceIds(ids);
  // The search ends at "--", so a file named --help can still be given after it. Both options
  // answer and return before a window is made.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf(
          "Usage: Quorvane [FILE]...\n"
          "Splits files over a chain of removable disks, and restores them from the disks.\n"
          "The FILEs are dropped on the program once it has started.\n");
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Quorvane %s\n", ids.version);
      return 0;
    }
  }
  return QuorvaneWinMain(argc, argv, app);
}
