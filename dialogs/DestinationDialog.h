// The destination drive and folder dialog (template 109): where a split
// writes its disks (mode Write, removable drives) or where a restore rebuilds
// its files (mode Restore, fixed and remote drives and a folder on them).
#pragma once

#include "platform/window/Wnd.h"
#include "resources/resource.h"

constexpr std::size_t kDestPatternBytes = 256;  // 255 characters and the NUL

enum DestinationMode : WORD { Restore = 0, Write = 1 };

// The chosen place as a search pattern: "X:\*.*" for a drive's root,
// "X:\FOLDER\SUB\*.*" for a folder. A single blank while a showing has no
// pick yet. After IDOK it starts with the drive letter and a colon and ends
// with "\*.*", held once.
extern char g_szDestPattern[kDestPatternBytes];
// 1: the restore asks again at every further source file. Only the
// dialog's checkbox changes it, at once, whatever the dialog's result.
extern WORD g_bPromptEachFile;
// The source path of the chunk being restored, shown in mode Restore before
// a pick; filled by the restore engine before each showing.
extern char g_szOriginalPath[kDestPatternBytes];

class CDestinationDialog : public CDialog {
 public:
  // Shows nothing; DoModal shows it, as often as wanted, each time afresh.
  CDestinationDialog(CWnd* owner, DestinationMode mode);
  ~CDestinationDialog() override;

  // A selection change in the drive list: back to the picked drive's root.
  void OnSelChangeDriveList();
  // A selection change in the folder list: one folder down, or up for "..".
  // A step that would make the pattern longer than 255 characters, or ".."
  // at a drive's root, beeps and keeps the pattern.
  void OnSelChangeFolderList();
  // Flips g_bPromptEachFile and sets the checkbox to match.
  void OnClickedPromptEachFile();
  // Fills the folder list with the plain folders (attribute byte exactly
  // 0x10) that the search of g_szDestPattern finds, ".." among them, "."
  // never. Does not empty the list first.
  void ListFolders();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  DestinationMode m_mode;
  CStatic m_heading;      // 1010
  CButton m_okButton;     // 1
  CButton m_promptCheck;  // 1009
  CStatic m_location;     // 1008
  CListBox m_driveList;   // 1005
  CListBox m_folderList;  // 1006
  DECLARE_MESSAGE_MAP()
};
