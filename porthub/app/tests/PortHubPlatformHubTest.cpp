// What the start-up prepares for the channels: the virtual serial port layer (whose state
// the serial channels check) and, after the logon, the platform's hub socket.
#include "porthub/core/shell/tests/PortHubAppFixture.h"

#include "common/sys/VirtualSerial.h"
#include "porthub/core/links/JHubSocket.h"
#include "tests/support/HeldNames.h"

#include <QTimer>

#include <arpa/inet.h>

#include <string>

namespace qvporthub {
namespace {

TEST_F(PortHubAppTest, AfterTheLogonTheHubSocketGoesToThePlatformPnPPort)
{
    m_pickerKind = kModuleTcpClient;
    ASSERT_TRUE(Start(LaunchLine(1)));
    EXPECT_EQ(m_app->m_bVspcReady, 1);
    ASSERT_NE(m_app->m_pHubSocket, nullptr);
    EXPECT_TRUE(m_app->m_pHubSocket->IsOpenToPeer());
    const sockaddr_in& peer = m_app->m_pHubSocket->Peer();
    EXPECT_EQ(ntohs(peer.sin_port), m_app->m_nPnPPort);
    EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    Stop();
    EXPECT_FALSE(qvsys::FtVspcIsReady());
}

// The platform host given by name: the start goes on while the hub socket's lookup is held,
// the channels see no hub socket until it is open to the address found, and a stop meanwhile
// waits for nothing.
TEST_F(PortHubAppTest, TheHubSocketWaitsForThePlatformsNameWithoutHoldingTheStart)
{
    qvtest::CHeldNames names({{"platform.plant", "127.0.0.1"}}, false);
    // The logon has looked the name up by the time its frame comes; the hub socket's lookup is held.
    m_fake.SetFrameObserver([&](const qvpeers::FakeFrameRecord& frame) {
        if (frame.header.command == qvpeers::kCmdLogon)
            names.Hold();
    });
    m_pickerKind = kModuleTcpClient;
    std::string line = LaunchLine(1);
    line.replace(line.find("127.0.0.1"), 9, "platform.plant");
    for (const bool stopMeanwhile : {false, true}) {
        SCOPED_TRACE(stopMeanwhile ? "stopped meanwhile" : "answered");
        ASSERT_TRUE(Start(line));
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        ASSERT_TRUE(qvtest::WaitFor([&] { return turned && names.Waiting() == 1; }));
        EXPECT_EQ(m_app->m_pHubSocket, nullptr);
        if (stopMeanwhile) {
            Stop();
            ASSERT_TRUE(names.ReleaseAndSettle("platform.plant"));
            continue;
        }
        names.Release();
        ASSERT_TRUE(qvtest::WaitFor([&] { return m_app->m_pHubSocket && m_app->m_pHubSocket->IsOpenToPeer(); }));
        const sockaddr_in& peer = m_app->m_pHubSocket->Peer();
        EXPECT_EQ(ntohs(peer.sin_port), m_app->m_nPnPPort);
        EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
        Stop();
    }
    m_fake.SetFrameObserver({});
}

TEST_F(PortHubAppTest, WithoutThePtyDeviceTheSerialLayerIsNotReady)
{
    qvsys::FtVspcSetMasterDevice(m_dir.path() / "no-ptmx");
    m_pickerKind = kModuleTcpClient;
    ASSERT_TRUE(Start(LaunchLine(1)));
    EXPECT_EQ(m_app->m_bVspcReady, 0);
    Stop();
    qvsys::FtVspcSetMasterDevice("/dev/ptmx");
}

} // namespace
} // namespace qvporthub
