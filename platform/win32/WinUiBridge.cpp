// The window host's side of Win32; with WinFilesBridge.cpp the only files
// that see <windows.h>.
#include <windows.h>
// After <windows.h>, which they build on.
#include <shellapi.h>
#include <shobjidl.h>

#include "platform/win32/WinUi.h"

namespace winui {

namespace {

// Null before the host registers and after it is gone, so each use tests it first.
Events* g_events = nullptr;
HWND g_hidden = nullptr;  // posted messages and timers
// Starts at 1 because StartTimer returns 0 for failure.
UINT_PTR g_nextTimer = 1;
// Messages from WM_APP upwards are left to programs, so this one does not clash with the system's.
constexpr UINT kWake = WM_APP + 1;

// Receives wake-ups and timers. For WM_TIMER, wParam is the number that StartTimer handed out.
LRESULT CALLBACK HiddenProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kWake) {
    if (g_events) g_events->Wakened();
    return 0;
  }
  if (message == WM_TIMER) {
    if (g_events) g_events->TimerFired(static_cast<std::uintptr_t>(wParam));
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// Creates the window on first use and keeps it. HWND_MESSAGE makes it a message-only window: it is
// never shown and gets no broadcasts.
HWND Hidden() {
  if (g_hidden) return g_hidden;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = HiddenProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuorvaneHost";
  ::RegisterClassW(&wc);
  g_hidden = ::CreateWindowExW(0, L"QuorvaneHost", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               wc.hInstance, nullptr);
  return g_hidden;
}

// Null until WM_INITDIALOG has stored the tag, and again once Destroy has cleared it. Messages
// outside that span are not passed to the host.
void* TagOf(HWND dialog) { return reinterpret_cast<void*>(::GetWindowLongPtrW(dialog, DWLP_USER)); }

// Serves every dialog and finds the host's tag in the window itself. TRUE means the message is
// dealt with; FALSE leaves it to the dialog manager's default handling.
INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
      if (g_events) g_events->DialogCreated(hwnd, reinterpret_cast<void*>(lParam));
      return FALSE;  // the host sets the focus
    case WM_COMMAND:
      // The low word is the control's id and the high word its notification code. lParam holds the
      // handle of the control that sent it; a null one is reported as coming from the keyboard.
      if (g_events && TagOf(hwnd))
        g_events->Command(TagOf(hwnd), LOWORD(wParam), HIWORD(wParam), lParam == 0);
      return TRUE;
    // Answering TRUE keeps the default handling away, so the host alone decides whether the dialog
    // closes.
    case WM_CLOSE:
      if (g_events && TagOf(hwnd)) g_events->CloseBox(TagOf(hwnd));
      return TRUE;
    case WM_MOVE:
    case WM_SIZE:
      if (g_events && TagOf(hwnd)) g_events->Moved(TagOf(hwnd));
      return FALSE;
    // FALSE leaves the painting to the default handling, which also marks the area as drawn;
    // otherwise WM_PAINT would keep coming.
    case WM_PAINT:
      if (g_events && TagOf(hwnd)) g_events->Painted(TagOf(hwnd));
      return FALSE;
    case WM_DROPFILES: {
      // The names are copied out and the handle is released before the host is called, so the host
      // sees only strings.
      HDROP drop = reinterpret_cast<HDROP>(wParam);
      std::vector<std::wstring> paths;
      // The index 0xFFFFFFFF asks for the number of files.
      const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        // The length leaves out the closing zero, so a name of 8 characters needs a buffer of 9,
        // which is cut back to 8 afterwards.
        const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        ::DragQueryFileW(drop, i, path.data(), length + 1);
        path.resize(length);
        paths.push_back(path);
      }
      ::DragFinish(drop);
      if (g_events && TagOf(hwnd)) g_events->FilesDropped(TagOf(hwnd), paths);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// One comparison serves key and character messages alike, as Tab, Enter and Escape have the same
// values, 9, 13 and 27, in both.
bool IsDialogKey(const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_CHAR && msg.message != WM_KEYUP) return false;
  return msg.wParam == VK_TAB || msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE;
}

}  // namespace

void SetEvents(Events* events) {
  g_events = events;
  // Created here, on the caller's thread, because a window's messages are delivered to the thread
  // that made it.
  Hidden();
}

// Returns only after EndModal. DialogProc, and through it the host, is called many times before
// that; the template must stay in memory until the dialog is made.
int RunModal(const std::vector<std::uint8_t>& dialogTemplate, Window owner, void* tag) {
  const INT_PTR result = ::DialogBoxIndirectParamW(
      ::GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()),
      static_cast<HWND>(owner), DialogProc, reinterpret_cast<LPARAM>(tag));
  return static_cast<int>(result);
}

