// The main window: construction, placement, "Always On Top", the animated
// icon of the minimised window and the close protocol.
#include "app/MainDialog.h"

#include "dialogs/DestinationDialog.h"
#include "intake/CopyJob.h"
#include "intake/DropHandler.h"
#include "services/CopyServices.h"

CMainDialog* g_pMainDialog = nullptr;

BEGIN_MESSAGE_MAP(CMainDialog, CDialog)
ON_WM_DROPFILES()
ON_BN_CLICKED(kTopMostCheckId, OnClickedTopMost)
ON_WM_PAINT()
ON_WM_TIMER()
ON_WM_WINDOWPOSCHANGED()
ON_WM_CLOSE()
END_MESSAGE_MAP()

CMainDialog::CMainDialog() : CDialog(kMainDialogTemplate, nullptr) {
  frame = 0;
  for (int i = 0; i < 4; ++i) frameIcons[i] = LoadIcon(kFirstFrameIconId + i);
  Create(kMainDialogTemplate, nullptr);
  g_bPromptEachFile = 0;
}

CMainDialog::~CMainDialog() {
  DestroyWindow();
  // Nothing may reach the window object once it is gone.
  if (g_pMainDialog == this) g_pMainDialog = nullptr;
  if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == this)
    app->m_pMainWnd = nullptr;
  PostQuitMessage(0);
}

void CMainDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, kStatusLineId, statusLine);
  DDX_Control(dx, kTopMostCheckId, topMostCheck);
}

BOOL CMainDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // The window holds one line and three controls: its frame offers neither
  // sizing nor maximising, only minimising.
  ModifyStyle(WS_THICKFRAME | WS_MAXIMIZEBOX, 0);

  RECT screen;
  GetDesktopWindow()->GetClientRect(&screen);
  // Where that screen lies on the desktop: a primary screen right of or below
  // another one does not start at (0, 0), and the window belongs on it.
  RECT desktop;
  GetDesktopWindow()->GetWindowRect(&desktop);
  RECT window;
  GetWindowRect(&window);
  int width = window.right - window.left;
  int height = window.bottom - window.top;
  MainWindowPlacement at =
      PlaceMainWindow(HeldTo16Bits(screen.right), HeldTo16Bits(screen.bottom), HeldTo16Bits(width));
  MoveWindow(desktop.left + at.x, desktop.top + at.y, width, height, TRUE);

  SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
  topMost = 1;
  topMostCheck.SetCheck(BST_CHECKED);
  return TRUE;
}

void CMainDialog::OnDropFiles(HDROP drop) { HandleDrop(this, drop); }

void CMainDialog::OnClickedTopMost() {
  // The automatic check box has toggled its own mark already; it is set again
  // from topMost so that the mark always shows the window's setting.
  topMost = topMost == 0 ? 1 : 0;
  if (topMost == 1) {
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    topMostCheck.SetCheck(BST_CHECKED);
  } else {
    SetWindowPos(&wndNoTopMost, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    topMostCheck.SetCheck(BST_UNCHECKED);
  }
}

void CMainDialog::OnPaint() {
  // Only the minimised window draws anything itself: the next animation
  // frame, as the picture the desktop shows for it.
  if (IsIconic()) {
    DrawIcon(this, frameIcons[frame]);
    frame = frame >= 3 ? 0 : static_cast<BYTE>(frame + 1);
  }
}

void CMainDialog::EraseAndPaintIcon() {
  SendMessage(WM_ICONERASEBKGND, 0, 0);
  SendMessage(WM_PAINT, 0, 0);
}

void CMainDialog::OnTimer(UINT id) {
  if (IsIconic()) EraseAndPaintIcon();
  CWnd::OnTimer(id);
}

void CMainDialog::OnWindowPosChanged() {
  CWnd::OnWindowPosChanged();
  if (IsIconic()) EraseAndPaintIcon();
}

void CMainDialog::OnClose() {
  // Closing goes through the cancel command, so that a running copy is only
  // asked to stop and the window outlives the drop handler.
  PostMessage(WM_COMMAND, IDCANCEL, 0);
}

void CMainDialog::OnCancel() {
  if (g_runState == Busy) {
    g_runState = StopRequested;
    return;
  }
  // A stop already requested, or a box or dialog of the drop handler open:
  // the drop handler still uses the window.
  if (g_pActiveJob != nullptr) return;
  delete g_pMainDialog;
}
