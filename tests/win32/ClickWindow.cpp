// The user of the GUI run under Wine (scripts/test-windows-gui): waits for a
// top-level window by its caption, presses a button in it, or drops files
// on it as a file manager does.
//
//   quorvane_click wait CAPTION            exit 0 once it shows, 1 after 20 s
//   quorvane_click press CAPTION ID        presses button ID (1: OK, 2: Cancel)
//   quorvane_click drop CAPTION PATH...    WM_DROPFILES with the paths
//   quorvane_click gone CAPTION            exit 0 once no window has it
#include <shlobj.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring Wide(const char* s) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
  w.resize(static_cast<std::size_t>(n - 1));
  return w;
}

HWND Find(const std::wstring& caption, bool present) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    HWND h = ::FindWindowW(nullptr, caption.c_str());
    if (present && h && ::IsWindowVisible(h)) return h;
    if (!present && !h) return reinterpret_cast<HWND>(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string what = argv[1];
  const std::wstring caption = Wide(argv[2]);
  if (what == "gone") return Find(caption, false) ? 0 : 1;
  HWND window = Find(caption, true);
  if (!window) {
    std::fprintf(stderr, "no window \"%s\"\n", argv[2]);
    return 1;
  }
  if (what == "wait") {
    RECT r;
    ::GetWindowRect(window, &r);
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    return 0;
  }
  if (what == "press" && argc >= 4) {
    const int id = std::atoi(argv[3]);
    HWND button = ::GetDlgItem(window, id);
    if (!button || !::IsWindowEnabled(button)) return 1;
    // What a click on the button tells its window. BM_CLICK would click
    // with the mouse, which goes nowhere while the window is not active,
    // and another process cannot always make it so.
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
    return 0;
  }
  if (what == "drop") {
    // In the program's code page, as file managers of old posted it: Wine
    // carries such a drop to another process.
    std::string list;
    for (int i = 3; i < argc; ++i) list += std::string(argv[i]) + '\0';
    list += '\0';
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size());
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = FALSE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size());
    ::GlobalUnlock(memory);
    return ::PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0) ? 0 : 1;
  }
  return 2;
}
