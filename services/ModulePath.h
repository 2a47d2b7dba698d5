// Where the running program file lies, for the copy of it on disk 1.
#pragma once

#include <cstddef>

constexpr std::size_t kModulePathBytes = 300;

// Full DOS path of the running program file; set once at start-up.
extern char g_szModulePath[kModulePathBytes];
