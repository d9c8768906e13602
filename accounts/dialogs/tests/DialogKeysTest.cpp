// Return, keypad Enter and Escape in the account dialogs, pressed as keys: Return presses the
// registration's "提交注册" and the others' 确定 (the user list has no button: none), Escape
// cancels.
#include "accounts/dialogs/AccountCfgDlg.h"
#include "accounts/dialogs/AccountRegDlg.h"
#include "accounts/dialogs/UserDlg.h"
#include "accounts/dialogs/UserMgrDlg.h"
#include "common/text/qt/QtText.h"
#include "tests/support/DialogKeys.h"
#include "DialogFixture.h"

using namespace qvaccounts;

TEST_F(AccountDialogTest, ReturnPressesTheDefaultButtonEscapeCancels)
{
    CUser user;
    user.m_strName = "u1";
    const QString ok = qvtext::GbkToQString("确定");
    const std::vector<qvtest::TDialogKeysCase> cases = {
        {"registration", [&] { return std::make_unique<CAccountRegDlg>("127.0.0.1", server.Port()); },
         qvtext::GbkToQString("提交注册")},
        {"settings", [&] { return std::make_unique<CAccountCfgDlg>("127.0.0.1", server.Port(), "a1", "pw"); }, ok},
        {"user", [&] { return std::make_unique<CUserDlg>(&user); }, ok},
        {"user administration",
         [&] { return std::make_unique<CUserMgrDlg>("127.0.0.1", server.Port(), "admin", "pw"); }, QString()},
    };
    for (const auto& c : cases)
        qvtest::ExpectDialogKeys(c);
}
