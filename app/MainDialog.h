// The application object, the main window and the About box.
#pragma once

#include "platform/Wnd.h"

constexpr UINT kMainDialogTemplate = 102;
constexpr UINT kAboutDialogTemplate = 100;
constexpr int kTopMostCheckId = 300;
constexpr std::size_t kModulePathBytes = 300;

class CMainDialog : public CDialog {
 public:
  CMainDialog();
  ~CMainDialog() override;

  short topMost = 0;
  void* frameIcons[4] = {};
  BYTE frame = 0;
  CStatic statusLine;
  CButton topMostCheck;

  void OnDropFiles(HDROP drop);  // intake/
  void OnClickedTopMost();
  void OnTimer(UINT id);
  void OnPaint();
  void OnWindowPosChanged();
  void OnInitMenu(CMenu* menu);
  void OnClose();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;  // the close protocol
  DECLARE_MESSAGE_MAP()
};

class CAboutDialog : public CDialog {
 public:
  CAboutDialog();
};

extern char g_szModulePath[kModulePathBytes];
extern CMainDialog* g_pMainDialog;
