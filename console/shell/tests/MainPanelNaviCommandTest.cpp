// The navigation pane's commands that reach other programs: the forced re-logon through the
// platform link and the start of the port-mapping program.
#include "common/sys/HandedSecret.h"
#include "common/sys/Process.h"
#include "common/ui/TrayFallback.h"
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/wire/KMsgEnvelope.h"
#include "testpeers/FakePlatform.h"
#include "MainPanelNaviFixture.h"
#include "tests/support/BuiltFile.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace navitest;

namespace {

TEST_F(NaviPaneTest, ReloginAsksThenSendsKMsg)
{
    qvpeers::CFakePlatform fake;
    ASSERT_TRUE(fake.Start());
    CRMClientWnd rm;
    rm.Init();
    rm.Logon("app", "user", "pw", "127.0.0.1", fake.Port());
    ASSERT_TRUE(qvtest::WaitFor([&] { return rm.IsConnected() != 0; }));
    host.rm = &rm;
    SetBoxList({{"SN-R", "one"}});
    pane->RefillTree();

    qvsys::CScriptedMessageBoxes boxes({qvsys::IDNO, qvsys::IDYES});
    const std::uint64_t before = fake.LastSeq();
    Command(Item("SN-R"), CMainPanelNavi::kCmdRelogin);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Asked()[0].text, "该操作将会强迫设备断开当前连接重新登录!");
    EXPECT_EQ(boxes.Asked()[0].caption, "提示");
    EXPECT_EQ(boxes.Asked()[0].type & qvsys::MB_TYPEMASK, qvsys::MB_YESNO);

    Command(Item("SN-R"), CMainPanelNavi::kCmdRelogin);
    auto got = fake.WaitForCommand(qvwire::RM_CMD_KMSG, qvtest::kWaitLimit, before);
    ASSERT_TRUE(got.has_value());
    const auto read = qvwire::KMsgEnvelope::Read(got->payload.data(), got->payload.size(),
                                                 got->header.subCode != 0);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.messages.size(), 1u);
    const qvwire::TKMsg& m = *read.messages[0];
    EXPECT_EQ(m.m_strSN, "SN-R");
    EXPECT_EQ(m.Kind(), KMSG_BOX_RELOGIN);
    EXPECT_EQ(m.m_nParam, 0);
    // Only the answered "Yes" sent something.
    EXPECT_FALSE(fake.WaitForCommand(qvwire::RM_CMD_KMSG, std::chrono::milliseconds(200), got->seq));
    host.rm = nullptr;
    rm.Shutdown();
    fake.Stop();
}

// The stub port-mapping program built beside the test peers.
fs::path StubPortHub()
{
    return fs::path(QV_STUB_PORTHUB);
}

std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(NaviPaneTest, PortHubGetsWholeLineOnceAndOnlyOnce)
{
    ASSERT_TRUE(fs::exists(StubPortHub())) << StubPortHub();
    auto& app = App();
    const std::vector<std::string> saved{app.m_strServer, app.m_strEnt, app.m_strUser, app.m_strPassword};
    app.m_strServer = "host";
    app.m_strEnt = "ent";
    app.m_strUser = "user";
    app.m_strPassword = "pwd";
    const fs::path exe = app.m_strAppDir / "QVPortHub";
    const fs::path exeV3 = app.m_strAppDir / "QVPortHubV3";
    fs::copy_file(StubPortHub(), exe);
    fs::copy_file(StubPortHub(), exeV3);
    const fs::path out = m_temp.path() / "args.txt";
    ::setenv("QV_STUB_PORTHUB_OUT", out.c_str(), 1);
    SetBoxList({{"SN", "one"}});
    pane->RefillTree();

    qvsys::CScriptedMessageBoxes boxes;
    Command(Item("SN"), CMainPanelNavi::kCmdPortHub);
    // The password is handed over in the environment, not on the command line: only the
    // later program, which knows nothing of that, still gets it in its line.
    const std::string line = " 1;host;6181;6180;ent;user;;0;SN\nQV_PORTHUB_PASSWORD=pwd\n";
    const std::string lineV3 = " 1;host;6181;6180;ent;user;pwd;0;SN\n";
    EXPECT_TRUE(qvtest::WaitFor([&] { return ReadText(out) == line; })) << ReadText(out);
    EXPECT_EQ(std::getenv(qvsys::kPortHubPasswordVar), nullptr);
    ASSERT_TRUE(qvsys::IsProcessRunning(exe));
    EXPECT_EQ(boxes.Count(), 0u);

    // Without a tray the running program is only brought to the front: no message points at
    // a tray that is not there.
    qvui::SetTrayAvailability(false);
    Command(Item("SN"), CMainPanelNavi::kCmdPortHub);
    EXPECT_EQ(boxes.Count(), 0u);
    qvui::SetTrayAvailability(true);
    Command(Item("SN"), CMainPanelNavi::kCmdPortHub);
    qvui::SetTrayAvailability(std::nullopt);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Asked()[0].text, "端口映射器已经在运行!\r\n请留意托盘区域的图标。");
    EXPECT_EQ(boxes.Asked()[0].caption, "提示");
    EXPECT_EQ(qvsys::FindProcesses(exe).size(), 1u);

    // The other program is a program of its own.
    Command(Item("SN"), CMainPanelNavi::kCmdPortHubV3);
    EXPECT_TRUE(qvtest::WaitFor([&] { return ReadText(out) == line + lineV3; })) << ReadText(out);
    EXPECT_TRUE(qvsys::IsProcessRunning(exeV3));
    EXPECT_EQ(boxes.Count(), 1u);

    EXPECT_TRUE(qvsys::TerminateProgram(exe));
    EXPECT_TRUE(qvsys::TerminateProgram(exeV3));
    ::unsetenv("QV_STUB_PORTHUB_OUT");
    app.m_strServer = saved[0];
    app.m_strEnt = saved[1];
    app.m_strUser = saved[2];
    app.m_strPassword = saved[3];
}

} // namespace
