// The destination drive and folder dialog.
#include "dialogs/DestinationDialog.h"

#include <cstdio>
#include <cstring>

#include "platform/disk/Dos.h"

char g_szDestPattern[kDestPatternBytes] = "";
WORD g_bPromptEachFile = 0;
char g_szOriginalPath[kDestPatternBytes] = "";

namespace {

constexpr std::size_t kMaxPatternChars = kDestPatternBytes - 1;
constexpr char kAllFiles[] = "\\*.*";
constexpr std::size_t kAllFilesChars = sizeof kAllFiles - 1;
constexpr int kDriveCount = 26;

// Where the pattern's closing "\*.*" starts (its length when it has none).
// The last one counts: a folder's own name may look like "*.*".
std::size_t FolderPartLength(const char* pattern) {
  std::size_t length = std::strlen(pattern);
  for (std::size_t at = length; at >= kAllFilesChars; --at) {
    if (std::memcmp(pattern + at - kAllFilesChars, kAllFiles, kAllFilesChars) == 0)
      return at - kAllFilesChars;
  }
  return length;
}

// The pattern one folder deeper; 0 when it would not fit in 255 characters.
int EnterFolder(char* pattern, const char* name) {
  std::size_t folderPart = FolderPartLength(pattern);
  if (folderPart + 1 + std::strlen(name) + kAllFilesChars > kMaxPatternChars) return 0;
  std::snprintf(pattern + folderPart, kDestPatternBytes - folderPart, "\\%s%s", name, kAllFiles);
  return 1;
}

// The pattern one folder up; 0 at a drive's root, which has no folder above.
int LeaveFolder(char* pattern) {
  std::size_t folderPart = FolderPartLength(pattern);
  std::size_t lastBackslash = folderPart;
  for (std::size_t i = 0; i < folderPart; ++i) {
    if (pattern[i] == '\\') lastBackslash = i;
  }
  if (lastBackslash == folderPart) return 0;
  std::memcpy(pattern + lastBackslash, kAllFiles, kAllFilesChars + 1);
  return 1;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDestinationDialog, CDialog)
ON_LBN_SELCHANGE(kDestDriveListId, OnSelChangeDriveList)
ON_LBN_SELCHANGE(kDestFolderListId, OnSelChangeFolderList)
ON_BN_CLICKED(kDestPromptCheckId, OnClickedPromptEachFile)
END_MESSAGE_MAP()

CDestinationDialog::CDestinationDialog(CWnd* owner, DestinationMode mode)
    : CDialog(kDestinationDialogTemplate, owner), m_mode(mode) {}

CDestinationDialog::~CDestinationDialog() = default;

void CDestinationDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, kDestHeadingId, m_heading);
  DDX_Control(dx, IDOK, m_okButton);
  DDX_Control(dx, kDestPromptCheckId, m_promptCheck);
  DDX_Control(dx, kDestLocationId, m_location);
  DDX_Control(dx, kDestDriveListId, m_driveList);
  DDX_Control(dx, kDestFolderListId, m_folderList);
}

BOOL CDestinationDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  m_promptCheck.SetCheck(g_bPromptEachFile == 1 ? BST_CHECKED : BST_UNCHECKED);
  std::strcpy(g_szDestPattern, " ");

  if (m_mode == Write) {
    m_location.SetWindowText(g_szDestPattern);
    m_folderList.EnableWindow(FALSE);
    m_promptCheck.ShowWindow(SW_HIDE);
  } else {
    m_heading.SetWindowText("Original Source File Location:");
    m_location.SetWindowText(g_szOriginalPath);
  }

  m_folderList.ResetContent();
  m_driveList.ResetContent();

  // Drive letters are handed out without gaps, so the first drive of type 1
  // ends the table; nothing behind it is asked for.
  UINT type = DRIVE_UNKNOWN;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    if (type == DRIVE_NO_ROOT_DIR) break;
    type = GetDriveType(drive);
    char entry[4];
    std::snprintf(entry, sizeof entry, "%c:", 'A' + drive);
    if ((type == DRIVE_REMOVABLE && m_mode == Write) ||
        ((type == DRIVE_FIXED || type == DRIVE_REMOTE) && m_mode == Restore)) {
      m_driveList.AddString(entry);
    }
  }
  return TRUE;
}

void CDestinationDialog::OnSelChangeDriveList() {
  m_folderList.ResetContent();
  m_heading.SetWindowText("Your File Location Selection:");
  int selection = m_driveList.GetCurSel();
  if (selection == LB_ERR) return;

  char entry[256];
  m_driveList.GetText(selection, entry);
  m_okButton.EnableWindow(TRUE);
  std::snprintf(g_szDestPattern, kDestPatternBytes, "%.250s%s", entry,
                kAllFiles);  // entries are "X:"
  m_location.SetWindowText(g_szDestPattern);
  ListFolders();
}

void CDestinationDialog::OnSelChangeFolderList() {
  int selection = m_folderList.GetCurSel();
  if (selection == LB_ERR) return;

  char name[256];
  m_folderList.GetText(selection, name);
  int moved = std::strcmp(name, "..") != 0 ? EnterFolder(g_szDestPattern, name)
                                           : LeaveFolder(g_szDestPattern);
  // A step that cannot be made keeps the pattern; the list is read again all
  // the same, so that the entry can be picked anew.
  if (!moved) MessageBeep(0xFFFF);

  m_location.SetWindowText(g_szDestPattern);
  m_folderList.ResetContent();
  ListFolders();
}

void CDestinationDialog::OnClickedPromptEachFile() {
  g_bPromptEachFile = g_bPromptEachFile == 0 ? 1 : 0;
  m_promptCheck.SetCheck(g_bPromptEachFile == 1 ? BST_CHECKED : BST_UNCHECKED);
}

void CDestinationDialog::ListFolders() {
  dos::find_t entry;
  if (dos::_dos_findfirst(g_szDestPattern, dos::_A_SUBDIR, &entry) != 0) return;
  do {
    // A folder with any further attribute bit (hidden, read-only, ...) is
    // not offered, and "." would only lead back here.
    if (entry.attrib == dos::_A_SUBDIR && std::strcmp(entry.name, ".") != 0) {
      m_folderList.AddString(entry.name);
    }
  } while (dos::_dos_findnext(&entry) == 0);
  dos::_dos_findclose(&entry);
}

void CDestinationDialog::OnOK() { CDialog::OnOK(); }