// The dialog has no owner window. WM_INITDIALOG is handled before this returns, so the host knows
// the window before it gets the handle back.
Window CreateModeless(const std::vector<std::uint8_t>& dialogTemplate, void* tag) {
  return ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr),
                                      reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()),
                                      nullptr, DialogProc, reinterpret_cast<LPARAM>(tag));
}

// EndDialog only marks the dialog as finished; it closes once the dialog procedure has returned.
void EndModal(Window dialog, int result) { ::EndDialog(static_cast<HWND>(dialog), result); }

void Destroy(Window window) {
  // The tag is cleared first, so that messages sent during the destruction no longer reach the
  // host.
  HWND h = static_cast<HWND>(window);
  ::SetWindowLongPtrW(h, DWLP_USER, 0);
  ::DestroyWindow(h);
}

Window Control(Window dialog, int id) { return ::GetDlgItem(static_cast<HWND>(dialog), id); }

void SetText(Window window, const std::wstring& text) {
  ::SetWindowTextW(static_cast<HWND>(window), text.c_str());
}

void Enable(Window window, bool enable) { ::EnableWindow(static_cast<HWND>(window), enable); }

void Show(Window window, bool show) {
  ::ShowWindow(static_cast<HWND>(window), show ? SW_SHOW : SW_HIDE);
}

void Minimise(Window window, bool minimised) {
  HWND h = static_cast<HWND>(window);
  // Acts only on a real change: SW_RESTORE on a window that is not minimised would also undo a
  // maximised one.
  if ((::IsIconic(h) != 0) != minimised) ::ShowWindow(h, minimised ? SW_MINIMIZE : SW_RESTORE);
}

bool Minimised(Window window) { return ::IsIconic(static_cast<HWND>(window)) != 0; }

