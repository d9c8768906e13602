// The platform logon dialog against the fake platform: unattended logon from the launch
// record in both generations, the interactive dialog that waits for input and writes
// QVPortHub.ini only after success (never the password), and its input checks.
#include "porthub/core/shell/RMLogonDlg.h"

#include "porthub/core/links/RMClientSocket.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/model/PortHubState.h"
#include "porthub/core/shell/PortHubIni.h"

#include "common/sys/FakeClock.h"
#include "common/sys/ScriptedMessageBoxes.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/KeyTyping.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qvporthub {
namespace {

using qvtest::WaitFor;

std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RMLogonDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.Start());
        InstallPortHubApp(&state);
        fake.SetPassword("pw");
        ini = dir.path() / CPortHubIni::kFileName;
        session.Create();
    }
    void TearDown() override
    {
        session.Shutdown();
        InstallPortHubApp(nullptr);
        fake.Stop();
    }
    std::string LaunchLine(int gen) const
    {
        return std::to_string(gen) + ";127.0.0.1;" + std::to_string(fake.Port()) +
               ";6180;Root;admin;pw;0;QV10010001";
    }

    qvsys::CFakeClock clock;
    qvsys::CScopedClock scoped{clock};
    qvtest::TempDir dir;
    std::filesystem::path ini;
    CPortHubState state;
    qvpeers::CFakePlatform fake;
    CRMClientWnd session;
};

TEST_F(RMLogonDlgTest, UnattendedStartLogsOnByItselfInEitherGeneration)
{
    for (int gen : {1, 2}) {
        SCOPED_TRACE(gen);
        CPortHubState fresh;
        InstallPortHubApp(&fresh);
        ASSERT_TRUE(fresh.m_pAutoRun->ReadLaunchLine(LaunchLine(gen)));
        const std::uint64_t after = fake.LastSeq();
        CRMLogonDlg dlg(session, ini);
        EXPECT_TRUE(dlg.IsUnattended());
        const auto logon = fake.WaitForCommand(gen == 1 ? qvpeers::kCmdLogon : qvpeers::kCmdLogonV2,
                                               std::chrono::seconds(10), after);
        ASSERT_TRUE(logon);
        EXPECT_EQ(logon->header.value, 0u);
        EXPECT_EQ(logon->markers, gen == 1 ? qvwire::RP_MARKERS_V1 : qvwire::RP_MARKERS_V2);
        // The frame is logged before the fake has read it: wait for the reading.
        ASSERT_TRUE(fake.WaitUntil([&] { return fake.AcceptedLogonCount() >= gen; }));
        ASSERT_TRUE(fake.LastLogon().has_value());
        EXPECT_EQ(fake.LastLogon()->clientKind, 4);
        ASSERT_TRUE(WaitFor([&] { return dlg.result() == QDialog::Accepted; }));
        EXPECT_EQ(fresh.m_strEnt, "Root");
        EXPECT_EQ(fresh.m_strUser, "admin");
        // Unattended success leaves the ini alone.
        EXPECT_FALSE(std::filesystem::exists(ini));
        EXPECT_EQ(session.m_pLogonObserver, nullptr);
        InstallPortHubApp(&state);
    }
}

TEST_F(RMLogonDlgTest, UnattendedFailureEndsTheDialogCancelled)
{
    ASSERT_TRUE(state.m_pAutoRun->ReadLaunchLine(
        "1;127.0.0.1;" + std::to_string(fake.Port()) + ";6180;Root;admin;wrong;0;SN"));
    CRMLogonDlg dlg(session, ini);
    ASSERT_TRUE(WaitFor([&] { return fake.LogonCount() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return !dlg.isVisible() && dlg.result() == QDialog::Rejected &&
                                     !dlg.ControlText(CRMLogonDlg::kIdStatus).empty(); }));
    EXPECT_FALSE(std::filesystem::exists(ini));
}

TEST_F(RMLogonDlgTest, InteractiveDialogWaitsForInputAndWritesTheIniAfterSuccess)
{
    {
        std::ofstream out(ini, std::ios::binary);
        out << "[Other]\r\nkeep=1\r\n[Logon]\r\nPlat=5\r\nIpAddr=127.0.0.1\r\nIpPort="
            << fake.Port() << "\r\nEnt=Root\r\nUser=admin\r\n";
    }
    CRMLogonDlg dlg(session, ini);
    EXPECT_FALSE(dlg.IsUnattended());
    // "Plat" outside 0-1 selects the first generation.
    EXPECT_EQ(dlg.ControlText(CRMLogonDlg::kIdPlat), "Halvex.V1");
    EXPECT_EQ(dlg.ControlText(CRMLogonDlg::kIdServer), "127.0.0.1");
    EXPECT_EQ(dlg.ControlText(CRMLogonDlg::kIdPnPPort), "5192");
    // Nothing is sent before the user asks.
    EXPECT_FALSE(session.Socket()->IsOpen());
    EXPECT_FALSE(session.HasTimer(CRMClientWnd::kTimerId));

    // A refused logon: the ini stays as it was, the generation is locked.
    dlg.SetControlText(CRMLogonDlg::kIdPassword, "bad");
    dlg.OnLogon();
    ASSERT_TRUE(WaitFor([&] { return fake.LogonCount() == 1 && dlg.Control(CRMLogonDlg::kIdLogon)->isEnabled(); }));
    EXPECT_NE(dlg.ControlText(CRMLogonDlg::kIdStatus).find("登录失败!"), std::string::npos);
    EXPECT_FALSE(dlg.Control(CRMLogonDlg::kIdPlat)->isEnabled());
    EXPECT_NE(ReadFile(ini).find("Plat=5"), std::string::npos);

    // Blanks around the password are not sent.
    dlg.SetControlText(CRMLogonDlg::kIdPassword, "  pw ");
    dlg.OnLogon();
    ASSERT_TRUE(WaitFor([&] { return dlg.result() == QDialog::Accepted; }));
    EXPECT_EQ(fake.LastLogon()->password, "pw");
    const std::string text = ReadFile(ini);
    EXPECT_NE(text.find("[Other]\r\nkeep=1\r\n"), std::string::npos);
    EXPECT_NE(text.find("Plat=0\r\n"), std::string::npos);
    EXPECT_NE(text.find("IpPortPnP=5192\r\n"), std::string::npos);
    EXPECT_NE(text.find("User=admin\r\n"), std::string::npos);
    EXPECT_EQ(text.find("pw"), std::string::npos);
    EXPECT_EQ(state.m_strUser, "admin");
}

