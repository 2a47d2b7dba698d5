// The Win32 window calls the window host makes, in the host's own terms, so
// that <windows.h> stays in WinUiBridge.cpp. Windows are opaque handles; the
// host hears of what the user does through WinUiEvents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace winui {

using Window = void*;  // null: none

// What the window system tells the host; every call comes on the window
// thread, from inside a loop or a pump.
class Events {
 public:
  virtual ~Events() = default;
  // A dialog made from its template is about to show (WM_INITDIALOG);
  // `tag` is what CreateDialog was given.
  virtual void DialogCreated(Window dialog, void* tag) = 0;
  // A button, check box or list box notified (WM_COMMAND); fromKeyboard:
  // Enter or Escape that the dialog manager turned into a command.
  virtual void Command(void* tag, int id, int code, bool fromKeyboard) = 0;
  virtual void CloseBox(void* tag) = 0;
  virtual void Moved(void* tag) = 0;  // moved, sized, minimised or restored
  virtual void Painted(void* tag) = 0;
  virtual void FilesDropped(void* tag, const std::vector<std::wstring>& paths) = 0;
  virtual void TimerFired(std::uintptr_t timer) = 0;
  virtual void Wakened() = 0;  // a posted message of the host's waits
};
void SetEvents(Events* events);

// A dialog from a DLGTEMPLATE in memory: modal (runs until EndModal; returns
// its result) or modeless (returns at once; *made is the window).
int RunModal(const std::vector<std::uint8_t>& dialogTemplate, Window owner, void* tag);
Window CreateModeless(const std::vector<std::uint8_t>& dialogTemplate, void* tag);
void EndModal(Window dialog, int result);
void Destroy(Window window);
Window Control(Window dialog, int id);

// Mirroring the program's state.
void SetText(Window window, const std::wstring& text);
void Enable(Window window, bool enable);
void Show(Window window, bool show);
void Minimise(Window window, bool minimised);
void SetTopMost(Window window, bool topMost);
void AcceptFiles(Window window, bool accept);
void Place(Window window, int x, int y, int width, int height);  // a control: in its dialog
void SetCheck(Window box, bool checked);
void SetListEntries(Window list, const std::vector<std::wstring>& entries);
void SetListSelection(Window list, int index);
int ListSelection(Window list);
void SetIcon(Window window, unsigned resourceId);  // 0: none
void Focus(Window window);
Window FocusWindow();
int ControlId(Window window);  // 0 for none
// Frame and client rectangle: the window's in screen coordinates, or, for
// a control, its place in its dialog; the client's size.
bool Minimised(Window window);
void Rects(Window window, int* left, int* top, int* right, int* bottom, int* clientWidth,
           int* clientHeight);
void ScreenSize(int* width, int* height);

// Boxes and the beep; the result is IDOK or IDCANCEL.
int Box(Window owner, const std::wstring& text, const std::wstring& caption, unsigned flags);
void Beep(unsigned type);

// Loops. Pump: every waiting message, the dialog keys of modeless dialogs
// left out. Loop: until Quit, with the dialog keys of `dialogs`.
void Wake();
void Pump();
int Loop(const std::vector<Window>* dialogs);
void Quit(int exitCode);
std::uintptr_t StartTimer(unsigned periodMs);  // 0 on failure
void StopTimer(std::uintptr_t timer);

// The taskbar's progress of `window`: 0 to 1000, or -1 for none.
void TaskProgress(Window window, int permille);

// The program's one instance: false when another holds the name.
bool TakeInstanceName(const wchar_t* name);
std::vector<std::wstring> CommandLineFiles();

}  // namespace winui
