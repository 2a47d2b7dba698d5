// When the window system can keep a window above the others, as the
// "Always On Top" box is told it: by platform and by what the X window
// manager names in _NET_SUPPORTED. (Under a real manager:
// program/WindowManager_test.cpp.)
#include <gtest/gtest.h>

#include <QCheckBox>

#include "platform/qt/QtKeepAbove.h"

namespace {

TEST(KeepAboveShortfall, ByPlatformAndManager) {
  struct Case {
    const char* platform;
    bool hasSupported, namesAbove;
    const char* says;  // a part of the note, or null for none
  } cases[] = {
      {"wayland", false, false, "Wayland"},
      {"wayland-egl", true, true, "Wayland"},
      {"xcb", true, true, nullptr},
      {"xcb", true, false, "The window manager does not keep windows above"},
      {"xcb", false, false, "No window manager"},
      {"offscreen", false, false, nullptr},
      {"minimal", false, false, nullptr},
  };
  for (const Case& c : cases) {
    QString note =
        KeepAboveShortfall(QString::fromLatin1(c.platform), c.hasSupported, c.namesAbove);
    if (c.says)
      EXPECT_TRUE(note.contains(QString::fromLatin1(c.says)))
          << c.platform << ": " << note.toStdString();
    else
      EXPECT_TRUE(note.isEmpty()) << c.platform << ": " << note.toStdString();
  }
}

// Where the window system keeps windows above (the tests' offscreen one
// counts so), the box gets no note.
TEST(KeepAboveShortfall, NothingChangesWhereTheWindowSystemCan) {
  QCheckBox box(QStringLiteral("Always On Top"));
  NoteKeepAboveShortfall(&box);
  EXPECT_TRUE(box.toolTip().isEmpty());
  EXPECT_TRUE(box.accessibleDescription().isEmpty());
  EXPECT_EQ(box.text(), "Always On Top");
}

}  // namespace
