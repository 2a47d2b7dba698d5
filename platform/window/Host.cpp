// The host in use, and the host that stands in when none is installed.
#include "platform/window/Host.h"

#include <cstdio>

namespace {

UiHost* g_host = nullptr;

// Answers every box and dialog with IDCANCEL, so that code run without a
// host neither blocks nor goes on as if the user had agreed.
class NoHost final : public UiHost {
 public:
  int MessageBox(CWnd*, const char* text, const char* caption, UINT) override {
    Complain("box", caption, text);
    return IDCANCEL;
  }
  void MessageBeep(UINT) override {}
  void WindowChanged(CWnd&, UINT) override {}
  void SetFocus(CWnd&) override {}
  void PumpWaitingMessages() override {}
  BOOL PostMessage(CWnd&, UINT, WPARAM, LPARAM) override { return FALSE; }
  void PostQuitMessage(int) override {}
  int RunMessageLoop() override { return 0; }
  UINT SetTimer(CWnd&, UINT, UINT) override { return 0; }
  BOOL KillTimer(CWnd&, UINT) override { return FALSE; }
  BOOL CreateModeless(CDialog&) override {
    Complain("modeless dialog", "", "");
    return FALSE;
  }
  int RunModal(CDialog&) override {
    Complain("dialog", "", "");
    return IDCANCEL;
  }
  void EndModal(CDialog&, int) override {}
  void DestroyWindow(CWnd&) override {}
  RECT ScreenRect() override { return RECT{0, 0, 1024, 768}; }

 private:
  static void Complain(const char* what, const char* caption, const char* text) {
    std::fprintf(stderr, "quorvane: no UI host installed: %s \"%s\" %s\n", what,
                 caption ? caption : "", text ? text : "");
  }
};

}  // namespace

UiHost::~UiHost() {
  if (g_host == this) g_host = nullptr;
}

UiHost& Host() {
  if (g_host) return *g_host;
  static NoHost none;
  return none;
}

void SetHost(UiHost* host) { g_host = host; }
bool HasHost() { return g_host != nullptr; }
