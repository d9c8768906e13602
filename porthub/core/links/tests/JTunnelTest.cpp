// The UDP tunnel on its own: KCP settings, large frames both ways through a lossy path,
// oversize frames, foreign datagrams and stopping.
#include "porthub/core/links/JTunnel.h"
#include "porthub/core/links/RTLinkDefs.h"

#include "common/kcp/Kcp.h"
#include "common/sys/FakeClock.h"
#include "testpeers/FakeProgServer.h"
#include "testpeers/LossyUdpShim.h"
#include "tests/support/HeldNames.h"
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>

using namespace qvporthub;

namespace {

class CTunnelOwner final : public IJTunnelOwner {
public:
    void AddTunnelFrame(std::unique_ptr<CRTFrame> frame) override
    {
        std::unique_lock<std::mutex> guard(lock);
        frames.push_back(std::move(frame));
        if (holdWorker) {
            // A slow owner: the worker stays here until the test lets it go.
            workerHeld = true;
            released.wait_for(guard, qvtest::Patient(qvtest::kWaitLimit), [&] { return !holdWorker; });
            workerHeld = false;
        }
    }
    void ReleaseWorker()
    {
        std::lock_guard<std::mutex> guard(lock);
        holdWorker = false;
        released.notify_all();
    }
    void QueueLinkLog(const std::string& /*source*/, const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(lock);
        logs.push_back(text);
    }
    void AddTunnelBytesReceived(std::uint32_t n) override { bytes += n; }
    void AddTunnelDatagramBytes(std::uint32_t n) override { datagramBytes += n; }
    void SetTunnelBusy(bool on) override { busy = on; }

    std::size_t FrameCount()
    {
        std::lock_guard<std::mutex> guard(lock);
        return frames.size();
    }
    std::size_t LogCount(const std::string& prefix)
    {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<std::size_t>(std::count_if(logs.begin(), logs.end(), [&](const std::string& l) {
            return l.rfind(prefix, 0) == 0;
        }));
    }

    std::mutex lock;
    std::vector<std::unique_ptr<CRTFrame>> frames;
    std::vector<std::string> logs;
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> datagramBytes{0};
    std::atomic<bool> busy{false};
    bool holdWorker = false;  // under lock
    bool workerHeld = false;  // under lock
    std::condition_variable released;
};

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed)
{
    std::vector<std::uint8_t> out(n);
    std::mt19937 rng(seed);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

struct TProfileCase {
    int speed;
    int nodelay;
    int interval;
    int minRto;  // 0: whatever the mode leaves
};

TEST(JTunnelSettings, LinkSpeedProfiles)
{
    const TProfileCase cases[] = {{0, 1, 10, 20}, {1, 1, 20, 60}, {2, 1, 40, 0}, {3, 0, 200, 0}, {9, 0, 40, 0}};
    for (const auto& c : cases) {
        qvwire::CKcp kcp(kTunnelConv, nullptr);
        CJTunnel::ApplySettings(kcp, c.speed);
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(kcp.NoDelay(), c.nodelay);
        EXPECT_EQ(kcp.Interval(), c.interval);
        if (c.minRto != 0) {
            EXPECT_EQ(kcp.MinRto(), c.minRto);
        }
        EXPECT_EQ(kcp.Mtu(), 1350);
        EXPECT_EQ(kcp.SndWnd(), 1024);
        EXPECT_EQ(kcp.RcvWnd(), 1024);
    }
}

class JTunnelLink : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }

    void StartTunnel(int port)
    {
        ASSERT_EQ(tunnel.Start("127.0.0.1", port, 0), 0);
        ASSERT_TRUE(qvtest::WaitFor([&] { return tunnel.IsOpen(); }));
    }

    qvpeers::CFakeProgServer server;
    CTunnelOwner owner;
    CJTunnel tunnel{owner};
};

