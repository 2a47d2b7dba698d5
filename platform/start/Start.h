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

// Whether a display named for the Qt host answers (its server accepts a
// connection), so that Qt does not abort on one that is gone. Where the
// user chose no platform, X goes first, and where only Wayland answers,
// QT_QPA_PLATFORM is set to it. False with what could not be reached in
// `why`.
bool NamedDisplayAnswers(std::string* why);

// Loads the module from memory and returns its entry `symbol`; null and the
// loader's reason in `error` when it cannot be loaded.
void* LoadModuleFromMemory(ModuleImage image, const char* symbol, std::string* error);
