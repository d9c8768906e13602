// The logon dialog over the real link window and dispatcher against the fake platform.
#include "common/text/qt/QtText.h"
#include "console/model/UserPrefs.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/ConsoleIni.h"
#include "console/platform/RMDispatcherSeams.h"
#include "console/platform/RMDispatcherWnd.h"
#include "console/shell/RMClientLogonLink.h"
#include "console/shell/RMLogonDlg.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/TestSupport.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace qvconsole;

namespace {

// The shell's seams, reduced to the logon dialog.
class CLogonSeams : public IRMDispatcherSeams {
public:
    // A dialog counts as open only while it waits for an answer. After a refusal this is false,
    // although the dialog is still on the screen.
    bool IsLogonDialogOpen() const override { return link && link->HasWaiter(); }
    void OnLogonResult(int error, const std::string& text) override
    {
        // A result that arrives while no link is set is dropped.
        if (link)
            link->DeliverLogonResult(error, text);
    }
    // Not owned. The test sets it once the link exists and clears it before the link is destroyed.
    CRMClientLogonLink* link = nullptr;
};

TEST(RMLogonEndToEnd, RefusedThenAcceptedAgainstTheFakePlatform)
{
    qvtest::TempDir dir;
    CVQAppState state;
    state.SetAppDir(dir.path());
    state.m_pXDb = std::make_unique<CXDb>();
    state.m_pUserPrefs = std::make_unique<TUserPrefs>();
    InstallApp(&state);

    qvpeers::CFakePlatform fake;
    fake.AddAccount("测试组", "operator", "right-pw");
    fake.SetRefusalReason("密码错误");
    ASSERT_TRUE(fake.Start());

    // Declared outside the block so that it outlives the window, which is given a pointer to it.
    CLogonSeams seams;
    {
        CRMDispatcherWnd wnd;
        wnd.SetSeams(&seams);
        wnd.Init();
        CRMClientLogonLink link(wnd);
        seams.link = &link;
        const auto iniFile = dir.path() / CConsoleIni::kFileName;
        CRMLogonDlg dlg(link, iniFile);
        dlg.show();
        dlg.SetControlText(CRMLogonDlg::kIdServer, "127.0.0.1");
        // The fake's port is known only once it has started, so it is asked for here.
        dlg.SetControlText(CRMLogonDlg::kIdPort, std::to_string(fake.Port()));
        dlg.SetControlText(CRMLogonDlg::kIdEnt, "测试组");
        dlg.SetControlText(CRMLogonDlg::kIdUser, "operator");
        dlg.SetControlText(CRMLogonDlg::kIdPassword, "wrong-pw");
        auto* logon = qobject_cast<QPushButton*>(dlg.Control(CRMLogonDlg::kIdLogon));
        logon->click();

        const std::string refused = "登录失败! 原因:密码错误[1]";
        // The answer crosses a real connection, so the test has to poll for it, unlike with a
        // scripted link.
        ASSERT_TRUE(qvtest::WaitFor(
            [&] { return dlg.ControlText(CRMLogonDlg::kIdStatus) == refused; }));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(logon->isEnabled());
        // The refusal has used up the waiter; the next click must register the dialog again.
        EXPECT_FALSE(link.HasWaiter());
        EXPECT_FALSE(wnd.HasTimer(CRMClientWnd::kPaceTimer)); // no retry while the dialog waits

        dlg.SetControlText(CRMLogonDlg::kIdPassword, "right-pw");
        // The second attempt goes through the same dialog, link and window, so the refusal must
        // leave all three fit for use.
        logon->click();
        ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.result() == QDialog::Accepted; }));
        EXPECT_EQ(wnd.m_bLoggedOn, 1);

        std::ifstream in(iniFile, std::ios::binary);
        const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(ini.find("User=operator\r\n"), std::string::npos);
        // The port typed into kIdPort is stored as IpPort2.
        EXPECT_NE(ini.find("IpPort2=" + std::to_string(fake.Port()) + "\r\n"), std::string::npos);
        EXPECT_EQ(ini.find("right-pw"), std::string::npos);
        // Locals die in reverse order: the dialog, then the link, then the window. Clearing the
        // pointer first keeps the window from reaching a dead link through the seams while it
        // closes.
        seams.link = nullptr;
    }
    // Stopped after the block, so the window has already gone when the platform ends.
    fake.Stop();
    InstallApp(nullptr);
}

} // namespace