TEST_F(JTunnelLink, MegabytesCrossIntactAndInOrderWithFivePercentLoss)
{
    qvpeers::CLossyUdpShim shim(server.UdpPort(), {0.05, 0.01, 0.02}, 7);
    ASSERT_TRUE(shim.Start());
    StartTunnel(shim.FrontPort());

    const int maxPayload = tunnel.MaxFrameBytes() - 28;
    ASSERT_GT(maxPayload, 65536);  // larger than one datagram buffer: peeksize matters
    std::mt19937 rng(3);
    std::vector<std::vector<std::uint8_t>> sent;
    std::size_t total = 0;
    for (std::uint32_t i = 0; total < 6u * 1024 * 1024; ++i) {
        const std::size_t n = i % 4 == 0 ? static_cast<std::size_t>(maxPayload)
                                         : 1 + rng() % static_cast<std::uint32_t>(maxPayload);
        sent.push_back(Pattern(n, i));
        total += n;
        ASSERT_EQ(tunnel.SendFrame(RT_CMD_PORT, sent.back().data(), static_cast<int>(n)), static_cast<int>(n + 28));
    }
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_PORT, true) == sent.size(); },
                                std::chrono::seconds(120)));
    const auto frames = server.Frames();
    std::size_t k = 0;
    for (const auto& f : frames) {
        if (f.header.command != RT_CMD_PORT)
            continue;
        ASSERT_EQ(f.body, sent[k]) << "frame " << k;
        ++k;
    }
    EXPECT_GT(shim.Dropped(), 0u);
    EXPECT_LE(server.LargestDatagram(), 1350u);

    // And back: frames larger than the 64 KiB receive buffer reach the owner whole.
    const auto big = Pattern(static_cast<std::size_t>(maxPayload), 99);
    const auto small = Pattern(100, 98);
    server.SendUdpFrame(RT_CMD_TUNNEL_PORT, big);
    server.SendUdpFrame(RT_CMD_PORT, small);
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.FrameCount() == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(owner.frames[0]->Command(), RT_CMD_TUNNEL_PORT);
    EXPECT_EQ(std::vector<std::uint8_t>(owner.frames[0]->Body(), owner.frames[0]->Body() + owner.frames[0]->BodyLength()), big);
    EXPECT_EQ(std::vector<std::uint8_t>(owner.frames[1]->Body(), owner.frames[1]->Body() + owner.frames[1]->BodyLength()), small);
    EXPECT_LE(server.LargestSent(), 1350u);
}

// A frame sent while the worker is busy handing a received frame to its owner goes out at once
// on the sender's thread instead of waiting for the worker.
TEST_F(JTunnelLink, FrameGoesOutWhileTheWorkerIsWithItsOwner)
{
    StartTunnel(server.UdpPort());
    // The server answers whoever spoke to it last.
    ASSERT_EQ(tunnel.SendFrame(RT_CMD_KEEPALIVE, "", 0), 28);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_KEEPALIVE, true) == 1; }));
    {
        std::lock_guard<std::mutex> guard(owner.lock);
        owner.holdWorker = true;
    }
    server.SendUdpFrame(RT_CMD_GW_HEARTBEAT, {});
    ASSERT_TRUE(qvtest::WaitFor([&] {
        std::lock_guard<std::mutex> guard(owner.lock);
        return owner.workerHeld;
    }));
    ASSERT_EQ(tunnel.SendFrame(RT_CMD_PORT, "x", 1), 29);
    EXPECT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_PORT, true) == 1; }));
    owner.ReleaseWorker();
    tunnel.Stop();
}

TEST_F(JTunnelLink, OversizeFrameIsRefusedOnceAndLaterFramesStillGo)
{
    EXPECT_EQ(tunnel.SendFrame(RT_CMD_PORT, "x", 1), -1);  // not open yet
    StartTunnel(server.UdpPort());
    const int maxPayload = tunnel.MaxFrameBytes() - 28;
    const auto tooBig = Pattern(static_cast<std::size_t>(maxPayload) + 1, 1);
    const auto justFits = Pattern(static_cast<std::size_t>(maxPayload), 2);
    EXPECT_EQ(tunnel.SendFrame(RT_CMD_PORT, tooBig.data(), static_cast<int>(tooBig.size())), -2);
    EXPECT_EQ(owner.LogCount("发送包过大"), 1u);
    EXPECT_EQ(tunnel.SendFrame(RT_CMD_PORT, justFits.data(), maxPayload), maxPayload + 28);
    EXPECT_EQ(tunnel.SendFrame(RT_CMD_KEEPALIVE, nullptr, 0), 28);
    // The keep-alive may overtake the large frame: each comes once.
    ASSERT_TRUE(qvtest::WaitFor([&] {
        return server.CountFrames(RT_CMD_KEEPALIVE, true) == 1 && server.CountFrames(RT_CMD_PORT, true) == 1;
    }));
    EXPECT_FALSE(owner.busy.load());
}

