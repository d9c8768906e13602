// The tunnel after the programming server was paused for a while (its process stopped) and
// went on: what it held in its socket buffer is answered seconds late, and the tunnel serves
// again at once all the same.
#include "porthub/core/links/JTunnel.h"
#include "porthub/core/links/RTLinkDefs.h"

#include "testpeers/FakeProgServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

using namespace qvporthub;

namespace {

class CQuietOwner final : public IJTunnelOwner {
public:
    void AddTunnelFrame(std::unique_ptr<CRTFrame> /*frame*/) override {}
    void QueueLinkLog(const std::string& /*source*/, const std::string& /*text*/) override {}
    void AddTunnelBytesReceived(std::uint32_t /*n*/) override {}
    void AddTunnelDatagramBytes(std::uint32_t /*n*/) override {}
    void SetTunnelBusy(bool /*on*/) override {}
};

// The server stops for 8 s with a keep-alive of ours waiting in its buffer; its late answers
// tell of round trips of seconds. 1 MiB sent at once afterwards is more than the server's
// socket buffer takes in one go: what it lost goes again at the pace of the fresh answers, so
// the whole arrives in well under the seconds the late answers spoke of (this window stays
// below them and is not stretched).
TEST(JTunnelPause, MegabyteAfterTheServersPauseArrivesWithoutWaitingOutItsLateAnswers)
{
    qvpeers::CFakeProgServer server;
    server.SetUdpReceiveBuffer(64 << 10);
    ASSERT_TRUE(server.Start());
    CQuietOwner owner;
    CJTunnel tunnel{owner};
    ASSERT_EQ(tunnel.Start("127.0.0.1", server.UdpPort(), 0), 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return tunnel.IsOpen(); }));
    ASSERT_GT(tunnel.SendFrame(RT_CMD_KEEPALIVE, nullptr, 0), 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_KEEPALIVE, true) == 1; }));
    ASSERT_TRUE(qvtest::WaitFor([&] { return tunnel.PendingBytes() == 0; }));

    server.PauseUdp(8000);
    ASSERT_GT(tunnel.SendFrame(RT_CMD_KEEPALIVE, nullptr, 0), 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_KEEPALIVE, true) == 2; }));
    ASSERT_FALSE(server.UdpPaused());
    // Acknowledged: the late answers reached the tunnel.
    ASSERT_TRUE(qvtest::WaitFor([&] { return tunnel.PendingBytes() == 0; }));

    const std::vector<std::uint8_t> chunk(8192, 0x5A);
    constexpr std::size_t kFrames = 128;
    // Held a moment more, so that the burst surely overflows the buffer rather than racing
    // the server's reads.
    server.PauseUdp(300);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kFrames; ++i)
        ASSERT_GT(tunnel.SendFrame(RT_CMD_PORT, chunk.data(), static_cast<int>(chunk.size())), 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_PORT, true) == kFrames; }));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The late answers put the estimate at 9 s or more.
    EXPECT_LT(took.count(), 4000);
    tunnel.Stop();
    server.Stop();
}

} // namespace
