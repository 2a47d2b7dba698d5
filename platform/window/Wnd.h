// The window framework: windows, dialogs built from templates and their
// controls, and the application object, in the shape of the framework the
// program was written for.
//
// Every window object holds its own state (WndState: text, enabled,
// visible, iconic, topmost, check, list entries and selection, rectangle,
// style); every change the
// program makes is reported to the UI host (Host().WindowChanged), which
// mirrors it onto native widgets where there are any. The user's clicks and
// selections reach the program through CDialog::ClickControl, SelectList*,
// PressEnter and PressEscape, under every host alike.
//
// Inside a member function of a window class the members MessageBox,
// PostMessage, SetFocus, SetTimer and KillTimer hide the free functions of
// the same names; call those as ::MessageBox(...) there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/window/DialogTemplate.h"
#include "platform/window/Host.h"
#include "platform/window/Win.h"

class CCmdTarget;
class CWnd;
class CDialog;
class CWinApp;
struct QvIcon;

struct HDROP__;
using HDROP = HDROP__*;

// ---- message maps --------------------------------------------------------
// A class binds messages and commands to its handlers with
//   DECLARE_MESSAGE_MAP() at the end of the class, and
//   BEGIN_MESSAGE_MAP(CClass, CBase) ... END_MESSAGE_MAP() in its source.
// Lookup walks from the most derived class's map to its bases; the first
// entry that matches runs. Handlers have the names and signatures below
// (OnDropFiles(HDROP), OnTimer(UINT), OnPaint(), OnClose(),
// OnWindowPosChanged(); commands: void()).
enum class AfxSig { vv, vw, vd };  // void(), void(UINT), void(HDROP)

using AFX_PMSG = void (CCmdTarget::*)();
using AFX_PMSG_W = void (CWnd::*)(UINT);
using AFX_PMSG_D = void (CWnd::*)(HDROP);

// One handler binding; the handler is in the field that `sig` names.
struct AFX_MSGMAP_ENTRY {
  UINT message;  // 0 ends the map
  UINT code;     // notification code, for WM_COMMAND
  UINT id;       // control or command id, for WM_COMMAND
  AfxSig sig;
  AFX_PMSG pfn = nullptr;     // vv
  AFX_PMSG_W pfnW = nullptr;  // vw
  AFX_PMSG_D pfnD = nullptr;  // vd
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();  // null for the root
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                       \
 protected:                                         \
  static const AFX_MSGMAP* GetThisMessageMap();     \
  const AFX_MSGMAP* GetMessageMap() const override; \
                                                    \
 private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    using ThisClass = theClass;                                                     \
    using TheBaseClass = baseClass;                                                 \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                       \
  { 0, 0, 0, AfxSig::vv, nullptr }                                                              \
  }                                                                                             \
  ;                                                                                             \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                           \
  }

#define AFX_COMMAND_ENTRY(code, id, memberFxn)            \
  {WM_COMMAND, (code), static_cast<UINT>(id), AfxSig::vv, \
   static_cast<AFX_PMSG>(&ThisClass::memberFxn)},
#define ON_COMMAND(id, memberFxn) AFX_COMMAND_ENTRY(BN_CLICKED, id, memberFxn)
#define ON_BN_CLICKED(id, memberFxn) AFX_COMMAND_ENTRY(BN_CLICKED, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) AFX_COMMAND_ENTRY(LBN_SELCHANGE, id, memberFxn)
#define ON_WM_DROPFILES() \
  {WM_DROPFILES,          \
   0,                     \
   0,                     \
   AfxSig::vd,            \
   nullptr,               \
   nullptr,               \
   static_cast<AFX_PMSG_D>(&ThisClass::OnDropFiles)},
#define ON_WM_TIMER() \
  {WM_TIMER, 0, 0, AfxSig::vw, nullptr, static_cast<AFX_PMSG_W>(&ThisClass::OnTimer)},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, AfxSig::vv, static_cast<AFX_PMSG>(&ThisClass::OnPaint)},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, AfxSig::vv, static_cast<AFX_PMSG>(&ThisClass::OnClose)},
#define ON_WM_WINDOWPOSCHANGED() \
  {WM_WINDOWPOSCHANGED, 0, 0, AfxSig::vv, static_cast<AFX_PMSG>(&ThisClass::OnWindowPosChanged)},

// What receives commands: windows and the application object.
class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;

  // Runs the handler that the class's map, or a base's, binds to WM_COMMAND
  // with this id and notification code; FALSE when there is none.
  virtual BOOL OnCmdMsg(UINT id, UINT code);

  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  // The first entry for the message (and, for WM_COMMAND, code and id) from
  // the most derived map up; null when none.
  const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT code, UINT id) const;
};