// A peer that never acknowledges: once KCP holds its limit, each cycle's refused send keeps the
// frame first, sets the busy flag and counts; the line with the running count comes at once,
// then at most once a second, not once a cycle.
TEST_F(JTunnelLink, RefusedSendsSetBusyAndAreCountedEachCycle)
{
    const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    StartTunnel(ntohs(addr.sin_port));
    for (int i = 0; i < CJTunnel::kBusyWaitSnd + 10; ++i)
        ASSERT_EQ(tunnel.SendFrame(RT_CMD_PORT, "x", 1), 29);
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.LogCount("推送延迟. CT:") >= 1; }));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.LogCount("推送延迟. CT:") >= 2; }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(owner.busy.load());
    {
        std::lock_guard<std::mutex> guard(owner.lock);
        std::vector<unsigned> counts;
        for (const auto& l : owner.logs)
            if (l.rfind("推送延迟. CT:", 0) == 0)
                counts.push_back(static_cast<unsigned>(std::stoul(l.substr(std::string("推送延迟. CT:").size()))));
        ASSERT_GE(counts.size(), 2u);
        EXPECT_EQ(counts[0], 1u);
        // Every cycle's refusal is counted between two lines.
        EXPECT_LE(counts.size(), 2u + static_cast<std::size_t>(seconds));
        EXPECT_GT(counts[1], 10u);
    }
    tunnel.Stop();
    ::close(silent);
}

// A tunnel that cannot open (no port, no host) tries again once a second: a minute gives
// about sixty tries, not sixty thousand.
TEST(JTunnelOpen, FailedOpenIsRetriedOnceASecond)
{
    for (const char* host : {"127.0.0.1", ""}) {
        qvsys::CFakeClock clock;
        qvsys::CScopedClock useClock(clock);
        CTunnelOwner quiet;
        qvporthub::CJTunnel failing(quiet);
        ASSERT_EQ(failing.Start(host, host[0] ? 0 : 6182, 0), 0);
        const auto failures = [&] { return quiet.LogCount("加速器开启端口...失败.Err=-1"); };
        ASSERT_TRUE(qvtest::WaitFor([&] { return failures() == 1; })) << host;
        for (int second = 1; second <= 60; ++second) {
            qvtest::WaitFor([] { return false; }, std::chrono::milliseconds(second % 20 == 0 ? 100 : 2));
            EXPECT_EQ(failures(), static_cast<std::size_t>(second)) << host;
            clock.Advance(1000);
            ASSERT_TRUE(qvtest::WaitFor([&] { return failures() == static_cast<std::size_t>(second) + 1; })) << host;
        }
        EXPECT_FALSE(failing.IsOpen());
        failing.Stop();
    }
}

TEST_F(JTunnelLink, DatagramsFromAnotherSourceAreDropped)
{
    server.SetAnswerKeepAlive(false);
    StartTunnel(server.UdpPort());
    // The server learns the tunnel's address from its first segment.
    ASSERT_EQ(tunnel.SendFrame(RT_CMD_KEEPALIVE, nullptr, 0), 28);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_KEEPALIVE, true) == 1; }));
    // A well-formed KCP segment of the conversation carrying a gateway heartbeat.
    std::vector<std::vector<char>> segments;
    qvwire::CKcp forger(kTunnelConv, nullptr);
    forger.SetOutput([&](const char* b, int n, qvwire::CKcp&, void*) {
        segments.emplace_back(b, b + n);
        return n;
    });
    const auto frame = qvwire::BuildRPFrame(qvwire::RP_MARKERS_RT, qvwire::RPFrameHeader{RT_CMD_GW_HEARTBEAT});
    forger.Send(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
    forger.Update(qvporthub::CJTunnel::KcpClock());
    forger.Flush();
    ASSERT_FALSE(segments.empty());

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(tunnel.LocalPort()));
    for (const auto& s : segments)
        ::sendto(fd, s.data(), s.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
    ASSERT_TRUE(qvtest::WaitFor([&] { return tunnel.ForeignDatagrams() >= segments.size(); }));
    EXPECT_EQ(owner.FrameCount(), 0u);

    // The same frame from the real peer is taken.
    server.SendUdpFrame(RT_CMD_GW_HEARTBEAT, {});
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.FrameCount() == 1; }));
}

// The system's refusals of what goes to the peer (its port closed) are heard at once and
// last until the peer is heard again; a peer that drops everything is no refusal.
TEST_F(JTunnelLink, RefusalsLastUntilThePeerIsHeardAgain)
{
    StartTunnel(server.UdpPort());
    ASSERT_EQ(tunnel.SendFrame(RT_CMD_KEEPALIVE, nullptr, 0), 28);
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.FrameCount() == 1; }));  // its answer
    EXPECT_FALSE(tunnel.PeerRefuses());

    server.SetDropUdp(true);
    ASSERT_EQ(tunnel.SendFrame(RT_CMD_KEEPALIVE, nullptr, 0), 28);
    // Sent again and again while unacknowledged, and dropped each time.
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.DroppedDatagrams() >= 3; }));
    EXPECT_FALSE(tunnel.PeerRefuses());

    server.Stop();  // its port is closed: the next retransmissions are refused
    ASSERT_TRUE(qvtest::WaitFor([&] { return tunnel.PeerRefuses(); }));

    // Back on the same port: the segments still unacknowledged reach it and its acks clear it.
    server.SetDropUdp(false);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(qvtest::WaitFor([&] { return !tunnel.PeerRefuses(); }));
}

