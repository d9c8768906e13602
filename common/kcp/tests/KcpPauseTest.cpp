// A peer that stops for a while (its process paused) and then goes on: what it held in its
// socket buffer is answered late, long after it was sent. Fake clock, one tick a millisecond.
#include "common/kcp/Kcp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

using qvwire::CKcp;

namespace {

constexpr std::uint32_t kConv = 0x51900001;
// Datagrams the paused peer's socket buffer holds (about 200 KiB of full segments); more
// arriving at once are lost, as a burst into a small buffer is.
constexpr std::size_t kPeerBuffer = 150;

// The tunnel's fastest profile: nodelay 1, interval 10, resend 2, nc 1, minimum RTO 20 ms;
// with or without the path sender.
void TunnelProfile(CKcp& k, bool pathSender)
{
    k.SetWndSize(1024, 1024);
    k.SetMtu(1350);
    k.SetNoDelay(1, 10, 2, 1);
    k.SetMinRto(20);
    k.SetPathSender(pathSender);
}

class CPausePath {
public:
    explicit CPausePath(bool pathSender)
    {
        TunnelProfile(m_a, pathSender);
        TunnelProfile(m_b, pathSender);
        m_a.SetOutput([this](const char* buf, int len, CKcp&, void*) {
            if (m_toB.size() < kPeerBuffer)
                m_toB.emplace_back(buf, buf + len);
            return 0;
        });
        m_b.SetOutput([this](const char* buf, int len, CKcp&, void*) {
            m_toA.emplace_back(buf, buf + len);
            return 0;
        });
    }

    CKcp& A() { return m_a; }
    std::uint32_t Now() const { return m_now; }
    std::size_t ReceivedBytes() const { return m_received; }
    void Pause(bool paused) { m_paused = paused; }

    // One millisecond: each side reads what reached it and runs its clock; the paused side
    // does neither.
    void Tick()
    {
        ++m_now;
        if (!m_paused) {
            Deliver(m_toB, m_b);
            m_b.Update(m_now);
            std::vector<char> msg(64 * 1024);
            int n = 0;
            while ((n = m_b.Recv(msg.data(), static_cast<int>(msg.size()))) > 0)
                m_received += static_cast<std::size_t>(n);
        }
        Deliver(m_toA, m_a);
        m_a.Update(m_now);
    }

    void Run(std::uint32_t ms)
    {
        for (std::uint32_t i = 0; i < ms; ++i)
            Tick();
    }

private:
    static void Deliver(std::deque<std::vector<char>>& queue, CKcp& to)
    {
        std::deque<std::vector<char>> due;
        due.swap(queue);
        for (const auto& d : due)
            to.Input(d.data(), static_cast<long>(d.size()));
    }

    CKcp m_a{kConv, nullptr};
    CKcp m_b{kConv, nullptr};
    std::deque<std::vector<char>> m_toB;
    std::deque<std::vector<char>> m_toA;
    std::uint32_t m_now = 0;
    std::size_t m_received = 0;
    bool m_paused = false;
};

// The peer's late answers to what it held tell of round trips of seconds. A burst sent after
// it is back is answered in a millisecond; what of it the peer's buffer lost is sent again
// at the pace of those answers, not after the seconds the late ones spoke of.
TEST(KcpPause, BurstAfterAPeersPauseIsResentAtThePaceOfFreshAnswers)
{
    for (const bool pathSender : {false, true})
    for (const std::uint32_t pauseMs : {5000u, 10000u, 17000u}) {
        SCOPED_TRACE(std::to_string(pauseMs) + (pathSender ? " ms, path sender" : " ms"));
        CPausePath path(pathSender);
        const std::vector<char> small(16, 'k');
        ASSERT_EQ(path.A().Send(small.data(), static_cast<int>(small.size())), 0);
        path.Run(100);
        ASSERT_EQ(path.ReceivedBytes(), small.size());

        path.Pause(true);
        path.Run(1000);
        ASSERT_EQ(path.A().Send(small.data(), static_cast<int>(small.size())), 0);  // a keep-alive
        path.Run(pauseMs - 1000);
        path.Pause(false);
        path.Run(5000);
        ASSERT_EQ(path.ReceivedBytes(), 2 * small.size());
        ASSERT_EQ(path.A().WaitSnd(), 0);

        // 1 MiB at once: far more than the peer's buffer takes in one go.
        const std::vector<char> chunk(8192, 'd');
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(path.A().Send(chunk.data(), static_cast<int>(chunk.size())), 0);
        const std::uint32_t start = path.Now();
        const std::size_t want = 2 * small.size() + (1u << 20);
        while (path.ReceivedBytes() < want && path.Now() - start < 60000)
            path.Tick();
        EXPECT_EQ(path.ReceivedBytes(), want);
        // Each round the buffer takes its share, then the rest waits a fresh RTO (tens of ms).
        EXPECT_LT(path.Now() - start, 1000u);
        // The path sender resends a silent path's oldest segment every second, past KCP's
        // count of copies for a dead link: the tunnel judges its link by its keep-alives.
        if (!pathSender) {
            EXPECT_EQ(path.A().State(), 0);
        }
    }
}

// A transfer under way when the peer stops: what its buffer did not take is sent again and
// again, further apart each time, while it is away. Once it answers again the rest goes at the
// pace of its answers, not after the longest of those waits.
TEST(KcpPause, TransferUnderWayGoesOnSoonAfterThePeerIsBack)
{
    for (const bool pathSender : {false, true})
    for (const std::uint32_t pauseMs : {5000u, 10000u, 17000u}) {
        SCOPED_TRACE(std::to_string(pauseMs) + (pathSender ? " ms, path sender" : " ms"));
        CPausePath path(pathSender);
        path.Run(100);
        const std::vector<char> chunk(8192, 'd');
        std::size_t queued = 0;
        // 64 KiB a second from 2 s before the pause until 1 MiB is queued.
        auto feed = [&](std::uint32_t ms) {
            for (std::uint32_t i = 0; i < ms; ++i) {
                if (queued < (1u << 20) && path.Now() % 125 == 0) {
                    ASSERT_EQ(path.A().Send(chunk.data(), static_cast<int>(chunk.size())), 0);
                    queued += chunk.size();
                }
                path.Tick();
            }
        };
        feed(2000);
        path.Pause(true);
        feed(pauseMs);
        path.Pause(false);
        const std::uint32_t resumed = path.Now();
        while (path.ReceivedBytes() < (1u << 20) && path.Now() - resumed < 60000)
            feed(1);
        EXPECT_EQ(path.ReceivedBytes(), 1u << 20);
        // What was queued by the resume arrives within a second of it; the rest as fed.
        const std::uint32_t fedUntil = resumed + (pauseMs < 14000 ? 14000 - pauseMs : 0);
        EXPECT_LT(path.Now(), std::max(fedUntil, resumed) + 1000);
    }
}

} // namespace
