/*
 * Fills the drive list only after the base OnInitDialog has run, and routes a change of its
 * selection to OnDrive.
 */
#include "support/PickDialog.h"

#include "resources/resource.h"

void CPickDialog::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDOK, ok);
  DDX_Control(dx, kDestDriveListId, drives);
}

BOOL CPickDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  drives.AddString(m_first.c_str());
  drives.AddString(m_second.c_str());
  return TRUE;
}

BEGIN_MESSAGE_MAP(CPickDialog, CDialog)
ON_LBN_SELCHANGE(kDestDriveListId, OnDrive)
END_MESSAGE_MAP()
