// Starting the real program in a test, as the desktop starts it
// (QuorvaneWinMain under the offscreen platform): RunProgram<App>(script)
// runs `script` once the message loop runs; the script must end the program.
// The lock of the single instance goes to a folder of its own. The caller
// starts from a reset state (support/FreshState.h).
#pragma once

#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/App.h"
#include "platform/window/AppPlatform.h"

template <typename T>
T* ChildWithText(QWidget* window, const QString& text) {
  for (T* child : window->findChildren<T*>())
    if (child->text() == text) return child;
  return nullptr;
}

template <typename App>
class ScriptedStart : public App {
 public:
  std::function<void()> script;
  BOOL InitInstance() override {
    if (!App::InitInstance()) return FALSE;
    QTimer::singleShot(0, [this] { script(); });
    return TRUE;
  }
};

// Returns the program's exit code.
template <typename App = CQuorvaneApp>
int RunProgram(std::function<void()> script) {
  QTemporaryDir runtime;
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  ScriptedStart<App> app;
  app.m_pszAppName = "quorvane";
  app.script = std::move(script);
  static char name[] = "quorvane";
  char* argv[] = {name, nullptr};
  int code = QuorvaneWinMain(1, argv, app);
  qunsetenv("XDG_RUNTIME_DIR");
  return code;
}
