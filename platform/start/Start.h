// The program's start: which host it runs under.
#pragma once

#include <cstddef>
#include <string>

class CWinApp;
struct ResourceIds;

// A host module held inside the program file: its bytes.
struct ModuleImage {
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
};

// The Qt host, built into the program file as a module (empty when the
// program has none).
ModuleImage QtHostImage();

// Starts the program: under the Qt host where a display is named, answers
// and the Qt host loads (its libraries present), else under the terminal
// host where standard input is a terminal. With neither it says on standard
// error what it needs and returns 1. Returns the program's exit code.
// The hosts take the resource numbers they show from `ids`.
int QuorvaneStart(int argc, char** argv, CWinApp& app, ModuleImage qtHost, const ResourceIds& ids);

// Whether a display is named for the Qt host (DISPLAY, WAYLAND_DISPLAY or a
// platform chosen in QT_QPA_PLATFORM).
bool DisplayNamed();

// Whether Qt has a plugin for `platform` ("xcb", "wayland", ...) that loads:
// nonzero when it has.
using PlatformLoads = int (*)(const char* platform);

// Whether a display named for the Qt host answers as its server does and,
// with `loads`, Qt has a plugin for it that loads, so that Qt is never
// started on a platform it would abort on. The server must complete its
// handshake within a second: an X server accepts the setup with the user's
// authority ($XAUTHORITY), a Wayland compositor announces wl_compositor;
// a host name is looked up within the same time. Where the user chose no
// platform, X goes first, then Wayland; of a list the user chose, the first
// that works. QT_QPA_PLATFORM is then set to the platform chosen. False with
// what could not be reached, or had no plugin, in `why`.
bool NamedDisplayAnswers(std::string* why, PlatformLoads loads = nullptr);

// Loads the module from memory and returns its handle; null and the
// loader's reason in `error` when it cannot be loaded.
void* LoadModuleFromMemory(ModuleImage image, std::string* error);
