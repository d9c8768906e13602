#pragma once
// CDlgASXUserCreate: registers one account of an app. From the logon dialog (own link to the
// server typed there, group typed by the user) and from the account manager (lent, its group).
#include "console/fleet/ZZDlg.h"

namespace qvconsole {

class CDlgASXUserCreate : public CZZDlg {
public:
    static constexpr int kTemplateId = 1082;
    CDlgASXUserCreate(const std::string& server, int port, const std::string& group, CZZModule* lent,
                      QWidget* parent = nullptr);

    void OnSubmit(); // 1013
};

} // namespace qvconsole
