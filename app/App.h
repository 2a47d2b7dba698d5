// The application object.
#pragma once

#include "platform/window/Wnd.h"

class CQuorvaneApp : public CWinApp {
 public:
  // The application's name is left to the framework: the program file's
  // name without folder and extension.
  CQuorvaneApp();
  ~CQuorvaneApp() override;

  // Refuses to run beside another instance, remembers the program's path,
  // sets the dialog colours and creates the main window, which takes drops.
  BOOL InitInstance() override;

  // The About command (57664): the About box, modal over the main window.
  void OnAppAbout();

  DECLARE_MESSAGE_MAP()
};

// The one application object of the program.
extern CQuorvaneApp theApp;
