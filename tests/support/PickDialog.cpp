#include "support/PickDialog.h"

void CPickDialog::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, 1, ok);
  DDX_Control(dx, 1005, drives);
}

BOOL CPickDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  drives.AddString(m_first.c_str());
  drives.AddString(m_second.c_str());
  return TRUE;
}

BEGIN_MESSAGE_MAP(CPickDialog, CDialog)
ON_LBN_SELCHANGE(1005, OnDrive)
END_MESSAGE_MAP()
