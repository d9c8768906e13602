#include <gtest/gtest.h>

#include "common/sys/ScriptedMessageBoxes.h"
#include "fieldgate/shell/MainFrame.h"
#include "testpeers/FakeAccessServer.h"
#include "testpeers/FakeGatewayClient.h"
#include "testpeers/FakeWatchdog.h"
#include "ShellFixture.h"

using namespace qvfieldgate;

namespace {

int FreeTcpPort() { return qvfgtest::FreePort(SOCK_STREAM); }

bool Contains(const std::vector<std::string>& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

} // namespace

TEST(MainFrame, RelayedDevicesComeAndGoInTheTree)
{
    qvpeers::CFakeAccessServer server;
    ASSERT_TRUE(server.Start());
    qvfgtest::AppFixture f;
    f.app->settings.ipAddrRx = "127.0.0.1";
    f.app->settings.ipPortRx = server.Port();
    f.app->settings.localListenPort = FreeTcpPort();
    f.app->settings.localSearchPort = qvfgtest::FreeUdpPort();
    CMainFrame frame(*f.app, static_cast<std::uint16_t>(qvfgtest::FreeUdpPort()));
    frame.SetLogonRunner([](CFGEApp&, QWidget*) { return true; });
    ASSERT_EQ(0, frame.StartUp());
    ASSERT_TRUE(qvtest::WaitFor([&] { return f.app->relay->RunResult() == RxHub::kRunListening; }));

    qvpeers::CFakeGatewayClient a, b;
    ASSERT_TRUE(a.Connect(f.app->settings.localListenPort));
    ASSERT_TRUE(b.Connect(f.app->settings.localListenPort));
    const std::string nameA = "127.0.0.1:" + std::to_string(a.LocalPort());
    const std::string nameB = "127.0.0.1:" + std::to_string(b.LocalPort());
    ASSERT_TRUE(qvtest::WaitFor([&] { return frame.TreeNames().size() == 2; }));
    EXPECT_TRUE(Contains(frame.TreeNames(), nameA));
    ASSERT_TRUE(a.SendAll("abc"));
    EXPECT_EQ("abc", a.ReceiveExact(3));
    a.Close();
    ASSERT_TRUE(qvtest::WaitFor([&] { return frame.TreeNames() == std::vector<std::string>{nameB}; }));
    ASSERT_TRUE(qvtest::WaitFor([&] {
        for (const auto& l : frame.OutputLines())
            if (l.find("RxHub 设备关闭连接. Addr=" + nameA) != std::string::npos)
                return true;
        return false;
    }));
    frame.Shutdown();
    EXPECT_TRUE(b.WaitEnd());
    EXPECT_FALSE(f.app->relay);
}

TEST(MainFrame, CancelledLogonExitsAndTellsTheWatchdog)
{
    qvpeers::CFakeWatchdog dog;
    ASSERT_TRUE(dog.Start());
    qvtest::TempDir dir;
    CFGEApp app(dir.path(), static_cast<std::uint16_t>(dog.Port()));
    CMainFrame frame(app);
    frame.SetLogonRunner([](CFGEApp&, QWidget*) { return false; });
    EXPECT_EQ(-1, frame.StartUp());
    EXPECT_TRUE(frame.IsShutDown());
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "FGProject"));
    ASSERT_TRUE(qvtest::WaitFor([&] {
        int exits = 0;
        for (const auto& r : dog.Received())
            exits += r.type == 2 ? 1 : 0;
        return exits == 2;
    }));
    int registers = 0;
    for (const auto& r : dog.Received())
        registers += r.type == 1 && r.value == 120 ? 1 : 0;
    EXPECT_EQ(2, registers);
}

TEST(MainFrame, CloseAsksAndHidesOrExits)
{
    qvtest::TempDir dir;
    CFGEApp app(dir.path(), 1);
    CMainFrame frame(app);
    frame.show();
    {
        qvsys::CScriptedMessageBoxes boxes({qvsys::IDNO});
        frame.close();
        EXPECT_EQ(1u, boxes.Count());
        EXPECT_FALSE(frame.isVisible());
        EXPECT_FALSE(frame.IsShutDown());
    }
    {
        qvsys::CScriptedMessageBoxes boxes({qvsys::IDCANCEL});
        frame.close();
        EXPECT_FALSE(frame.IsShutDown());
    }
    app.autostart.starthide = 1;
    {
        qvsys::CScriptedMessageBoxes boxes;
        frame.show();
        frame.close();
        EXPECT_EQ(0u, boxes.Count());
        EXPECT_FALSE(frame.isVisible());
    }
}