// ---- windows ---------------------------------------------------------------

// The state of one window: all that the program sets and the hosts mirror.
// A member that binds a template control takes it over whole.
struct WndState {
  std::string text;
  BOOL enabled = TRUE;
  BOOL visible = TRUE;
  BOOL iconic = FALSE;
  BOOL topMost = FALSE;
  BOOL acceptFiles = FALSE;
  int check = BST_UNCHECKED;
  std::vector<std::string> entries;
  int selection = LB_ERR;
  RECT rect{};
  RECT clientRect{};
  int id = 0;
  ControlKind kind = ControlKind::Static;
  DWORD style = 0;
  const ControlTemplate* controlTemplate = nullptr;
  const QvIcon* drawnIcon = nullptr;  // what DrawIcon drew last
};

class CWnd : public CCmdTarget {
 public:
  CWnd();
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  void SetWindowText(const char* text);
  const std::string& WindowText() const { return m_state.text; }

  BOOL EnableWindow(BOOL enable);  // returns TRUE when it was disabled before
  BOOL IsWindowEnabled() const { return m_state.enabled; }
  // SW_HIDE, SW_SHOW, SW_SHOWNORMAL, SW_RESTORE, SW_MINIMIZE,
  // SW_SHOWMINIMIZED; returns TRUE when it was visible before.
  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const { return m_state.visible; }
  BOOL IsIconic() const { return m_state.iconic; }

  // Gives this window the keyboard focus; returns the window that had it.
  CWnd* SetFocus();
  static CWnd* GetFocus();
  int GetDlgCtrlID() const { return m_state.id; }
  CWnd* GetParent() const { return m_parent; }
  CWnd* GetDlgItem(int id) const;  // a child control by id, or null
  void SetDlgItemText(int id, const char* text);

  // Rectangles in pixels: a top-level window's in screen coordinates, a
  // control's in its dialog's client coordinates. The hosts keep them up to
  // date when the user moves a window.
  void GetWindowRect(RECT* rect) const;
  void GetClientRect(RECT* rect) const;  // left and top 0; the desktop: the screen
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  // insertAfter: &wndTopMost or &wndNoTopMost (or null with SWP_NOZORDER).
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  BOOL IsTopMost() const { return m_state.topMost; }
  static const CWnd wndTopMost;
  static const CWnd wndNoTopMost;
  static CWnd* GetDesktopWindow();

  // Takes the `remove` bits out of the window's style and puts the `add`
  // bits in; for a top-level window, the frame follows (WS_THICKFRAME: a
  // sizing border, WS_MAXIMIZEBOX, WS_MINIMIZEBOX). TRUE when it changed.
  BOOL ModifyStyle(DWORD remove, DWORD add);
  void DragAcceptFiles(BOOL accept = TRUE);
  BOOL AcceptsFiles() const { return m_state.acceptFiles; }

  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  int MessageBox(const char* text, const char* caption, UINT flags);  // owned by this window
  UINT SetTimer(UINT id, UINT periodMs, void* procedure);             // procedure must be null
  BOOL KillTimer(UINT id);
  BOOL DestroyWindow();

  // Routes a message through the class's message map (WM_COMMAND through
  // OnCommand); unhandled messages get DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // WM_COMMAND: id in LOWORD(wParam), notification code in HIWORD(wParam).
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // The default handling: WM_CLOSE destroys the window, WM_DROPFILES
  // releases the drop; others nothing.
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The default handling of the message being dispatched now.
  LRESULT Default();

  // Handlers a class may bind in its message map; each does the default
  // handling.
  void OnDropFiles(HDROP drop);  // releases the drop
  void OnTimer(UINT id);
  void OnPaint();
  void OnClose();
  void OnWindowPosChanged();

  // ---- for the hosts and the framework ----
  ControlKind Kind() const { return m_state.kind; }
  DWORD Style() const { return m_state.style; }
  // Null when not from a template.
  const ControlTemplate* TemplateControl() const { return m_state.controlTemplate; }
  const std::vector<CWnd*>& Children() const { return m_children; }
  int CheckState() const { return m_state.check; }
  const QvIcon* DrawnIcon() const { return m_state.drawnIcon; }
  void SetDrawnIcon(const QvIcon* icon) { m_state.drawnIcon = icon; }
  // State the user changed through the host: not reported back to it.
  void SetIconic(BOOL iconic) { m_state.iconic = iconic; }
  void SetRects(const RECT& window, const RECT& client) {
    m_state.rect = window;
    m_state.clientRect = client;
  }
  // No input while disabled, hidden, or while a box or modal dialog that
  // this window owns is open (CModalScope).
  BOOL IsInputEnabled() const { return m_state.enabled && m_state.visible && m_modalLock == 0; }
  void* m_pPeer = nullptr;  // the host's native widget, if any

