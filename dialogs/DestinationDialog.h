// The destination drive and folder dialog (template 109).
#pragma once

#include "platform/Wnd.h"

constexpr UINT kDestinationDialogTemplate = 109;
constexpr std::size_t kDestPatternBytes = 256;

enum DestinationMode : WORD { Restore = 0, Write = 1 };

extern char g_szDestPattern[kDestPatternBytes];
extern WORD g_bPromptEachFile;
extern char g_szOriginalPath[kDestPatternBytes];

class CDestinationDialog : public CDialog {
 public:
  CDestinationDialog(CWnd* owner, DestinationMode mode);
  ~CDestinationDialog() override;

  void OnSelChangeDriveList();
  void OnSelChangeFolderList();
  void OnClickedPromptEachFile();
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
