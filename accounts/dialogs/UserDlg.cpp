/*
 * Edits the description and two rights of one user record in memory, without contacting the
 * server. The constructor copies the record into the controls and accept writes them back, so
 * cancelling leaves the record as it was. The caller owns the record and must keep it alive while
 * the dialog is open.
 */
#include "accounts/dialogs/UserDlg.h"

#include "common/text/qt/QtText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvaccounts {

using qvtext::GbkToQString;

// user must not be null, as it is read right away. The name is shown read-only and is not written
// back.
CUserDlg::CUserDlg(CUser* user, QWidget* parent) : QDialog(parent), m_pUser(user)
{
    setWindowTitle(GbkToQString("用户配置"));
    auto* grid = new QGridLayout(this);
    m_pName = new QLineEdit(GbkToQString(user->m_strName), this);
    m_pName->setReadOnly(true);
    m_pName->setObjectName(QString::number(kIdName));
    m_pDesc = new QLineEdit(GbkToQString(user->m_strDesc), this);
    m_pDesc->setObjectName(QString::number(kIdDesc));
    grid->addWidget(new QLabel(GbkToQString("帐号:"), this), 0, 0);
    grid->addWidget(m_pName, 0, 1);
    grid->addWidget(new QLabel(GbkToQString("描述:"), this), 1, 0);
    grid->addWidget(m_pDesc, 1, 1);

    auto* rights = new QGroupBox(GbkToQString("权限集合"), this);
    auto* box = new QVBoxLayout(rights);
    m_pAdmin = new QCheckBox(GbkToQString("系统管理员"), rights);
    m_pAdmin->setObjectName(QString::number(kIdSystemAdmin));
    // Each box shows one bit of the rights mask; other bits have no control here.
    m_pAdmin->setChecked((user->m_nRights & kRightSystemAdmin) != 0);
    m_pSelfAuth = new QCheckBox(GbkToQString("设备自主授权"), rights);
    m_pSelfAuth->setObjectName(QString::number(kIdSelfAuth));
    m_pSelfAuth->setChecked((user->m_nRights & kRightDeviceSelfAuth) != 0);
    box->addWidget(m_pAdmin);
    box->addWidget(m_pSelfAuth);
    grid->addWidget(rights, 2, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(GbkToQString("确定"), this);
    ok->setObjectName(QString::number(kIdOk));
    ok->setDefault(true);
    auto* cancel = new QPushButton(GbkToQString("取消"), this);
    cancel->setObjectName(QString::number(kIdCancel));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    // accept is virtual, so this reaches the override below and the record is updated before the
    // dialog closes.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CUserDlg::accept()
{
    m_pUser->m_strDesc = qvtext::QStringToGbk(m_pDesc->text());
    // Clears the two bits shown here and keeps the rest, so rights this dialog does not know
    // survive an edit. A user with the administrator bit and some other bit, whose administrator
    // box is unticked, ends up with just the other bit.
    std::int32_t rights = m_pUser->m_nRights & ~(kRightSystemAdmin | kRightDeviceSelfAuth);
    if (m_pAdmin->isChecked())
        rights |= kRightSystemAdmin;
    if (m_pSelfAuth->isChecked())
        rights |= kRightDeviceSelfAuth;
    m_pUser->m_nRights = rights;
    // Comes last, so the record is already updated when the caller sees the dialog end with OK.
    QDialog::accept();
}

} // namespace qvaccounts
