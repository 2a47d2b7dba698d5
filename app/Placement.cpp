// Where the main window goes on the screen.
#include "app/MainDialog.h"

short HeldTo16Bits(int value) {
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return static_cast<short>(value);
}

MainWindowPlacement PlaceMainWindow(short screenWidth, short screenHeight, short windowWidth) {
  // Coordinates are 16-bit, but the products are formed wider: on a screen
  // more than 4681 pixels wide W × 7 would wrap round in 16 bits and put the
  // window off the screen.
  int x = (screenWidth * 7) / 8 - windowWidth;
  int y = (screenHeight * 2) / 3;
  return {HeldTo16Bits(x), HeldTo16Bits(y)};
}
