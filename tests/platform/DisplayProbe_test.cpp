// Which named display the program trusts Qt with: one whose server answers
// its handshake (the X setup with the user's authority, Wayland's registry)
// and for which Qt has a plugin that loads. Fake servers listen where X
// servers and Wayland compositors do, and answer, refuse, close or say
// nothing; the numbers and names without one are displays that are gone.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/start/Start.h"
#include "support/FakeDisplays.h"

namespace fs = std::filesystem;

namespace {

const char* const kSettings[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR",
                                 "XAUTHORITY"};

// Qt's plugins as the cases have them: every platform's loads but this one's.
std::string g_withoutPlugin;
int FakePluginLoads(const char* platform) { return g_withoutPlugin != platform; }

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
    using qvtest::Reply;
    ASSERT_TRUE(wayland.ListenLocal(run + "/wayland-0", false, Reply::WaylandCompositor));
    ASSERT_TRUE(goneWayland.ListenLocal(run + "/wayland-9", false));
    goneWayland.Die();
    ASSERT_TRUE(closingWayland.ListenLocal(run + "/wayland-1", false, Reply::Close));
    ASSERT_TRUE(bareWayland.ListenLocal(run + "/wayland-2", false, Reply::WaylandBare));

    none = qvtest::UnusedXDisplay();
    abstractX = qvtest::UnusedXDisplay(none + 1);
    ASSERT_TRUE(abstractServer.ListenLocal(qvtest::XSocketPath(abstractX), true, Reply::XAccept));
    pathX = qvtest::UnusedXDisplay(abstractX + 1);
    havePathX = fs::is_directory("/tmp/.X11-unix") &&
                pathServer.ListenLocal(qvtest::XSocketPath(pathX), false, Reply::XAccept);
    tcpX = qvtest::UnusedXDisplay(pathX + 1);
    ASSERT_TRUE(tcpServer.ListenTcp(6000 + static_cast<unsigned>(tcpX), Reply::XAccept));
    closedX = qvtest::UnusedXDisplay(tcpX + 1);
    ASSERT_GT(closedX, 0);
    // Servers that accept the connection and then fail the client.
    const std::pair<qvtest::FakeServer*, Reply> failing[] = {{&silentServer, Reply::Nothing},
                                                             {&closingServer, Reply::Close},
                                                             {&refusingServer, Reply::XRefuse},
                                                             {&cookieServer, Reply::XCookie}};
    int from = closedX + 1;
    for (const auto& [server, reply] : failing) {
      const int number = qvtest::UnusedXDisplay(from);
      ASSERT_GT(number, 0);
      if (reply == Reply::XCookie) server->SetCookie("0123456789abcdef");
      ASSERT_TRUE(server->ListenLocal(qvtest::XSocketPath(number), true, reply));
      failingX.push_back(number);
      from = number + 1;
    }
    // The user's authority: the cookie for the cookie server's display on
    // this machine, and another one for a display beside it.
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    std::ofstream(run + "/Xauthority")
        << qvtest::XAuthorityEntry(256, host, std::to_string(failingX[3] + 1), "fedcba9876543210")
        << qvtest::XAuthorityEntry(256, host, std::to_string(failingX[3]), "0123456789abcdef");
    std::ofstream(run + "/OtherXauthority")
        << qvtest::XAuthorityEntry(256, host, std::to_string(failingX[3]), "fedcba9876543210");
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved.size(); ++i) {
      if (saved[i])
        ::setenv(kSettings[i], saved[i]->c_str(), 1);
      else
        ::unsetenv(kSettings[i]);
    }
    g_withoutPlugin.clear();
    std::error_code ec;
    fs::remove_all(run, ec);
  }

  // `text` with {none}, {abstract}, {path}, {tcp}, {closed}, {silent},
  // {closing}, {refusing}, {cookie} (X display numbers) and {run} (the
  // runtime folder) put in.
  std::string Fill(const char* text) const {
    std::string out = text;
    const std::pair<const char*, std::string> marks[] = {
        {"{none}", std::to_string(none)},           {"{abstract}", std::to_string(abstractX)},
        {"{path}", std::to_string(pathX)},          {"{tcp}", std::to_string(tcpX)},
        {"{closed}", std::to_string(closedX)},      {"{silent}", std::to_string(failingX[0])},
        {"{closing}", std::to_string(failingX[1])}, {"{refusing}", std::to_string(failingX[2])},
        {"{cookie}", std::to_string(failingX[3])},  {"{run}", run}};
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
  qvtest::FakeServer wayland, goneWayland, closingWayland, bareWayland, abstractServer, pathServer,
      tcpServer, silentServer, closingServer, refusingServer, cookieServer;
  int none = -1, abstractX = -1, pathX = -1, tcpX = -1, closedX = -1;
  std::vector<int> failingX;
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
    const char* xauthority = "{run}/NoXauthority";
    const char* withoutPlugin = "";  // the platform Qt has no plugin for
  };
  const Case cases[] = {
      // X servers on this machine, through the abstract name or the path.
      {nullptr, nullptr, ":{none}", false, nullptr,
       "the display could not be reached (DISPLAY=:{none})"},
      {nullptr, nullptr, ":{none}.0", false, nullptr,
       "the display could not be reached (DISPLAY=:{none}.0)"},
      {nullptr, nullptr, "unix:{none}", false, nullptr,
       "the display could not be reached (DISPLAY=unix:{none})"},
      {nullptr, nullptr, ":{abstract}", true, "xcb", ""},
      {nullptr, nullptr, "unix:{abstract}.1", true, "xcb", ""},
      {nullptr, nullptr, ":{path}", true, "xcb", ""},
      // Across the network: numeric addresses and names; a forwarded
      // display whose session has ended.
      {nullptr, nullptr, "127.0.0.1:{tcp}", true, "xcb", ""},
      {nullptr, nullptr, "localhost:{tcp}.0", true, "xcb", ""},
      {nullptr, nullptr, "localhost:{closed}.0", false, nullptr,
       "the display could not be reached (DISPLAY=localhost:{closed}.0)"},
      // No display number: the X library cannot use it either. A form it
      // reads itself is left to it.
      {nullptr, nullptr, ":x", false, nullptr, "the display could not be reached (DISPLAY=:x)"},
      {nullptr, nullptr, "/tmp/launch-q/org.x:0", true, "xcb", ""},
      // X servers that accept the connection but not the client: silent,
      // closing at once, refusing the setup; one that wants a cookie gets it
      // from the user's authority file, for its own display number only.
      {nullptr, nullptr, ":{silent}", false, nullptr,
       "the display could not be reached (DISPLAY=:{silent})"},
      {nullptr, nullptr, ":{closing}", false, nullptr,
       "the display could not be reached (DISPLAY=:{closing})"},
      {nullptr, nullptr, ":{refusing}", false, nullptr,
       "the display could not be reached (DISPLAY=:{refusing})"},
      {nullptr, nullptr, ":{cookie}", false, nullptr,
       "the display could not be reached (DISPLAY=:{cookie})"},
      {nullptr, nullptr, ":{cookie}.0", true, "xcb", "", "{run}/Xauthority"},
      {nullptr, nullptr, ":{cookie}", false, nullptr,
       "the display could not be reached (DISPLAY=:{cookie})", "{run}/OtherXauthority"},
      // Wayland, by name in the runtime folder or by path; with X beside it
      // X goes first. A compositor that closes at once or announces no
      // compositor is none.
      {nullptr, "wayland-9", nullptr, false, nullptr,
       "the display could not be reached (WAYLAND_DISPLAY=wayland-9)"},
      {nullptr, "wayland-0", nullptr, true, "wayland", ""},
      {nullptr, "{run}/wayland-0", ":{none}", true, "wayland", ""},
      {nullptr, "wayland-9", ":{abstract}", true, "xcb", ""},
      {nullptr, "wayland-0", ":{abstract}", true, "xcb", ""},
      {nullptr, "wayland-0", ":{refusing}", true, "wayland", ""},
      {nullptr, "{run}/wayland-9", ":{none}", false, nullptr,
       "the display could not be reached (WAYLAND_DISPLAY={run}/wayland-9, DISPLAY=:{none})"},
      {nullptr, "wayland-1", nullptr, false, nullptr,
       "the display could not be reached (WAYLAND_DISPLAY=wayland-1)"},
      {nullptr, "wayland-2", nullptr, false, nullptr,
       "the display could not be reached (WAYLAND_DISPLAY=wayland-2)"},
      // A platform whose plugin Qt lacks is passed over for the next.
      {nullptr, "wayland-0", nullptr, false, nullptr,
       "Qt 6 has no platform plugin that loads for wayland (WAYLAND_DISPLAY=wayland-0)",
       "{run}/NoXauthority", "wayland"},
      {nullptr, "wayland-0", ":{abstract}", true, "wayland", "", "{run}/NoXauthority", "xcb"},
      {nullptr, "wayland-0", ":{refusing}", false, nullptr,
       "Qt 6 has no platform plugin that loads for wayland (WAYLAND_DISPLAY=wayland-0, "
       "DISPLAY=:{refusing})",
       "{run}/NoXauthority", "wayland"},
      // A platform the user chose is kept; those without a server are
      // there wherever the program runs. Of a list, the first that works
      // is the one Qt gets.
      {"offscreen", nullptr, ":{none}", true, "offscreen", ""},
      {"vnc:size=800x600", nullptr, nullptr, true, "vnc:size=800x600", ""},
      {"nosuch", nullptr, nullptr, false, "nosuch",
       "Qt 6 has no platform plugin that loads for nosuch (QT_QPA_PLATFORM=nosuch)",
       "{run}/NoXauthority", "nosuch"},
      {"xcb", "wayland-0", ":{none}", false, "xcb",
       "the display could not be reached (QT_QPA_PLATFORM=xcb, DISPLAY=:{none})"},
      {"xcb", nullptr, nullptr, false, "xcb",
       "the display could not be reached (QT_QPA_PLATFORM=xcb, DISPLAY not set)"},
      {"xcb", nullptr, ":{closing}", false, "xcb",
       "the display could not be reached (QT_QPA_PLATFORM=xcb, DISPLAY=:{closing})"},
      {"wayland;xcb", "wayland-9", ":{abstract}", true, "xcb", ""},
      {"wayland;xcb", "wayland-0", ":{abstract}", true, "xcb", "", "{run}/NoXauthority", "wayland"},
      {"wayland", nullptr, nullptr, true, "wayland", ""},  // wayland-0 when none is named
      {"wayland", "wayland-9", ":{abstract}", false, "wayland",
       "the display could not be reached (QT_QPA_PLATFORM=wayland, WAYLAND_DISPLAY=wayland-9)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.platform ? c.platform : "-") + " " +
                 (c.wayland ? Fill(c.wayland) : "-") + " " + (c.x ? Fill(c.x) : "-") + " " +
                 Fill(c.xauthority) + " without " + c.withoutPlugin);
    if (!havePathX && c.x && std::string(c.x) == ":{path}") continue;
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    Set("QT_QPA_PLATFORM", c.platform);
    Set("WAYLAND_DISPLAY", c.wayland);
    Set("DISPLAY", c.x);
    Set("XAUTHORITY", c.xauthority);
    g_withoutPlugin = c.withoutPlugin;
    std::string why;
    EXPECT_EQ(NamedDisplayAnswers(&why, FakePluginLoads), c.answers);
    EXPECT_EQ(why, Fill(c.why));
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    EXPECT_EQ(platform ? std::string(platform) : "-",
              c.platformAfter ? std::string(c.platformAfter) : "-");
  }
}

}  // namespace
