// The port-mapping program with its channels, in this process: the customer plug-in step of
// the start-up, the server monitor made at its end and shown by the menu, and the exit.
#include "porthub/channels/ChannelKinds.h"
#include "porthub/channels/customer/DlgLogonKelmaro.h"
#include "porthub/channels/monitor/PServerMonitorWnd.h"
#include "porthub/core/shell/tests/PortHubAppFixture.h"
#include "tests/support/BuiltFile.h"

#include <QComboBox>
#include <QLineEdit>

namespace qvporthub {
namespace {

using qvtest::WaitFor;

// Fixture for the plug-in and monitor tests. The fake plug-in is steered through environment
// variables and its calls are read back from calls.txt in the test's own folder. A test has to put
// the plug-in and its replies in place before Start(), since the start-up uses them.
class ProgramHooks : public PortHubAppTest {
protected:
    void SetUp() override
    {
        // The channel kinds are registered ahead of the base set-up, as main() registers them
        // before it makes the application.
        RegisterChannelKinds();
        PortHubAppTest::SetUp();
        ::setenv("FAKE_PLUGIN_LOG", (m_dir.path() / "calls.txt").c_str(), 1);
    }
    void TearDown() override
    {
        PortHubAppTest::TearDown();
        // The environment belongs to the whole process, so a list or token left set would reach
        // the next test.
        for (const char* name : {"FAKE_PLUGIN_LOG", "FAKE_PLUGIN_LIST", "FAKE_PLUGIN_TOKEN"})
            ::unsetenv(name);
    }
    void InstallPlugin(const char* fake)
    {
        // copy_file throws when the target exists, so a test can install one plug-in only.
        fs::copy_file(fs::path(QV_FAKE_PLUGIN_DIR) / (std::string("fake_plugin_") + fake + ".so"),
                      m_dir.path() / "QVPHExKelmaro.so");
    }
};

TEST_F(ProgramHooks, APluginWithoutGetToken2StopsTheStart)
{
    InstallPlugin("notoken");
    qvsys::CScriptedMessageBoxes boxes;
    Start({});
    EXPECT_EQ(boxes.LastText(), "Kelmaro.Api Load Failed! Err:-3");
    EXPECT_TRUE(m_app->IsShutDown());
    // No logon was counted: the failed load ended the start-up before that step.
    EXPECT_EQ(m_logons, 0);
}

TEST_F(ProgramHooks, CustomerLogonReportsAtLogonAndAtExit)
{
    InstallPlugin("full");
    m_fake.SetPassword(std::nullopt);
    ::setenv("FAKE_PLUGIN_LIST", R"({"__sys__":{"status":1},"SNList":[{"SN":"CUST-1","name":"n","desc":"d"}]})", 1);
    // The reply names the fake platform's port, known only at run time, so its text is put
    // together here.
    const std::string token = R"({"__sys__":{"status":1},"token":"TK","ServerList":["127.0.0.1:)" +
                              std::to_string(m_fake.Port()) + R"("]})";
    ::setenv("FAKE_PLUGIN_TOKEN", token.c_str(), 1);
    int kelmaro = 0;
    CScopedModalRunner runner([&](QDialog& dialog) {
        auto* dlg = dynamic_cast<CDlgLogonKelmaro*>(&dialog);
        // Dialogs other than the customer's go to the fixture's usual answers and are not counted.
        if (!dlg)
            return Answer(dialog);
        ++kelmaro;
        static_cast<QLineEdit*>(dlg->Control(CDlgLogonKelmaro::kIdCode))->setText(QStringLiteral("246810"));
        dlg->OnLogon();
        dlg->OnStart();
        return dlg->exec();
    });
    Start({});
    EXPECT_EQ(kelmaro, 1);
    // The chosen remote-programming channel is made without its dialog; closing the
    // unattended frame ends the program.
    ASSERT_EQ(m_app->m_pModuleMgr->Count(), 1u);
    Frame().close();
    ASSERT_TRUE(WaitFor([&] { return m_app->IsShutDown(); }));
    const std::string calls = ReadFile(m_dir.path() / "calls.txt");
    const auto logon = calls.find("AddLog 1 CUST-1 admin");
    const auto exit = calls.find("AddLog 0 CUST-1 admin");
    // Both finds are checked first: npos is the largest size_t, so a missing exit entry would pass
    // the order check below.
    ASSERT_NE(logon, std::string::npos) << calls;
    ASSERT_NE(exit, std::string::npos) << calls;
    EXPECT_LT(logon, exit);
    EXPECT_EQ(m_app->m_nEdition, 2);
}

TEST_F(ProgramHooks, MonitorMadeHiddenShownByTheMenuEmptiedAtExit)
{
    m_fake.SetProgHubXml(qvpeers::CFakePlatform::ProgHubXml({{"PS1", "127.0.0.1", "", "6182", "1"}}));
    m_logonPassword = kPassword;
    ASSERT_TRUE(Start({}));
    CPServerMonitorWnd* monitor = PortHubApp().m_pServerMonitor;
    ASSERT_NE(monitor, nullptr);
    EXPECT_FALSE(monitor->isVisible());
    EXPECT_EQ(monitor->ServerCount(), 1u);
    Frame().RunCommand(CMainFrame::ID_SERVER_STATE);
    EXPECT_TRUE(monitor->isVisible());
    // The monitor is read again after this call, so the shutdown may empty it but must not destroy
    // it.
    Frame().Shutdown();
    EXPECT_EQ(monitor->ServerCount(), 0u);
}

} // namespace
} // namespace qvporthub