 protected:
  friend class CDialog;
  friend class CModalScope;
  void Changed(UINT what);  // tells the host that the state changed
  // Takes over the state, place and native widget of `other`, which is left
  // detached (a template control that a member binds).
  void TakeOver(CWnd& other);

  WndState m_state;
  CWnd* m_parent = nullptr;
  std::vector<CWnd*> m_children;
  int m_modalLock = 0;
  BOOL m_isDesktop = FALSE;
};

// The protocol of every box and modal dialog, for the hosts: while the
// scope lives, `owner` (may be null) takes no input, and the host's
// inside-the-pump flag, when it has one, is cleared, since the box's own
// loop is no pump and the dialog keys work there. Both are set back when
// the scope ends.
class CModalScope {
 public:
  explicit CModalScope(CWnd* owner, bool* insidePump = nullptr);
  ~CModalScope();
  CModalScope(const CModalScope&) = delete;
  CModalScope& operator=(const CModalScope&) = delete;

 private:
  CWnd* m_owner;
  bool* m_insidePump;
  bool m_wasInsidePump = false;
};

class CStatic : public CWnd {};

class CButton : public CWnd {
 public:
  CButton() { m_state.kind = ControlKind::PushButton; }
  void SetCheck(int check);  // BST_UNCHECKED or BST_CHECKED
  int GetCheck() const { return m_state.check; }
};

// Keeps its entries sorted, case-insensitively as the list box control does,
// when its style has LBS_SORT (template list boxes here all do).
class CListBox : public CWnd {
 public:
  CListBox() {
    m_state.kind = ControlKind::ListBox;
    m_state.style = LBS_NOTIFY | LBS_SORT;
  }
  void ResetContent();
  int AddString(const char* text);  // returns the index it was placed at
  int GetCount() const { return static_cast<int>(m_state.entries.size()); }
  int GetCurSel() const { return m_state.selection; }  // LB_ERR (-1) for none
  // Selects an entry without notifying; -1 clears the selection. Returns
  // the index, or LB_ERR for -1 and for an index out of range (which
  // changes nothing).
  int SetCurSel(int index);
  // Copies entry `index` into a buffer of at least 256 bytes (at most 255
  // characters and a NUL); returns the length copied or LB_ERR.
  int GetText(int index, char* buffer) const;
  const std::vector<std::string>& Entries() const { return m_state.entries; }
};

// The order the list box control sorts in: case-insensitive (ASCII), byte
// by byte; negative, 0, positive.
int CompareListEntries(const std::string& a, const std::string& b);

