// The program's entry: the platform picks the host (the window where a
// display and Qt 6 are at hand, else the terminal) and starts the
// application object under it.
#include "app/App.h"
#include "platform/start/Start.h"
#include "resources/resource.h"

CQuorvaneApp theApp;

int main(int argc, char** argv) {
  return QuorvaneStart(argc, argv, theApp, QtHostImage(), ProgramResourceIds());
}
