// The About box.
#include "app/MainDialog.h"

// No parent: the framework makes the main window its owner, disabled while
// the box is open.
CAboutDialog::CAboutDialog() : CDialog(kAboutDialogTemplate, nullptr) {}
