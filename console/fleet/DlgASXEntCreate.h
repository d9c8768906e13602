#pragma once
// CDlgASXEntCreate: creates an app (EID group) with the initial password of its Admin
// account. Opened from the logon dialog (own link to the server typed there) and from the
// group manager (its link lent).
#include "console/fleet/ZZDlg.h"

namespace qvconsole {

// The name rules of an app: refused with a message box when empty or holding another
// character than A-Z, a-z, 0-9, '-', '_'. False when refused.
bool CheckAppName(const std::string& name, QWidget* owner);

class CDlgASXEntCreate : public CZZDlg {
public:
    static constexpr int kTemplateId = 345;
    CDlgASXEntCreate(const std::string& server, int port, CZZModule* lent, QWidget* parent = nullptr);

    void OnCheckName(); // 1086
    void OnFetchCode(); // 1087
    void OnCreate();    // 1013
};

} // namespace qvconsole
