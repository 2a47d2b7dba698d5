// Stand-ins for shared definitions whose owners have not landed yet, so the
// main window links on its own. Each is weak: the owner's real definition
// replaces it without a clash. TODO(app): delete this file once services/
// and intake/ define these.
#include "app/MainDialog.h"
#include "intake/CopyJob.h"
#include "platform/Drop.h"
#include "services/CopyServices.h"

[[gnu::weak]] RunState g_runState = Idle;
[[gnu::weak]] CCopyJob* g_pActiveJob = nullptr;
[[gnu::weak]] void PumpWaitingMessages() { Host().PumpWaitingMessages(); }
[[gnu::weak]] void CMainDialog::OnDropFiles(HDROP drop) { DragFinish(drop); }
