// Port data written to the RT link's socket from another thread, beside the link's own
// requests, against the fake programming server.
#include "porthub/core/links/RTClientSocket.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/tests/RTLinkTestSupport.h"

#include "porthub/core/model/PortHubState.h"
#include "testpeers/FakeProgServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

using namespace qvporthub;
using qvrttest::CRunWndStub;

namespace {

constexpr std::int32_t kSub = 13;

class RTDirectSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A small window at the server: a large frame cannot go out whole at once.
        server.SetTcpReceiveBuffer(65536);
        server.SetAnswerPort(true);
        ASSERT_TRUE(server.Start());
        guid = qvsys::TGuid::New();
        wnd.Connect(false, 0, "127.0.0.1", server.TcpPort(), "GW-0001", guid);
        // Port data go direct only once the server answered the login.
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsTransportUp(); }));
        const CPortHubState& app = PortHubApp();
        wnd.PortSender().Direct().Allow("GW-0001", guid, kSub, app.m_nPackThreshold,
                               std::string(reinterpret_cast<const char*>(app.m_scrambleKey.data()),
                                           app.m_scrambleKey.size()));
        wnd.OnTransportProgress();  // the link is idle: the gate opens
    }

    // The data of every port request with sub-command sub, in the order received.
    std::string DataOf(std::int32_t sub) const
    {
        std::string out;
        for (const auto& op : server.PortOps())
            if (op.subCommand == sub) {
                EXPECT_TRUE(op.dataOk);
                out.append(op.data.begin(), op.data.end());
            }
        return out;
    }

    qvpeers::CFakeProgServer server;
    CRunWndStub owner;
    CRTClientWnd wnd{owner.TargetId()};
    qvsys::TGuid guid;
};

TEST_F(RTDirectSend, WritesOnlyThroughAnOpenGate)
{
    const std::string hello = "hello";
    EXPECT_TRUE(wnd.PortSender().Direct().SendPortData(hello.data(), 5));
    ASSERT_TRUE(qvtest::WaitFor([&] { return DataOf(kSub) == hello; }));
    EXPECT_EQ(wnd.PortSender().Direct().FramesSent(), 1u);
    EXPECT_EQ(wnd.PortSender().Direct().BytesSent(), 28u + 4 + 7 + 16 + 4 + 12 + 5);

    // Forbidden, or the link gone: nothing is written and the caller keeps the data.
    wnd.PortSender().Direct().Forbid();
    EXPECT_FALSE(wnd.PortSender().Direct().SendPortData(hello.data(), 5));
    wnd.PortSender().Direct().Allow("GW-0001", guid, kSub, 64, "");
    wnd.OnTransportProgress();
    EXPECT_TRUE(wnd.PortSender().Direct().IsOpen());
    wnd.Disconnect();
    EXPECT_FALSE(wnd.PortSender().Direct().IsOpen());
    EXPECT_FALSE(wnd.PortSender().Direct().SendPortData(hello.data(), 5));
}

// The server stops reading, so the socket fills: a frame the kernel takes only in part
// leaves its rest to the link, which sends it whole before its own next request, and
// nothing goes the direct way until the link's queue is empty again.
TEST_F(RTDirectSend, AFrameCutShortGoesOnWholeBeforeTheLinksNextRequest)
{
    server.PauseTcpReading(-1);
    std::mt19937 rng(3);
    std::string sent(6u << 20, '\0');
    for (char& c : sent)
        c = static_cast<char>(rng());
    bool taken = false;
    std::thread other(
        [&] { taken = wnd.PortSender().Direct().SendPortData(sent.data(), static_cast<std::int32_t>(sent.size())); });
    other.join();
    ASSERT_TRUE(taken);
    ASSERT_FALSE(wnd.PortSender().Direct().IsOpen());
    EXPECT_FALSE(wnd.PortSender().Direct().SendPortData("x", 1));
    // The link's own request comes after everything begun on the wire.
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.PortSender().PendingBytes() > 0; }));
    const std::string mine(100, 'm');
    wnd.PortSender().Send({"GW-0001", guid, 3, mine.data(), static_cast<std::int32_t>(mine.size())});
    EXPECT_FALSE(wnd.PortSender().Direct().IsOpen());

    server.PauseTcpReading(0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return DataOf(3) == mine; }, std::chrono::seconds(20)));
    EXPECT_EQ(DataOf(kSub), sent);
    const auto ops = server.PortOps();
    EXPECT_EQ(ops.back().subCommand, 3);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.PortSender().Direct().IsOpen(); }));
}

} // namespace
