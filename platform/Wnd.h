// The window framework: windows, dialogs built from templates and their
// controls, in the shape of the framework the system's code was written for.
//
// Every window object holds its own state (text, enabled, visible, check,
// list entries and selection); the UI host mirrors that state onto native
// widgets where there are any, and turns the user's clicks and selections
// into the same notifications that the scripted host sends in tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/Win.h"

struct DialogTemplate;
struct ControlTemplate;
class CWnd;
class CDialog;

// ---- message maps --------------------------------------------------------
// A class binds messages and commands to its handlers with
//   DECLARE_MESSAGE_MAP() in the class, and
//   BEGIN_MESSAGE_MAP(CClass, CBase) ... END_MESSAGE_MAP() in its source.
// Lookup walks from the most derived class's map to its bases.
enum class AfxSig { vv, vw, vd, vm };  // void(), void(UINT), void(HDROP), void(CMenu*)

struct HDROP__;
using HDROP = HDROP__*;
class CMenu;

using AFX_PMSG = void (CWnd::*)();

struct AFX_MSGMAP_ENTRY {
  UINT message;  // 0 ends the map
  UINT code;     // notification code, for WM_COMMAND
  UINT id;       // control or command id, for WM_COMMAND
  AfxSig sig;
  AFX_PMSG pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                            \
 protected:                                              \
  static const AFX_MSGMAP* GetThisMessageMap();          \
  const AFX_MSGMAP* GetMessageMap() const override;      \
                                                         \
 private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    using ThisClass = theClass;                                                     \
    using TheBaseClass = baseClass;                                                 \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                           \
  { 0, 0, 0, AfxSig::vv, nullptr }                                                  \
  }                                                                                 \
  ;                                                                                 \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                               \
  }

#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, BN_CLICKED, (id), AfxSig::vv, static_cast<AFX_PMSG>(&ThisClass::memberFxn)},
#define ON_BN_CLICKED(id, memberFxn) ON_COMMAND(id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) \
  {WM_COMMAND, LBN_SELCHANGE, (id), AfxSig::vv, static_cast<AFX_PMSG>(&ThisClass::memberFxn)},
#define ON_WM_DROPFILES() \
  {WM_DROPFILES, 0, 0, AfxSig::vd, reinterpret_cast<AFX_PMSG>(static_cast<void (CWnd::*)(HDROP)>(&ThisClass::OnDropFiles))},
#define ON_WM_TIMER() \
  {WM_TIMER, 0, 0, AfxSig::vw, reinterpret_cast<AFX_PMSG>(static_cast<void (CWnd::*)(UINT)>(&ThisClass::OnTimer))},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, AfxSig::vv, static_cast<AFX_PMSG>(&ThisClass::OnPaint)},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, AfxSig::vv, static_cast<AFX_PMSG>(&ThisClass::OnClose)},
#define ON_WM_WINDOWPOSCHANGED() \
  {WM_WINDOWPOSCHANGED, 0, 0, AfxSig::vv, static_cast<AFX_PMSG>(&ThisClass::OnWindowPosChanged)},
#define ON_WM_INITMENU() \
  {WM_INITMENU, 0, 0, AfxSig::vm, reinterpret_cast<AFX_PMSG>(static_cast<void (CWnd::*)(CMenu*)>(&ThisClass::OnInitMenu))},

// ---- windows ---------------------------------------------------------------

class CWnd {
 public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  void SetWindowText(const char* text);
  int GetWindowText(char* buffer, int size) const;  // returns the length copied
  const std::string& WindowText() const { return m_text; }

  BOOL EnableWindow(BOOL enable);  // returns TRUE when it was disabled before
  BOOL IsWindowEnabled() const { return m_enabled; }
  BOOL ShowWindow(int command);    // returns TRUE when it was visible before
  BOOL IsWindowVisible() const { return m_visible; }
  BOOL IsIconic() const { return m_iconic; }

