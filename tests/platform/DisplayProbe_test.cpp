// Which named display the program trusts Qt with: one whose server accepts
// a connection. Fake servers listen where X servers and Wayland compositors
// do; the numbers and names without one are displays that are gone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/start/Start.h"
#include "support/FakeDisplays.h"

namespace fs = std::filesystem;

namespace {

const char* const kSettings[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                 "XDG_RUNTIME_DIR"};

class DisplayProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kSettings) {
      const char* value = std::getenv(name);
      saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string pattern = (fs::temp_directory_path() / "quorvane-displays.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    run = pattern;
    ASSERT_TRUE(wayland.ListenLocal(run + "/wayland-0", false));
    ASSERT_TRUE(goneWayland.ListenLocal(run + "/wayland-9", false));
    goneWayland.Die();

    none = qvtest::UnusedXDisplay();
    abstractX = qvtest::UnusedXDisplay(none + 1);
    ASSERT_TRUE(abstractServer.ListenLocal(qvtest::XSocketPath(abstractX), true));
    pathX = qvtest::UnusedXDisplay(abstractX + 1);
    havePathX = fs::is_directory("/tmp/.X11-unix") &&
                pathServer.ListenLocal(qvtest::XSocketPath(pathX), false);
    tcpX = qvtest::UnusedXDisplay(pathX + 1);
    ASSERT_TRUE(tcpServer.ListenTcp(6000 + static_cast<unsigned>(tcpX)));
    closedX = qvtest::UnusedXDisplay(tcpX + 1);
    ASSERT_GT(closedX, 0);
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved.size(); ++i) {
      if (saved[i])
        ::setenv(kSettings[i], saved[i]->c_str(), 1);
      else
        ::unsetenv(kSettings[i]);
    }
    std::error_code ec;
    fs::remove_all(run, ec);
  }

  // `text` with {none}, {abstract}, {path}, {tcp}, {closed} (X display
  // numbers) and {run} (the runtime folder) put in.
  std::string Fill(const char* text) const {
    std::string out = text;
    const std::pair<const char*, std::string> marks[] = {
        {"{none}", std::to_string(none)},      {"{abstract}", std::to_string(abstractX)},
        {"{path}", std::to_string(pathX)},     {"{tcp}", std::to_string(tcpX)},
        {"{closed}", std::to_string(closedX)}, {"{run}", run}};
    for (const auto& [mark, value] : marks)
      for (std::size_t at; (at = out.find(mark)) != std::string::npos;)
        out.replace(at, std::strlen(mark), value);
    return out;
  }

  void Set(const char* name, const char* value) {
    if (value)
      ::setenv(name, Fill(value).c_str(), 1);
    else
      ::unsetenv(name);
  }

  std::vector<std::optional<std::string>> saved;
  std::string run;
  qvtest::FakeServer wayland, goneWayland, abstractServer, pathServer, tcpServer;
  int none = -1, abstractX = -1, pathX = -1, tcpX = -1, closedX = -1;
  bool havePathX = false;
};

TEST_F(DisplayProbe, TrustsQtOnlyWithADisplayThatAnswers) {
  struct Case {
    const char* platform;  // QT_QPA_PLATFORM; null: not set
    const char* wayland;   // WAYLAND_DISPLAY
    const char* x;         // DISPLAY
    bool answers;
    const char* platformAfter;  // QT_QPA_PLATFORM then
    const char* why;            // what is said when none answers
  };
  const Case cases[] = {
      // X servers on this machine, through the abstract name or the path.
      {nullptr, nullptr, ":{none}", false, nullptr,
       "the display could not be reached (DISPLAY=:{none})"},
      {nullptr, nullptr, ":{none}.0", false, nullptr,
       "the display could not be reached (DISPLAY=:{none}.0)"},
      {nullptr, nullptr, "unix:{none}", false, nullptr,
       "the display could not be reached (DISPLAY=unix:{none})"},
      {nullptr, nullptr, ":{abstract}", true, nullptr, ""},
      {nullptr, nullptr, "unix:{abstract}.1", true, nullptr, ""},
      {nullptr, nullptr, ":{path}", true, nullptr, ""},
      // Across the network: numeric addresses and names; a forwarded
      // display whose session has ended.
      {nullptr, nullptr, "127.0.0.1:{tcp}", true, nullptr, ""},
      {nullptr, nullptr, "localhost:{tcp}.0", true, nullptr, ""},
      {nullptr, nullptr, "localhost:{closed}.0", false, nullptr,
       "the display could not be reached (DISPLAY=localhost:{closed}.0)"},
      // No display number: the X library cannot use it either. A form it
      // reads itself is left to it.
      {nullptr, nullptr, ":x", false, nullptr, "the display could not be reached (DISPLAY=:x)"},
      {nullptr, nullptr, "/tmp/launch-q/org.x:0", true, nullptr, ""},
      // Wayland, by name in the runtime folder or by path; with X beside it
      // X goes first, and a Wayland that answers alone is chosen for Qt.
      {nullptr, "wayland-9", nullptr, false, nullptr,
       "the display could not be reached (WAYLAND_DISPLAY=wayland-9)"},
      {nullptr, "wayland-0", nullptr, true, "wayland", ""},
      {nullptr, "{run}/wayland-0", ":{none}", true, "wayland", ""},
      {nullptr, "wayland-9", ":{abstract}", true, nullptr, ""},
      {nullptr, "wayland-0", ":{abstract}", true, nullptr, ""},
      {nullptr, "{run}/wayland-9", ":{none}", false, nullptr,
       "the display could not be reached (WAYLAND_DISPLAY={run}/wayland-9, DISPLAY=:{none})"},
      // A platform the user chose is kept; those without a server are
      // there wherever the program runs.
      {"offscreen", nullptr, ":{none}", true, "offscreen", ""},
      {"vnc:size=800x600", nullptr, nullptr, true, "vnc:size=800x600", ""},
      {"xcb", "wayland-0", ":{none}", false, "xcb",
       "the display could not be reached (QT_QPA_PLATFORM=xcb, DISPLAY=:{none})"},
      {"xcb", nullptr, nullptr, false, "xcb",
       "the display could not be reached (QT_QPA_PLATFORM=xcb, DISPLAY not set)"},
      {"wayland;xcb", "wayland-9", ":{abstract}", true, "wayland;xcb", ""},
      {"wayland", nullptr, nullptr, true, "wayland", ""},  // wayland-0 when none is named
      {"wayland", "wayland-9", ":{abstract}", false, "wayland",
       "the display could not be reached (QT_QPA_PLATFORM=wayland, WAYLAND_DISPLAY=wayland-9)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.platform ? c.platform : "-") + " " +
                 (c.wayland ? Fill(c.wayland) : "-") + " " + (c.x ? Fill(c.x) : "-"));
    if (!havePathX && c.x && std::string(c.x) == ":{path}") continue;
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    Set("QT_QPA_PLATFORM", c.platform);
    Set("WAYLAND_DISPLAY", c.wayland);
    Set("DISPLAY", c.x);
    std::string why;
    EXPECT_EQ(NamedDisplayAnswers(&why), c.answers);
    EXPECT_EQ(why, Fill(c.why));
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    EXPECT_EQ(platform ? std::string(platform) : "-",
              c.platformAfter ? std::string(c.platformAfter) : "-");
  }
}

}  // namespace