class CDataExchange {
 public:
  explicit CDataExchange(CDialog& dialog) : m_dialog(dialog) {}
  CDialog& m_dialog;
};
// Binds `control` to the template's control with that id: the member takes
// over that control's state and native widget.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
 public:
  CDialog(UINT templateId, CWnd* parent = nullptr);
  // A dialog from a template that is not among the resources (tests).
  CDialog(const DialogTemplate& dialogTemplate, CWnd* parent = nullptr);
  ~CDialog() override;

  // Shows the dialog modally, owned by its parent or else by the main
  // window; returns EndDialog's result (IDOK, IDCANCEL, ...).
  virtual int DoModal();
  // Creates the modeless dialog from the template; FALSE when it fails.
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  // Ends a modal dialog with `result`; hides a modeless one.
  void EndDialog(int result);

  virtual BOOL OnInitDialog();  // runs DoDataExchange; TRUE: focus to the first control
  virtual void DoDataExchange(CDataExchange* dx);
  virtual void OnOK();      // EndDialog(IDOK)
  virtual void OnCancel();  // EndDialog(IDCANCEL)
  // The dialog's map, then (for a click or command below 0xF000) the
  // application object's.
  BOOL OnCmdMsg(UINT id, UINT code) override;
  // WM_CLOSE gives the cancel command (IDCANCEL).
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  UINT TemplateId() const { return m_templateId; }
  const DialogTemplate* Template() const;
  CWnd* Owner() const { return m_owner; }
  BOOL IsModal() const { return m_modal; }
  BOOL HasEnded() const { return m_ended; }
  int Result() const { return m_result; }

  // For the hosts, when they build the dialog: CreateControlsFromTemplate
  // makes a window object for every control of the template (with the
  // template's text, style, enabled and visible state); InitDialog then runs
  // OnInitDialog, which binds the members, and returns the control that
  // takes the focus (null when OnInitDialog set it itself). InitFromTemplate
  // does both.
  BOOL CreateControlsFromTemplate();
  CWnd* InitDialog();
  BOOL InitFromTemplate();
  void BindControl(int id, CWnd& control);

  // What a user's action does, the same under every host. Each refuses
  // (FALSE, nothing happens) when the dialog takes no input (disabled, or a
  // box it owns is open) or the control is missing, disabled or hidden.
  // ClickControl: a button; an automatic check box toggles its check first;
  // then BN_CLICKED goes to the dialog.
  BOOL ClickControl(int id);
  // A selection in a list box, then LBN_SELCHANGE (when the list notifies),
  // also when the entry was selected already.
  BOOL SelectListEntry(int id, const char* text);  // FALSE as well when not listed
  BOOL SelectListIndex(int id, int index);
  // Enter: the focused push button if focusId names one, else the default
  // push button (refused when it is disabled or there is none).
  BOOL PressEnter(int focusId = 0);
  // Escape: the cancel command (IDCANCEL).
  BOOL PressEscape();
  // The close box: WM_CLOSE.
  BOOL PressClose();

 protected:
  UINT m_templateId;
  const DialogTemplate* m_pTemplate = nullptr;  // when not from the resources
  CWnd* m_owner;
  BOOL m_modal = FALSE;
  BOOL m_ended = FALSE;
  int m_result = 0;
  std::vector<std::unique_ptr<CWnd>> m_ownedControls;  // template controls no member took
  DECLARE_MESSAGE_MAP()
};

// ---- the application object ---------------------------------------------

class CWinApp : public CCmdTarget {
 public:
  // The one application object; appName null: the program file's name
  // without folder and extension, set by AfxPrepareApp.
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;

  // The start-up step: nonzero runs the message loop, 0 ends the program.
  virtual BOOL InitInstance();
  // The message loop until the quit request; returns ExitInstance's result
  // (the quit request's exit code).
  virtual int Run();
  virtual int ExitInstance();

  // Background and text colour of the application's dialogs and boxes.
  void SetDialogBkColor(COLORREF background = RGB(192, 192, 192), COLORREF text = RGB(0, 0, 0));

  CWnd* m_pMainWnd = nullptr;
  const char* m_pszAppName = nullptr;
  // Non-null when another instance of the program is running (set by
  // AfxPrepareApp before InitInstance).
  void* m_hPrevInstance = nullptr;

 protected:
  std::string m_appName;
  int m_exitCode = 0;
  friend void AfxPrepareApp(CWinApp& app, const char* programPath, void* prevInstance);
};

CWinApp* AfxGetApp();
// The application's main window, or else the modeless top-level dialog
// created last; null when there is none.
CWnd* AfxGetMainWnd();
// A box with the application's name as caption and no owner.
int AfxMessageBox(const char* text, UINT flags = MB_OK);

// What every host's start does before the start-up step: names the
// application after `programPath` (without folder and extension) unless it
// has a name, and records whether another instance runs.
void AfxPrepareApp(CWinApp& app, const char* programPath, void* prevInstance);

// Starts the program under the Qt host (platform/qt/QtHost.cpp): creates the
// QApplication unless one exists, installs the Qt host, finds out whether
// another instance runs, prepares the application (AfxPrepareApp), calls
// InitInstance and, when it returns nonzero, Run. Returns the exit code.
int AfxWinMain(int argc, char** argv, CWinApp& app);

// ---- the window system's free functions ----------------------------------

int MessageBox(CWnd* owner, const char* text, const char* caption, UINT flags);
BOOL MessageBeep(UINT type);
void PostQuitMessage(int exitCode);
// The progress of `wnd`'s work shown on the task bar (ITaskbarList3's
// progress value): 0 to 1000, or -1 for none.
void SetTaskProgress(CWnd* wnd, int permille);
BOOL PostMessage(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);
// Posts the DOS paths of files named on the command line to `wnd` as one
// drop (WM_DROPFILES, platform/window/Drop.h); nothing when there are none.
void PostArgumentsDrop(CWnd& wnd, const std::vector<std::string>& dosPaths);
CWnd* SetFocus(CWnd* wnd);
UINT SetTimer(CWnd* wnd, UINT id, UINT periodMs, void* procedure);
BOOL KillTimer(CWnd* wnd, UINT id);