TEST_F(RMLogonDlgTest, InputChecks)
{
    qvsys::CScriptedMessageBoxes boxes;
    CRMLogonDlg dlg(session, ini);
    struct Case {
        std::string server, ent, user;
        int plat;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"", "Root", "admin", 0, "服务器地址不能为空!"},
        {"127.0.0.1", " ", "admin", 0, "应用名称不能为空!"},
        {"127.0.0.1", "Root", "  ", 1, "用户名不能为空!"},
    };
    for (const auto& c : cases) {
        static_cast<QComboBox*>(dlg.Control(CRMLogonDlg::kIdPlat))->setCurrentIndex(c.plat);
        dlg.SetControlText(CRMLogonDlg::kIdServer, c.server);
        dlg.SetControlText(CRMLogonDlg::kIdEnt, c.ent);
        dlg.SetControlText(CRMLogonDlg::kIdUser, c.user);
        const std::size_t before = boxes.Count();
        dlg.OnLogon();
        ASSERT_EQ(boxes.Count(), before + 1) << c.message;
        EXPECT_EQ(boxes.LastText(), c.message);
        EXPECT_EQ(boxes.Asked().back().caption, "错误参数");
        EXPECT_EQ(session.m_pLogonObserver, nullptr);
    }
    EXPECT_FALSE(dlg.Control(CRMLogonDlg::kIdEnt)->isEnabled()); // V2 selected last

    // The second generation logs on without an application group.
    dlg.SetControlText(CRMLogonDlg::kIdPort, std::to_string(fake.Port()));
    dlg.SetControlText(CRMLogonDlg::kIdEnt, "");
    dlg.SetControlText(CRMLogonDlg::kIdUser, "admin");
    dlg.SetControlText(CRMLogonDlg::kIdPassword, "pw");
    dlg.OnLogon();
    ASSERT_TRUE(WaitFor([&] { return dlg.result() == QDialog::Accepted; }));
    ASSERT_TRUE(fake.LastLogon());
    EXPECT_EQ(fake.LastLogon()->application, "");
}

// A user who types the password and presses Return is logged on: 确定 is the dialog's default
// button, so Return in a field presses it.
TEST_F(RMLogonDlgTest, TypedPasswordAndReturnLogOn)
{
    std::ofstream(ini, std::ios::binary) << "[Logon]\r\nPlat=0\r\nIpAddr=127.0.0.1\r\nIpPort=" << fake.Port()
                                         << "\r\nEnt=Root\r\nUser=admin\r\n";
    CRMLogonDlg dlg(session, ini);
    dlg.show();
    ASSERT_TRUE(qvtest::TypeIntoWindow(dlg, "pw"));
    QTest::keyClick(dlg.windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return dlg.result() == QDialog::Accepted; }));
    ASSERT_TRUE(fake.LastLogon());
    EXPECT_EQ(fake.LastLogon()->password, "pw");
    EXPECT_EQ(state.m_strUser, "admin");
}

// The first keys typed into the opened dialog land in the field still to fill: the password
// when the ini gave the rest (the second generation's application group is not asked for),
// else the first empty field.
TEST_F(RMLogonDlgTest, FirstKeysLandInTheFieldStillToFill)
{
    std::ofstream(ini, std::ios::binary) << "[Logon]\r\nPlat=1\r\nIpAddr=127.0.0.1\r\nEnt=\r\nUser=admin\r\n";
    {
        CRMLogonDlg dlg(session, ini);
        dlg.show();
        ASSERT_TRUE(qvtest::TypeIntoWindow(dlg, "pw"));
        EXPECT_EQ(dlg.ControlText(CRMLogonDlg::kIdPassword), "pw");
    }
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << "[Logon]\r\nPlat=0\r\nIpAddr=127.0.0.1\r\nEnt=\r\n";
    CRMLogonDlg dlg(session, ini);
    dlg.show();
    ASSERT_TRUE(qvtest::TypeIntoWindow(dlg, "G"));
    EXPECT_EQ(dlg.ControlText(CRMLogonDlg::kIdEnt), "G");
}

} // namespace
} // namespace qvporthub
