/*
 * Runs the current gtest case again in a child process of user nobody and turns the child's exit
 * into the result of this test. RerunAsUser builds a temporary tree, copies the running binary
 * into it and reads the child's output through a pipe. The child gets the shared folder through
 * the environment, where SharedFolder picks it up.
 */
#include "support/AsUser.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qvtest {

namespace {

std::string Quoted(const std::string& text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so each one closes the text, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

bool RunningAsRoot() { return ::geteuid() == 0; }

std::string SharedFolder() {
  const char* folder = std::getenv("QUORVANE_TEST_SHARED");
  return folder && folder[0] == '/' ? folder : "";
}

void RerunAsUser(const std::string& bytes) {
  namespace fs = std::filesystem;
  if (std::system("command -v setpriv >/dev/null && id nobody >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no setpriv, or no user nobody";
  char self[PATH_MAX];
  // readlink writes no terminating zero, so one byte is kept back for the one stored at self[n].
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;

  char templ[] = "/tmp/quorvane-user-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const std::string root = templ;
  const std::string shared = root + "/shared";
  const std::string home = root + "/home";
  ::chmod(root.c_str(), 0755);
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ::chmod(shared.c_str(), 01777);
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  {
    std::ofstream out(shared + "/FOREIGN.DAT", std::ios::binary);
    out << bytes;
  }
  ::chmod((shared + "/FOREIGN.DAT").c_str(), 0666);
  // The build tree may lie where that user cannot reach (a checkout under a
  // home of mode 0700): the user runs a copy of this program.
  const std::string program = root + "/quorvane_tests";
  std::error_code copied;
  fs::copy_file(self, program, copied);
  ASSERT_FALSE(copied) << copied.message();
  ::chmod(program.c_str(), 0755);
  // env -i empties the environment, so the child sees just the variables named here and the
  // sanitizer options added below.
  std::string command =
      "chown nobody " + Quoted(home) + " && cd / && setpriv --reuid=nobody --regid=nogroup " +
      "--clear-groups env -i PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen HOME=" + Quoted(home) +
      " TMPDIR=" + Quoted(home) + " XDG_RUNTIME_DIR=" + Quoted(home) +
      " QUORVANE_TEST_SHARED=" + Quoted(shared) + " ";
  for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(variable))
      command += std::string(variable) + "=" + Quoted(value) + " ";
  command += Quoted(program) + " --gtest_brief=1 --gtest_filter=" +
             ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + " 2>&1";
  std::string output;
  // Stays -1 when popen fails, which WIFEXITED does not take for a normal exit.
  int status = -1;
  if (FILE* run = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, run)) > 0) output.append(buffer, got);
    status = ::pclose(run);
  }
  std::error_code ec;
  // Removed before the checks, because a failing ASSERT returns at once and would leave the tree
  // behind.
  fs::remove_all(root, ec);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "as user nobody:\n" << output;
  // A skipped test exits with 0 as well, so the output has to tell it from a pass.
  if (output.find("[  SKIPPED ]") != std::string::npos)
    GTEST_SKIP() << "as user nobody:\n" << output;
}

}  // namespace qvtest
