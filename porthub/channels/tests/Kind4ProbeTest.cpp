// The port-mapping program with its channels, in this process: a multi-session channel (kind
// 4) whose programming server is killed is probed by a thousand visitors that connect and
// close without a byte (every third with a reset), as health checks and port scans do. The
// program keeps running, its channel keeps listening, and once the server is back a visitor's
// bytes come back byte-exact. Real sockets on loopback against the fake platform and the fake
// programming server, whose gateway side echoes.
#include "porthub/channels/ChannelKinds.h"
#include "porthub/channels/net/TCPClientMSRunWnd.h"
#include "porthub/channels/net/VLSocketMSListen.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/ModuleTCPClientMS.h"
#include "porthub/core/shell/tests/PortHubAppFixture.h"

#include "common/sys/Guid.h"
#include "testpeers/FakeProgServer.h"
#include "testpeers/LocalStream.h"
#include "testpeers/LoopbackTcp.h"
#include "tests/support/FreePort.h"
#include "tests/support/TestTime.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

namespace qvporthub {
namespace {

using qvtest::WaitFor;
using namespace std::chrono_literals;

class Kind4Probes : public PortHubAppTest {
protected:
    void SetUp() override
    {
        RegisterChannelKinds();
        PortHubAppTest::SetUp();
        server.SetAnswerPort(true);
        server.SetKeepBodies(false);
        ASSERT_TRUE(server.Start());
        m_fake.SetProgHubXml(qvpeers::CFakePlatform::ProgHubXml(
            {{"srv", "127.0.0.1", "gw.example", std::to_string(server.TcpPort()), "9"}}));
    }
    void TearDown() override
    {
        PortHubAppTest::TearDown();
        server.Stop();
    }

    // A saved kind-4 channel in fixed mode, listening on `port`.
    void SaveKind4Channel(int port)
    {
        CModuleMgr saved;
        auto module = saved.Create(kModuleTcpClientMS);
        module->m_strBoxSn = "QV10010001";
        module->SetGuid(qvsys::TGuid::New());
        auto& ms = static_cast<CModuleTCPClientMS&>(*module);
        ms.m_nListenPort = port;
        ms.m_params.m_strTcpTarAddr = "192.168.1.10";
        ms.m_params.m_nTcpTarPort = 80;
        ms.m_params.m_strTcpBindAddr = "0.0.0.0";
        ms.m_nTimeout = 300;
        saved.Add(std::move(module));
        fs::create_directories(m_dir.path() / "PHProject");
        ASSERT_EQ(saved.SaveXml(m_dir.path() / "PHProject"), 0);
    }

    qvpeers::CFakeProgServer server;
};

TEST_F(Kind4Probes, AThousandBareVisitorsWhileTheServerIsDownLeaveTheProgramServing)
{
    const int port = qvtest::FreePort(SOCK_STREAM);
    ASSERT_NO_FATAL_FAILURE(SaveKind4Channel(port));
    ASSERT_TRUE(Start({}));
    ASSERT_EQ(m_app->m_pModuleMgr->Count(), 1u);
    auto* wnd = dynamic_cast<CTCPClientMSRunWnd*>(m_app->m_pModuleMgr->At(0)->RunWnd());
    ASSERT_NE(wnd, nullptr);
    wnd->Click(IDC_START);
    ASSERT_TRUE(wnd->IsRunning());
    ASSERT_TRUE(WaitFor([&] { return wnd->RTClient()->IsTransportUp(); }));

    server.Stop();
    ASSERT_TRUE(WaitFor([&] { return !wnd->RTClient()->IsTransportUp(); }));
    // Ten rounds of a hundred, each round taken in full before the next: a visitor that stays
    // comes last, and it is dropped (a sweep's refused session close or a failed redial drops
    // every visitor) once the round's bare visitors have been seen.
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 100; ++i) {
            const int fd = qvpeers::ConnectLoopback(port);
            ASSERT_GE(fd, 0) << round << ' ' << i;
            if (i % 3 == 2) {
                const linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
            ::close(fd);
        }
        const int last = qvpeers::ConnectLoopback(port);
        ASSERT_GE(last, 0);
        ASSERT_TRUE(WaitFor([&] {
            char byte = 0;
            const ssize_t n = ::recv(last, &byte, 1, MSG_DONTWAIT);
            const bool ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            return ended && wnd->Listener()->GetSessionCount() == 0;
        })) << "round " << round;
        ::close(last);
        ASSERT_FALSE(m_app->IsShutDown());
        ASSERT_TRUE(wnd->IsRunning());
    }

    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(WaitFor([&] { return wnd->RTClient()->IsTransportUp(); }));
    const int fd = qvpeers::ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    qvpeers::CLocalStream stream(fd, qvpeers::RandomBytes(64u << 10, 3), 4u << 20);
    ASSERT_TRUE(WaitFor([&] { return stream.Complete() || stream.Ended(); }, 60s))
        << stream.Received() << " of " << stream.Total();
    EXPECT_TRUE(stream.Complete()) << stream.Received() << " of " << stream.Total();
    EXPECT_TRUE(stream.IntactPrefix());
}

} // namespace
} // namespace qvporthub
