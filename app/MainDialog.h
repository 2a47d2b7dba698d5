// The application object, the main window and the About box.
#pragma once

#include "platform/window/AppPlatform.h"
#include "platform/window/Wnd.h"
#include "resources/resource.h"
#include "services/ModulePath.h"  // g_szModulePath, which the start-up step fills

// The main window: a modeless dialog from template 102 that takes dropped
// files, shows the status line and offers Exit, About and "Always On Top".
class CMainDialog : public CDialog {
 public:
  // Creates and shows the window, with no parent.
  CMainDialog();
  // Destroys the window and posts the quit message with exit code 0.
  ~CMainDialog() override;

  short topMost = 0;         // 1 while the window stays above the others
  HICON frameIcons[4] = {};  // icons 3, 4, 5, 6
  BYTE frame = 0;            // index of the icon drawn next
  CStatic statusLine;        // control 106
  CButton topMostCheck;      // control 300

  void OnDropFiles(HDROP drop);  // hands the drop to intake/
  void OnClickedTopMost();
  void OnTimer(UINT id);
  void OnPaint();
  void OnWindowPosChanged();
  void OnClose();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  // The close protocol: asks a running engine to stop, does nothing while a
  // drop is being handled, and otherwise ends the application.
  void OnCancel() override;

 private:
  void EraseAndPaintIcon();
  DECLARE_MESSAGE_MAP()
};

// The About box, modal, from template 100.
class CAboutDialog : public CDialog {
 public:
  CAboutDialog();
};

// Where the main window goes on a screen of W × H pixels: its right edge at
// seven eighths of the width, its top edge at two thirds of the height,
// x = (W × 7) / 8 − w and y = (H × 2) / 3, divisions truncating toward zero.
struct MainWindowPlacement {
  short x;
  short y;
};
MainWindowPlacement PlaceMainWindow(short screenWidth, short screenHeight, short windowWidth);
// A coordinate held to the 16-bit range of the window system.
short HeldTo16Bits(int value);

// The one main window; the close protocol deletes it when the application ends.
extern CMainDialog* g_pMainDialog;
