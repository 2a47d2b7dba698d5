// A small dialog on template 109 for tests of the hosts: its drive list holds
// two entries, and a pick in it enables OK.
#pragma once

#include <string>

#include "platform/window/Wnd.h"
#include "resources/resource.h"

class CPickDialog : public CDialog {
 public:
  CPickDialog(CWnd* owner, std::string first, std::string second)
      : CDialog(kDestinationDialogTemplate, owner),
        m_first(std::move(first)),
        m_second(std::move(second)) {}
  CButton ok;
  CListBox drives;
  void OnDrive() { ok.EnableWindow(TRUE); }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  DECLARE_MESSAGE_MAP()

  std::string m_first;
  std::string m_second;
};
