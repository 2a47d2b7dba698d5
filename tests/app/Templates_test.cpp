// Dialog templates 100 (the About box) and 102 (the main window), field by
// field.
#include <gtest/gtest.h>

#include <string>

#include "platform/window/DialogTemplate.h"

namespace {

// Compares two dialog templates, looked up by id, with literal values written out in the tests.
// ExpectTemplate does the checking: first the dialog's caption, size and style, then its controls
// one by one. Controls are matched by position, so the order of the rows counts as much as their
// values. The tests share no state and can run in any order.
struct ExpectedControl {
  int id;
  ControlKind kind;
  const char* text;
  // Compared for Icon rows only; the other rows hold 0.
  UINT icon;
  int x, y, cx, cy;
  DWORD styleBits;  // each of these must be set
};

void ExpectTemplate(UINT id, const char* caption, int cx, int cy, DWORD style,
                    std::initializer_list<ExpectedControl> controls) {
  SCOPED_TRACE("template " + std::to_string(id));
  const DialogTemplate* t = FindDialogTemplate(id);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->caption, caption);
  EXPECT_EQ(t->cx, cx);
  EXPECT_EQ(t->cy, cy);
  EXPECT_EQ(t->style, style);
  // Must hold before the loop, which takes t->controls by the index of the expected row and would
  // read past the end of a shorter template.
  ASSERT_EQ(t->controlCount, controls.size());
  std::size_t i = 0;
  for (const ExpectedControl& e : controls) {
    SCOPED_TRACE("control " + std::to_string(i));
    const ControlTemplate& c = t->controls[i++];
    EXPECT_EQ(c.id, e.id);
    EXPECT_EQ(c.kind, e.kind);
    EXPECT_STREQ(c.text, e.text);
    if (e.kind == ControlKind::Icon) {
      EXPECT_EQ(c.icon, e.icon);
    }
    EXPECT_EQ(c.x, e.x);
    EXPECT_EQ(c.y, e.y);
    EXPECT_EQ(c.cx, e.cx);
    EXPECT_EQ(c.cy, e.cy);
    // Further bits in the control pass here, while the dialog's own style has to match whole.
    EXPECT_EQ(c.style & e.styleBits, e.styleBits);
    EXPECT_NE(c.style & WS_VISIBLE, 0u);
    // The mask test above cannot tell static types apart, as they are numbers and not single bits:
    // SS_LEFT is 0 and passes with any style, and a frame's 7 contains all bits of an icon's 3. So
    // the whole type field is compared. Buttons are left out because their low bits hold button
    // types.
    if (e.kind == ControlKind::Static || e.kind == ControlKind::Icon ||
        e.kind == ControlKind::BlackFrame) {
      EXPECT_EQ(c.style & SS_TYPEMASK, e.styleBits & SS_TYPEMASK);  // word wrap or not, icon, frame
    }
    // Only the controls that the user moves to with Tab are tab stops.
    EXPECT_EQ((c.style & WS_TABSTOP) != 0, (e.styleBits & WS_TABSTOP) != 0);
  }
}

TEST(Templates, MainWindow) {
  ExpectTemplate(
      102, "Quorvane for 3.1 and 95", 158, 41,
      WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | DS_SETFONT,
      {
          {2, ControlKind::PushButton, "Exit", 0, 3, 2, 33, 14, WS_TABSTOP},
          {kNoControlId, ControlKind::Icon, "", 2, 136, 18, 18, 20, SS_ICON},
          {kNoControlId, ControlKind::BlackFrame, "", 0, 3, 18, 132, 20, SS_BLACKFRAME},
          {106, ControlKind::Static, "Drop your QUORVANES on me.", 0, 6, 23, 126, 9,
           SS_LEFTNOWORDWRAP | WS_GROUP},
          {57664, ControlKind::PushButton, "About", 0, 38, 2, 37, 14, WS_TABSTOP},
          {300, ControlKind::AutoCheckBox, "Always On Top", 0, 82, 3, 68, 10, WS_TABSTOP},
      });
}

// Adjacent literals join into one string, so the long texts are compared with their line breaks
// and double spaces.
TEST(Templates, AboutBox) {
  ExpectTemplate(100, "About Quorvane", 219, 178,
                 WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                 {
                     {kNoControlId, ControlKind::Icon, "", 2, 5, 2, 18, 20, SS_ICON},
                     {1, ControlKind::DefPushButton, "OK", 0, 178, 7, 32, 14, WS_TABSTOP},
                     {kNoControlId, ControlKind::BlackFrame, "", 0, 9, 25, 199, 84, SS_BLACKFRAME},
                     {kNoControlId, ControlKind::Static,
                      "Quorvane can copy a file BIGGER than a disk.. to disks.. and back.\nSimply "
                      "Drag the file/s from the "
                      "File Manager (Explorer) and Drop it/them on the Quorvane window.",
                      0, 13, 32, 191, 33, SS_LEFT},
                     {kNoControlId, ControlKind::Static,
                      "Quorvane installs a copy of itself on the 1st disk.. so you do not have to "
                      "have it on the "
                      "destination machine.\nNext time you got to get that Huge Slide Show to the "
                      "laptop.. use  Quorvane.",
                      0, 13, 70, 190, 35, SS_LEFT},
                     {1011, ControlKind::Static, "Version 1.02", 0, 5, 166, 83, 8, SS_LEFT},
                 });
}

}  // namespace