  CWnd* SetFocus();  // returns the window that had the focus
  int GetDlgCtrlID() const { return m_id; }
  CWnd* GetParent() const { return m_parent; }
  CWnd* GetDlgItem(int id) const;  // a child control by id, or null
  void SetDlgItemText(int id, const char* text);

  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  int MessageBox(const char* text, const char* caption, UINT flags);
  UINT SetTimer(UINT id, UINT periodMs, void* procedure);
  BOOL KillTimer(UINT id);
  BOOL DestroyWindow();

  // Routes a message through the class's message map; unhandled messages get
  // DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  // Handlers a class may bind in its message map.
  void OnDropFiles(HDROP) {}
  void OnTimer(UINT) {}
  void OnPaint() {}
  void OnClose() {}
  void OnWindowPosChanged() {}
  void OnInitMenu(CMenu*) {}

  // For the host and the framework.
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  void AttachChild(CWnd& child, int id);
  const std::vector<CWnd*>& Children() const { return m_children; }
  void SetIconic(BOOL iconic) { m_iconic = iconic; }
  void* m_pPeer = nullptr;  // the host's native widget, if any

 protected:
  void Changed();  // tells the host that the state changed

  std::string m_text;
  BOOL m_enabled = TRUE;
  BOOL m_visible = TRUE;
  BOOL m_iconic = FALSE;
  int m_id = 0;
  CWnd* m_parent = nullptr;
  std::vector<CWnd*> m_children;
};

class CStatic : public CWnd {};

class CButton : public CWnd {
 public:
  void SetCheck(int check);
  int GetCheck() const { return m_check; }

 protected:
  int m_check = BST_UNCHECKED;
};

// Keeps its entries sorted (case-insensitive, as the list box control does).
class CListBox : public CWnd {
 public:
  void ResetContent();
  int AddString(const char* text);  // returns the index it was placed at
  int GetCount() const { return static_cast<int>(m_entries.size()); }
  int GetCurSel() const { return m_selection; }  // LB_ERR (-1) for none
  int SetCurSel(int index);
  int GetText(int index, char* buffer) const;  // buffer of 256 bytes; returns the length or LB_ERR
  const std::vector<std::string>& Entries() const { return m_entries; }

 protected:
  std::vector<std::string> m_entries;
  int m_selection = LB_ERR;
};

class CDataExchange {
 public:
  explicit CDataExchange(CDialog& dialog) : m_dialog(dialog) {}
  CDialog& m_dialog;
};
// Binds `control` to the template's control with that id.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
 public:
  CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  virtual int DoModal();                      // IDOK, IDCANCEL or EndDialog's result
  BOOL Create(UINT templateId, CWnd* parent = nullptr);  // modeless
  void EndDialog(int result);

  virtual BOOL OnInitDialog();  // calls DoDataExchange; TRUE: focus to the first control
  virtual void DoDataExchange(CDataExchange* dx);
  virtual void OnOK();          // EndDialog(IDOK)
  virtual void OnCancel();      // EndDialog(IDCANCEL)
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  UINT TemplateId() const { return m_templateId; }
  const DialogTemplate* Template() const;
  CWnd* Owner() const { return m_owner; }

  // Called by the host when it builds the dialog: creates a window object for
  // every control of the template, binds the members, runs OnInitDialog.
  BOOL InitFromTemplate();

  // What a user's action does, the same under every host: a click on a
  // button (an automatic check box toggles its check first) or a selection
  // in a list box, followed by its notification.
  BOOL ClickControl(int id);                     // FALSE when missing or disabled
  BOOL SelectListEntry(int id, const char* text);  // FALSE when missing, disabled or not listed
  BOOL SelectListIndex(int id, int index);

 protected:
  UINT m_templateId;
  CWnd* m_owner;
  std::vector<std::unique_ptr<CWnd>> m_ownedControls;  // template controls no member took
};

// Standard dialog message handling is the host's; these are the window
// system's free functions by their names.
int MessageBox(CWnd* owner, const char* text, const char* caption, UINT flags);
BOOL MessageBeep(UINT type);
void PostQuitMessage(int exitCode);