// What the tunnel holds is every byte it took and the peer never acknowledged, at any moment:
// read over and over while the worker moves each frame into KCP, it never misses the frame on
// its way, and the stop tells the same.
TEST_F(JTunnelLink, WhatItHoldsCountsAFrameOnItsWayIntoKcp)
{
    server.SetDropUdp(true);  // nothing is ever acknowledged
    StartTunnel(server.UdpPort());
    std::uint64_t total = 0;
    int misread = 0;
    for (std::uint32_t i = 0; i < 100; ++i) {
        // Two segments each: never the direct path, always the worker's hand-over.
        const auto body = Pattern(2000 + i, i);
        const std::uint64_t progress = tunnel.Progress();
        ASSERT_EQ(tunnel.SendFrame(RT_CMD_PORT, body.data(), static_cast<int>(body.size())),
                  static_cast<int>(body.size() + 28));
        total += body.size() + 28;
        const auto limit = std::chrono::steady_clock::now() + qvtest::Patient(qvtest::kWaitLimit);
        while (tunnel.Progress() == progress) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the worker never took frame " << i;
            misread += tunnel.HeldBytes() != total ? 1 : 0;
        }
        misread += tunnel.HeldBytes() != total ? 1 : 0;
    }
    EXPECT_EQ(misread, 0);
    tunnel.Stop();
    EXPECT_EQ(tunnel.Undelivered().frames, 100u);
    EXPECT_EQ(tunnel.Undelivered().bytes, total);
}

TEST_F(JTunnelLink, StopEndsTheWorkerAndClosesTheSocket)
{
    StartTunnel(server.UdpPort());
    tunnel.Stop();
    EXPECT_FALSE(tunnel.IsRunning());
    EXPECT_FALSE(tunnel.IsOpen());
    std::lock_guard<std::mutex> guard(owner.lock);
    ASSERT_GE(owner.logs.size(), 2u);
    EXPECT_EQ(owner.logs[owner.logs.size() - 2], "加速器关闭端口.");
    EXPECT_EQ(owner.logs.back(), "加速器停止.");
}

// A server given by name: a tunnel stops while the name is still looked up, and one that
// waits for the answer opens with it, its attempt's first line written once.
TEST_F(JTunnelLink, OpensOnceItsServersNameIsKnown)
{
    qvtest::CHeldNames names({{"old.plant", "127.0.0.1"}, {"rt.plant", "127.0.0.1"}}, true);
    {
        CTunnelOwner quiet;
        CJTunnel stopped(quiet);
        ASSERT_EQ(stopped.Start("old.plant", server.UdpPort(), 0), 0);
        ASSERT_TRUE(qvtest::WaitFor([&] { return names.Waiting() == 1; }));
        stopped.Stop();
        EXPECT_EQ(quiet.LogCount("加速器开启端口...失败"), 0u);
    }
    EXPECT_EQ(names.Waiting(), 1);
    ASSERT_EQ(tunnel.Start("rt.plant", server.UdpPort(), 0), 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return names.Waiting() == 2; }));
    names.Release();
    ASSERT_TRUE(qvtest::WaitFor([&] { return tunnel.IsOpen(); }));
    EXPECT_EQ(names.Lookups("rt.plant"), 1);
    {
        std::lock_guard<std::mutex> guard(owner.lock);
        EXPECT_EQ(std::count(owner.logs.begin(), owner.logs.end(), std::string("加速器开启端口...")), 1);
    }
    ASSERT_EQ(tunnel.SendFrame(RT_CMD_KEEPALIVE, nullptr, 0), 28);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_KEEPALIVE, true) == 1; }));
}

TEST(JTunnelLifetime, DestroyedRightAfterStartWhileStillOpening)
{
    // A peer that cannot be opened keeps the worker retrying its open step; deleting the tunnel
    // must wait for it rather than leave it running on freed memory.
    CTunnelOwner owner;
    for (int i = 0; i < 3; ++i) {
        auto tunnel = std::make_unique<CJTunnel>(owner);
        tunnel->Start("127.0.0.1", 0, 0);
        tunnel.reset();
    }
    EXPECT_GE(owner.LogCount("加速器停止."), 3u);
}

} // namespace
