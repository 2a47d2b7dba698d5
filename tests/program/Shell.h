// Shell commands and steady-clock waits for the tests that set up real
// media and daemons around the program.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

// Runs a shell command with standard error joined to its output; the
// output, and whether it exited 0.
inline bool Shell(const std::string& command, std::string* output = nullptr) {
  std::string text;
  FILE* run = ::popen((command + " 2>&1").c_str(), "r");
  if (!run) return false;
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, run)) > 0) text.append(buffer, n);
  const int status = ::pclose(run);
  if (output) *output = text;
  return status == 0;
}

// Waits on a steady clock until `ready` holds, for at most `seconds`.
template <typename Ready>
bool WaitFor(Ready ready, int seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
