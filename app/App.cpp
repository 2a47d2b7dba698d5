// The application object: the start-up step and the About command.
#include "app/App.h"

#include "app/MainDialog.h"
#include "platform/disk/Module.h"
#include "services/ModulePath.h"

// Start-up builds the main window and hands it to the framework as m_pMainWnd; afterwards the
// message map brings the About command here.
BEGIN_MESSAGE_MAP(CQuorvaneApp, CWinApp)
ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
END_MESSAGE_MAP()

CQuorvaneApp::CQuorvaneApp() = default;
CQuorvaneApp::~CQuorvaneApp() = default;

BOOL CQuorvaneApp::InitInstance() {
  if (m_hPrevInstance != nullptr) {
    AfxMessageBox("A Quorvane is already running", MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }

  GetModuleFileName(g_szModulePath, kModulePathBytes);

  SetDialogBkColor(RGB(192, 192, 192), RGB(0, 0, 0));

  // The constructor creates the window itself, so g_pMainDialog is still null while it runs.
  // CMainDialog::OnCancel later deletes the object, whose destructor clears both pointers.
  g_pMainDialog = new CMainDialog;
  m_pMainWnd = g_pMainDialog;

  g_pMainDialog->DragAcceptFiles(TRUE);
  return 1;
}

void CQuorvaneApp::OnAppAbout() {
  CAboutDialog* about = new CAboutDialog;
  // Returns only once the box has closed, so the delete comes after its last use.
  about->DoModal();
  delete about;
}
