// Paths as a user types or pastes them at the terminal, and the options
// among the command line's files.
#include "platform/disk/Arguments.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// With a home of the test's own.
class TypedPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    // Copied before HOME is replaced below, because setenv may invalidate the pointer that getenv
    // returned.
    saved = home ? home : "";
    had = home != nullptr;
    ::setenv("HOME", "/home/me", 1);
  }
  void TearDown() override {
    if (had)
      ::setenv("HOME", saved.c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  std::string saved;
  // Tells an unset HOME from an empty one. Both leave saved empty, but TearDown must remove the
  // first and put the second back.
  bool had = false;
};

TEST_F(TypedPathsTest, AreReadAsAFileManagerPastesThem) {
  // Zero-filled, with one byte withheld from gethostname, so a name cut to fit still ends in a
  // NUL.
  char host[256] = "";
  ::gethostname(host, sizeof host - 1);
  struct Case {
    std::string typed;
    std::vector<std::string> paths;
  };
  // Built after gethostname because one row puts this machine's name in its URL. Quotes decide the
  // splitting: the two quoted names give two paths, while the unquoted my file.dat stays one
  // despite its space.
  const Case cases[] = {
      {"data/notes.dat", {"data/notes.dat"}},
      {"my file.dat", {"my file.dat"}},  // unquoted: the whole line
      {"A:\\QV_START.ZKV", {"A:\\QV_START.ZKV"}},
      {"~", {"/home/me"}},
      {"~/data/notes.dat", {"/home/me/data/notes.dat"}},
      {"~other/x", {"~other/x"}},  // another user's home is not looked up
      {"'/srv/my file.dat'", {"/srv/my file.dat"}},
      {"'/srv/it'\\''s.dat'", {"/srv/it's.dat"}},
      {"\"/srv/a \\\"b\\\".dat\"", {"/srv/a \"b\".dat"}},
      {"'/srv/a.dat' '/srv/b c.dat'", {"/srv/a.dat", "/srv/b c.dat"}},
      {"'~/x.dat'", {"/home/me/x.dat"}},
      {"'/srv/open", {"'/srv/open"}},  // a quote left open: the line as it stands
      {"file:///srv/my%20file.dat", {"/srv/my file.dat"}},
      {"file://localhost/srv/a.dat", {"/srv/a.dat"}},
      {"file://" + std::string(host) + "/srv/a.dat", {"/srv/a.dat"}},
      {"file:/srv/a.dat", {"/srv/a.dat"}},
      {"'file:///srv/a%27b.dat'", {"/srv/a'b.dat"}},
      // Names no file here: another machine's, a NUL, a broken escape.
      {"file://elsewhere.example/srv/a.dat", {"file://elsewhere.example/srv/a.dat"}},
      {"file:///srv/a%00.dat", {"file:///srv/a%00.dat"}},
      {"file:///srv/a%2", {"file:///srv/a%2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(TypedPaths(c.typed), c.paths) << c.typed;
}

TEST(Arguments, OptionsAndFiles) {
  struct Case {
    // Without the program name, which the loop puts in front. It must not be empty, since its
    // first entry labels failures.
    std::vector<std::string> args;
    OptionRequest request;
    std::string unknown;
    // Compared only in rows that expect Run.
    std::vector<std::string> files;
  };
  // The first deciding option wins, so --version before --help gives Version. In the third row xcb
  // goes with --platform, -style carries its value after the equals sign and -reverse takes none,
  // which leaves a.dat.
  const Case cases[] = {
      {{"a.dat", "b.dat"}, OptionRequest::Run, "", {"a.dat", "b.dat"}},
      {{"-platform", "offscreen", "a.dat"}, OptionRequest::Run, "", {"a.dat"}},
      {{"--platform", "xcb", "-style=fusion", "-reverse", "a.dat"},
       OptionRequest::Run,
       "",
       {"a.dat"}},
      {{"-", "a.dat"}, OptionRequest::Run, "", {"-", "a.dat"}},
      {{"a.dat", "-h"}, OptionRequest::Help, "", {"a.dat", "-h"}},
      {{"--version", "--help"}, OptionRequest::Version, "", {"--version", "--help"}},
      {{"--", "--bogus", "-h"}, OptionRequest::Run, "", {"--bogus", "-h"}},
      {{"--bogus", "--help"}, OptionRequest::Unknown, "--bogus", {"--bogus", "--help"}},
      {{"-reverse=1"}, OptionRequest::Unknown, "-reverse=1", {"-reverse=1"}},
      {{"-platform", "--bogus"}, OptionRequest::Run, "", {}},  // the value of -platform
  };
  for (const Case& c : cases) {
    // Owns the characters argv points into, so it must not change once the pointers are taken.
    std::vector<std::string> own = {"quorvane"};
    own.insert(own.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& a : own) argv.push_back(a.data());
    // Ends the array as main's argv ends, outside the count: two arguments give argc 3 and four
    // pointers.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(own.size());
    // Fresh for each row, so a name reported by an earlier row cannot carry over.
    std::string unknown;
    EXPECT_EQ(ReadOptions(argc, argv.data(), &unknown), c.request) << c.args.front();
    EXPECT_EQ(unknown, c.unknown) << c.args.front();
    if (c.request == OptionRequest::Run) {
      EXPECT_EQ(FileArguments(argc, argv.data()), c.files) << c.args.front();
    }
  }
}

}  // namespace
