// Where the main window is put on screens of several sizes.
#include <gtest/gtest.h>

#include "app/MainDialog.h"

namespace {

struct PlacementCase {
  short screenWidth;
  short screenHeight;
  short windowWidth;
  short x;
  short y;
};

TEST(PlaceMainWindow, RightEdgeAtSevenEighthsTopAtTwoThirds) {
  const PlacementCase cases[] = {
      {640, 480, 240, 320, 320},
      {800, 600, 240, 460, 400},  // x = 700 - w
      {800, 600, 0, 700, 400},
      {1024, 768, 240, 656, 512},  // x = 896 - w
      {1024, 768, 317, 579, 512},
      // Both divisions truncate: 1366 * 7 / 8 = 1195.25, 767 * 2 / 3 = 511.33.
      {1366, 767, 300, 895, 511},
      // A window wider than seven eighths of the screen goes past its left edge.
      {320, 200, 300, -20, 133},
      // Wider than 4681 pixels W * 7 leaves 16 bits; the window still lands
      // at seven eighths of the screen instead of wrapping off it.
      {5120, 2880, 240, 4240, 1920},
      {7680, 4320, 300, 6420, 2880},
  };
  for (const PlacementCase& c : cases) {
    MainWindowPlacement at = PlaceMainWindow(c.screenWidth, c.screenHeight, c.windowWidth);
    EXPECT_EQ(at.x, c.x) << c.screenWidth << "x" << c.screenHeight << " w " << c.windowWidth;
    EXPECT_EQ(at.y, c.y) << c.screenWidth << "x" << c.screenHeight << " w " << c.windowWidth;
  }
}

}  // namespace
