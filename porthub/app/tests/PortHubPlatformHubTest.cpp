// What the start-up prepares for the channels: the virtual serial port layer (whose state
// the serial channels check) and, after the logon, the platform's hub socket.
#include "porthub/core/shell/tests/PortHubAppFixture.h"

#include "common/sys/VirtualSerial.h"
#include "porthub/core/links/JHubSocket.h"

#include <arpa/inet.h>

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
