// The program's resources by number: the dialog templates, their controls
// and the icons. The templates (Templates.cpp), the windows that bind the
// controls, and the tests that press them all name them from here.
#pragma once

#include "platform/window/AppPlatform.h"
#include "platform/window/Win.h"

// Dialog templates.
constexpr UINT kAboutDialogTemplate = 100;
constexpr UINT kMainDialogTemplate = 102;
constexpr UINT kDestinationDialogTemplate = 109;

// Icons: the program's, and the frames of the minimised window.
constexpr UINT kProgramIconId = 2;
constexpr UINT kFirstFrameIconId = 3;  // frames 3, 4, 5, 6

// The main window (102). Exit is IDCANCEL, About ID_APP_ABOUT.
constexpr int kStatusLineId = 106;
constexpr int kTopMostCheckId = 300;

// The About box (100). OK is IDOK.
constexpr int kVersionTextId = 1011;

// The destination dialog (109). OK is IDOK, Cancel IDCANCEL.
constexpr int kDestDriveListId = 1005;
constexpr int kDestFolderListId = 1006;
constexpr int kDestLocationId = 1008;
constexpr int kDestPromptCheckId = 1009;
constexpr int kDestHeadingId = 1010;

// What the hosts show of these on their own.
inline ResourceIds ProgramResourceIds() {
  return ResourceIds{kProgramIconId, kProgramIconId, kFirstFrameIconId + 3, kStatusLineId,
                     QUORVANE_VERSION};
}
