// The three dialogs ended every way a user ends them, each with a request of its own on the
// wire: the close box, cancel, and the program's exit with the dialog still open; two of them
// open at once, ended in either order. ./test.sh --sanitize runs it under ASan and UBSan.
#include "DialogFixture.h"

#include "accounts/dialogs/AccountCfgDlg.h"
#include "accounts/dialogs/AccountRegDlg.h"
#include "accounts/dialogs/UserMgrDlg.h"
#include "accounts/link/UMDefs.h"

#include <QCoreApplication>
#include <QPointer>

#include <functional>
#include <memory>

using namespace qvaccounts;

namespace {

struct TDialogKind {
    const char* name;
    std::function<std::unique_ptr<CUMDialog>(int port)> make;
    std::uint16_t command; // what the dialog asks for once it is ready
    std::uint32_t sub;
    std::function<void(CUMDialog&)> ask;
};

const TDialogKind kKinds[] = {
    {"registration", [](int port) { return std::make_unique<CAccountRegDlg>("127.0.0.1", port); },
     UM_CMD_ACCOUNT, UM_OP_CHECK_NAME,
     [](CUMDialog& d) {
         d.SetControlText(CAccountRegDlg::kIdName, "abc");
         static_cast<CAccountRegDlg&>(d).OnCheckName();
     }},
    {"settings", [](int port) { return std::make_unique<CAccountCfgDlg>("127.0.0.1", port, "op1", "pw"); },
     UM_CMD_ACCOUNT, UM_OP_GET_INFO, [](CUMDialog& d) { d.OnTimer(CUMDialog::kTimer0); }},
    {"users", [](int port) { return std::make_unique<CUserMgrDlg>("127.0.0.1", port, "admin", "pw"); },
     UM_CMD_USER_ADMIN, UM_ADMIN_LIST_USERS, [](CUMDialog& d) { d.OnTimer(CUMDialog::kTimer0); }},
};

enum class EEnd { CloseBox, Cancel, Exit };

class DialogTeardownTest : public AccountDialogTest {
protected:
    // Shown, linked and asking; returns once the server has the request.
    std::unique_ptr<CUMDialog> OpenAsking(const TDialogKind& kind)
    {
        const std::size_t before = server.CountRequests(kind.command, kind.sub);
        auto dlg = kind.make(server.Port());
        dlg->show();
        MakeReady(*dlg); // its own timer may ask first; either request will do
        kind.ask(*dlg);
        EXPECT_TRUE(WaitRequests(kind.command, kind.sub, before + 1)) << kind.name;
        return dlg;
    }
    static void End(std::unique_ptr<CUMDialog>& dlg, EEnd how)
    {
        if (how == EEnd::CloseBox)
            dlg->close();
        else if (how == EEnd::Cancel)
            dlg->reject();
        dlg.reset(); // the caller's scope ends; at exit with the dialog still open
        QCoreApplication::processEvents();
    }
};

TEST_F(DialogTeardownTest, EachDialogEndedEveryWayWithAnAnswerOnItsWay)
{
    for (const TDialogKind& kind : kKinds)
        for (EEnd how : {EEnd::CloseBox, EEnd::Cancel, EEnd::Exit}) {
            auto dlg = OpenAsking(kind);
            End(dlg, how);
        }
    // The link of a dialog that is gone takes nothing more: a new one still gets its answers.
    auto dlg = OpenAsking(kKinds[1]);
    EXPECT_TRUE(qvtest::WaitFor([&] { return static_cast<CAccountCfgDlg&>(*dlg).InfoArrived(); }));
}

TEST_F(DialogTeardownTest, TwoOpenAtOnceEndedInEitherOrder)
{
    for (const bool firstFirst : {true, false})
        for (std::size_t a = 0; a < std::size(kKinds); ++a) {
            const std::size_t b = (a + 1) % std::size(kKinds);
            auto first = OpenAsking(kKinds[a]);
            auto second = OpenAsking(kKinds[b]);
            End(firstFirst ? first : second, EEnd::CloseBox);
            End(firstFirst ? second : first, EEnd::Exit);
        }
}

} // namespace