void SetTopMost(Window window, bool topMost) {
  ::SetWindowPos(static_cast<HWND>(window), topMost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void AcceptFiles(Window window, bool accept) {
  ::DragAcceptFiles(static_cast<HWND>(window), accept);
}

void Place(Window window, int x, int y, int width, int height) {
  ::SetWindowPos(static_cast<HWND>(window), nullptr, x, y, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// BM_SETCHECK sends no BN_CLICKED, so mirroring a check box does not come back as a click.
void SetCheck(Window box, bool checked) {
  ::SendMessageW(static_cast<HWND>(box), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void SetListEntries(Window list, const std::vector<std::wstring>& entries) {
  HWND h = static_cast<HWND>(list);
  ::SendMessageW(h, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(h, LB_RESETCONTENT, 0, 0);
  // Each string goes to the end of a list created unsorted, so the positions match the vector.
  // Redrawing is off meanwhile, and the list is painted once at the end.
  for (const std::wstring& e : entries)
    ::SendMessageW(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
  ::SendMessageW(h, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(h, nullptr, TRUE);
}

// An index of -1 clears the selection. The list sends no LBN_SELCHANGE for this, so mirroring from
// inside Command does not call it again.
void SetListSelection(Window list, int index) {
  ::SendMessageW(static_cast<HWND>(list), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int ListSelection(Window list) {
  return static_cast<int>(::SendMessageW(static_cast<HWND>(list), LB_GETCURSEL, 0, 0));
}

// LR_SHARED leaves the icons in the system's hands, so they must not be destroyed here. Large and
// small are loaded separately, each at its own size; id 0 takes both away.
void SetIcon(Window window, unsigned resourceId) {
  HWND h = static_cast<HWND>(window);
  HINSTANCE module = ::GetModuleHandleW(nullptr);
  HANDLE big = resourceId ? ::LoadImageW(module, MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                                         ::GetSystemMetrics(SM_CXICON),
                                         ::GetSystemMetrics(SM_CYICON), LR_SHARED)
                          : nullptr;
  HANDLE small = resourceId ? ::LoadImageW(module, MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                                           ::GetSystemMetrics(SM_CXSMICON),
                                           ::GetSystemMetrics(SM_CYSMICON), LR_SHARED)
                            : nullptr;
  ::SendMessageW(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  ::SendMessageW(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void Focus(Window window) { ::SetFocus(static_cast<HWND>(window)); }

Window FocusWindow() { return ::GetFocus(); }

int ControlId(Window window) { return window ? ::GetDlgCtrlID(static_cast<HWND>(window)) : 0; }

void Rects(Window window, int* left, int* top, int* right, int* bottom, int* clientWidth,
           int* clientHeight) {
  HWND h = static_cast<HWND>(window);
  RECT r = {}, c = {};
  ::GetWindowRect(h, &r);
  ::GetClientRect(h, &c);
  // A control's rectangle is turned from screen to parent coordinates, its two corners as two
  // points: a corner at 110,220 in a dialog whose client area starts at 100,200 becomes 10,20.
  if (::GetWindowLongW(h, GWL_STYLE) & WS_CHILD)
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(h), reinterpret_cast<POINT*>(&r), 2);
  *left = r.left;
  *top = r.top;
  *right = r.right;
  *bottom = r.bottom;
  *clientWidth = c.right;
  *clientHeight = c.bottom;
}

void ScreenSize(int* width, int* height) {
  *width = ::GetSystemMetrics(SM_CXSCREEN);
  *height = ::GetSystemMetrics(SM_CYSCREEN);
}

int Box(Window owner, const std::wstring& text, const std::wstring& caption, unsigned flags) {
  const int answer = ::MessageBoxW(static_cast<HWND>(owner), text.c_str(), caption.c_str(),
                                   flags | MB_SETFOREGROUND);
  // Only Cancel is told apart; another answer, such as IDYES, comes back as IDOK.
  return answer == IDCANCEL ? IDCANCEL : IDOK;
}

void Beep(unsigned type) { ::MessageBeep(type); }

// Posted and not sent, so the host's queue is served from a loop or pump and not inside the
// caller.
void Wake() { ::PostMessageW(Hidden(), kWake, 0, 0); }

// Runs until the queue is empty and does not wait for new messages.
void Pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;  // the pump drops a quit request
    // Tab, Enter and Escape do nothing in a modeless dialog meanwhile.
    if (IsDialogKey(msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

int Loop(const std::vector<Window>* dialogs) {
  MSG msg;
  for (;;) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    // WM_QUIT ends the loop, and wParam carries the exit code given to Quit.
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got < 0) return 1;
    bool taken = false;
    // The size is read anew on each turn, since handling a key may destroy a dialog and shorten
    // the list. A message taken here has already been dispatched and must not be dispatched again.
    for (std::size_t i = 0; dialogs && !taken && i < dialogs->size(); ++i)
      taken = ::IsDialogMessageW(static_cast<HWND>((*dialogs)[i]), &msg) != 0;
    if (taken) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

void Quit(int exitCode) { ::PostQuitMessage(exitCode); }

std::uintptr_t StartTimer(unsigned periodMs) {
  // Each timer gets a fresh number. A WM_TIMER still waiting after its timer was stopped thus
  // matches no newer one, and the host ignores it.
  const UINT_PTR id = g_nextTimer++;
  return ::SetTimer(Hidden(), id, periodMs, nullptr) ? id : 0;
}

void StopTimer(std::uintptr_t timer) { ::KillTimer(Hidden(), static_cast<UINT_PTR>(timer)); }

void TaskProgress(Window window, int permille) {
  static ITaskbarList3* list = nullptr;
  static bool tried = false;
  // The taskbar object is asked for once and then kept. If that fails, later calls do nothing, and
  // the program runs on without progress.
  if (!tried) {
    tried = true;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                           reinterpret_cast<void**>(&list)) != S_OK ||
        list->HrInit() != S_OK)
      list = nullptr;
  }
  if (!list || !window) return;
  HWND h = static_cast<HWND>(window);
  if (permille < 0) {
    list->SetProgressState(h, TBPF_NOPROGRESS);
  } else {
    list->SetProgressState(h, TBPF_NORMAL);
    // The value is a share of 1000: 250 fills a quarter of the bar.
    list->SetProgressValue(h, static_cast<ULONGLONG>(permille), 1000);
  }
}

bool TakeInstanceName(const wchar_t* name) {
  // Held until the process ends.
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
  // For a name already in use, CreateMutexW still returns a valid handle and tells only through
  // the last error, which must be read before another call changes it.
  return mutex && ::GetLastError() != ERROR_ALREADY_EXISTS;
}

// Collects the arguments that are files, as full paths: "-x a.txt -- -b" gives a.txt and -b.
std::vector<std::wstring> CommandLineFiles() {
  std::vector<std::wstring> files;
  int count = 0;
  LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!args) return files;
  bool options = true;
  for (int i = 1; i < count; ++i) {
    std::wstring a = args[i];
    if (options && a == L"--") {
      options = false;
      continue;
    }
    // Arguments that start with a dash are skipped until "--" is met; a single "-" counts as a
    // file.
    if (options && a.size() > 1 && a[0] == L'-') continue;
    // Relative to the folder the program was started in.
    std::wstring full(32768, L'\0');
    const DWORD n =
        ::GetFullPathNameW(a.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // On success the result is the length without the closing zero; 0 means failure, and a value
    // beyond the buffer means it was too small. In those cases the argument stays as it was typed.
    if (n > 0 && n < full.size()) {
      full.resize(n);
      a = full;
    }
    files.push_back(a);
  }
  ::LocalFree(args);
  return files;
}

}  // namespace winui
