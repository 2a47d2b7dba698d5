// Stand-ins for shared definitions whose owners have not landed yet, so the
// main window links on its own. Each is weak, so the owner's definition does
// not clash with it; but a weak definition found first in the library keeps
// the linker from pulling in an object that only the owner's definition
// would bring. TODO(app): delete each line as soon as its owner lands:
// g_pActiveJob and CMainDialog::OnDropFiles (intake/).
#include <cstdio>

#include "app/MainDialog.h"
#include "intake/CopyJob.h"
#include "platform/Drop.h"

[[gnu::weak]] CCopyJob* g_pActiveJob = nullptr;
[[gnu::weak]] void CMainDialog::OnDropFiles(HDROP drop) {
  std::fprintf(stderr, "quorvane: the stand-in drop handler of app/PendingDefinitions.cpp ran; delete it\n");
  DragFinish(drop);
}
