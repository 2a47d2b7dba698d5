// The program's entry: the platform picks the host (the window where a
// display and Qt 6 are at hand, else the terminal) and starts the
// application object under it.
#include "app/App.h"
#include "platform/start/Start.h"
#include "resources/resource.h"
#include "services/CopyServices.h"

CQuorvaneApp theApp;

// The exit status tells a script how the last job ended: 0 when it
// completed or none ran, 1 when it ended in an error or was aborted.
int main(int argc, char** argv) {
  int code = QuorvaneStart(argc, argv, theApp, QtHostImage(), ProgramResourceIds());
  if (code == 0 && g_lastJobEnd == JobNotCompleted) code = 1;
  return code;
}
