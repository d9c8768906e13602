#pragma once
// CUserDlg: edits one user's description and two rights bits. It works on a copy that its
// caller owns, and writes back only when it ends with OK; other rights bits are kept.
#include "accounts/link/UserAdminBlock.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace qvaccounts {

class CUserDlg : public QDialog {
public:
    static constexpr int IDD = 4003;
    enum : int {
        kIdName = 4008,
        kIdDesc = 4004,
        kIdSystemAdmin = 4009,
        kIdSelfAuth = 4010,
        kIdOk = 1,
        kIdCancel = 2,
    };

    CUserDlg(CUser* user, QWidget* parent = nullptr);

    void accept() override;

private:
    CUser* m_pUser;
    QLineEdit* m_pName;
    QLineEdit* m_pDesc;
    QCheckBox* m_pAdmin;
    QCheckBox* m_pSelfAuth;
};

} // namespace qvaccounts
