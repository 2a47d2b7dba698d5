// The window framework's application object (platform/window/Wnd.h).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/types/UserWaits.h"
#include "platform/window/Wnd.h"
#include "platform/window/WndShared.h"

// ---- the application object ---------------------------------------------

CWinApp::CWinApp(const char* appName) {
  if (appName) {
    m_appName = appName;
    m_pszAppName = m_appName.c_str();
  }
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
  m_exitCode = Host().RunMessageLoop();
  return ExitInstance();
}

int CWinApp::ExitInstance() { return m_exitCode; }

void AfxPrepareApp(CWinApp& app, const char* programPath, void* prevInstance) {
  if (!app.m_pszAppName) {
    std::string name = programPath && *programPath ? programPath : "Quorvane";
    std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    app.m_appName = name;
    app.m_pszAppName = app.m_appName.c_str();
  }
  app.m_hPrevInstance = prevInstance;
}

void CWinApp::SetDialogBkColor(COLORREF background, COLORREF text) {
  Host().SetDialogColors(background, text);
}

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() {
  if (g_app && g_app->m_pMainWnd) return g_app->m_pMainWnd;
  return g_modelessDialogs.empty() ? nullptr : g_modelessDialogs.back();
}

int AfxMessageBox(const char* text, UINT flags) {
  CWinApp* app = AfxGetApp();
  const char* caption = app && app->m_pszAppName ? app->m_pszAppName : "";
  return MessageBox(nullptr, text, caption, flags);
}
