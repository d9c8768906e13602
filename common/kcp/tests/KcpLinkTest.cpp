// Two endpoints over the in-process lossy link: whole message streams both ways, window
// probing when the receiver stops reading, and fast retransmission.
#include "LossyLink.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using qvkcptest::CLossyLink;
using qvkcptest::TLinkFaults;
using qvwire::CKcp;

namespace {

constexpr std::uint32_t CONV = 0x51900001;

struct TProfile {
    int nodelay = 0, interval = 100, resend = 0, nc = 0;
    int minRto = 0;  // 0 keeps what the no-delay setting chose
    int sndWnd = 32, rcvWnd = 128, mtu = 1400;

    void Apply(CKcp& k) const
    {
        k.SetNoDelay(nodelay, interval, resend, nc);
        if (minRto > 0)
            k.SetMinRto(minRto);
        k.SetWndSize(sndWnd, rcvWnd);
        k.SetMtu(mtu);
    }
};

const TProfile kDefault{};
// The tunnel's fastest and its slow link-speed profiles.
const TProfile kTunnelFast{1, 10, 2, 1, 20, 1024, 1024, 1350};
const TProfile kTunnelSlow{0, 200, 0, 0, 0, 1024, 1024, 1350};

// One direction of traffic: messages of chosen sizes with contents derived from their index.
class CMessageStream {
public:
    CMessageStream(const CKcp& k, std::uint32_t seed)
    {
        const int mss = k.Mss();
        const int most = k.MaxMessageSize();
        m_sizes = {1, 2, mss - 1, mss, mss + 1, 3 * mss, 4096, 65536, most, most - 1, 7};
        std::mt19937 rng(seed);
        for (int i = 0; i < 40; ++i)
            m_sizes.push_back(std::uniform_int_distribution<int>(1, 20000)(rng));
        m_buf.resize(static_cast<std::size_t>(most));
    }

    static char ByteAt(std::size_t msg, std::size_t j)
    {
        return static_cast<char>((msg * 131 + j * 7 + (j >> 9)) & 0xFF);
    }

    void Pump(CKcp& from)
    {
        while (m_next < m_sizes.size() && from.WaitSnd() < 2 * from.SndWnd()) {
            std::string msg(static_cast<std::size_t>(m_sizes[m_next]), '\0');
            for (std::size_t j = 0; j < msg.size(); ++j)
                msg[j] = ByteAt(m_next, j);
            ASSERT_EQ(from.Send(msg.data(), static_cast<int>(msg.size())), 0) << "message " << m_next;
            ++m_next;
        }
    }

    void Drain(CKcp& to)
    {
        while (to.PeekSize() >= 0) {
            const int n = to.Recv(m_buf.data(), static_cast<int>(m_buf.size()));
            ASSERT_LT(m_got, m_sizes.size()) << "more messages than sent";
            ASSERT_EQ(n, m_sizes[m_got]) << "message " << m_got;
            for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
                ASSERT_EQ(m_buf[j], ByteAt(m_got, j)) << "message " << m_got << " byte " << j;
            ++m_got;
        }
    }

    bool Done() const { return m_got == m_sizes.size(); }
    std::size_t Received() const { return m_got; }

private:
    std::vector<int> m_sizes;
    std::vector<char> m_buf;
    std::size_t m_next = 0;
    std::size_t m_got = 0;
};

struct TStreamCase {
    const char* name;
    TProfile profile;
    TLinkFaults faults;
};

void PrintTo(const TStreamCase& c, std::ostream* os) { *os << c.name; }

class KcpStream : public ::testing::TestWithParam<TStreamCase> {};

TEST_P(KcpStream, BothDirectionsArriveWholeAndInOrder)
{
    const TStreamCase& c = GetParam();
    CKcp a(CONV, nullptr), b(CONV, nullptr);
    c.profile.Apply(a);
    c.profile.Apply(b);
    CLossyLink link(a, b, c.faults, 12345);
    CMessageStream ab(a, 1), ba(b, 2);

    const bool done = link.RunUntil(
        [&] {
            ab.Pump(a);
            ba.Pump(b);
            ab.Drain(b);
            ba.Drain(a);
            if (HasFatalFailure())
                return true;
            return ab.Done() && ba.Done() && a.WaitSnd() == 0 && b.WaitSnd() == 0;
        },
        900000);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(done) << "a->b " << ab.Received() << ", b->a " << ba.Received() << " messages by "
                      << link.Now() << " ms";
    RecordProperty("simulated_ms", static_cast<int>(link.Now()));
    RecordProperty("datagrams", static_cast<int>(link.sent[0] + link.sent[1]));
    EXPECT_LE(link.largest, static_cast<std::size_t>(c.profile.mtu));
    EXPECT_EQ(link.refused, 0u);
    EXPECT_EQ(a.State(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Links, KcpStream,
    ::testing::Values(TStreamCase{"CleanDefault", kDefault, {0, 0, 20, 0}},
                      TStreamCase{"CleanTunnelFast", kTunnelFast, {0, 0, 20, 0}},
                      TStreamCase{"Loss5Default", kDefault, {0.05, 0.02, 20, 30}},
                      TStreamCase{"Loss10TunnelFast", kTunnelFast, {0.10, 0.05, 20, 30}},
                      TStreamCase{"Loss10TunnelSlow", kTunnelSlow, {0.10, 0.05, 20, 50}}),
    [](const ::testing::TestParamInfo<TStreamCase>& info) { return std::string(info.param.name); });

// The receiver stops reading: its window closes, the sender stops and probes, and traffic
// resumes once the receiver drains its queue, with or without the receiver's own window tell.
class KcpWindowProbe : public ::testing::TestWithParam<bool> {};

TEST_P(KcpWindowProbe, ClosedWindowReopensAfterDrain)
{
    const bool loseTell = GetParam();
    CKcp a(CONV, nullptr), b(CONV, nullptr);
    b.SetWndSize(32, 16);
    CLossyLink link(a, b, {0, 0, 20, 0});
    constexpr int kMessages = 40;
    for (int i = 0; i < kMessages; ++i) {
        const std::string msg(100, static_cast<char>('A' + i % 26));
        ASSERT_EQ(a.Send(msg.data(), 100), 0);
    }

    ASSERT_TRUE(link.RunUntil([&] { return a.RemoteWnd() == 0; }, 10000));
    // Closed: nothing more is delivered, and the sender keeps segments waiting.
    link.RunUntil([] { return false; }, 1000);
    EXPECT_EQ(a.RemoteWnd(), 0);
    EXPECT_GT(a.WaitSnd(), 0);

    // After the probe delay the sender asks; the receiver, still full, answers with 0.
    ASSERT_TRUE(link.RunUntil([&] { return a.Stats().probesSent >= 1; }, 10000));
    ASSERT_TRUE(link.RunUntil([&] { return b.Stats().windowTells >= 1; }, 1000));
    link.RunUntil([] { return false; }, 100);
    EXPECT_EQ(a.RemoteWnd(), 0);

    bool tellLost = false;
    if (loseTell) {
        link.SetFilter([&](int from, const std::uint8_t* p, int len) {
            for (const auto& [cmd, sn] : qvkcptest::Segments(p, len))
                if (from == 1 && cmd == qvwire::KCP_CMD_WINS && !tellLost)
                    return tellLost = true;
            return false;
        });
    }
    const std::uint64_t tellsBefore = b.Stats().windowTells;
    const std::uint64_t probesBefore = a.Stats().probesSent;
    const std::uint32_t drainedAt = link.Now();
    int got = 0;
    char buf[200];
    const bool done = link.RunUntil(
        [&] {
            for (int n; (n = b.Recv(buf, sizeof buf)) > 0; ++got) {
                EXPECT_EQ(n, 100);
                EXPECT_EQ(buf[0], static_cast<char>('A' + got % 26)) << "message " << got;
            }
            return got == kMessages && a.WaitSnd() == 0;
        },
        60000);
    EXPECT_TRUE(done) << got << " messages";
    EXPECT_GT(b.Stats().windowTells, tellsBefore);  // the drain told the new window at once
    if (loseTell) {
        EXPECT_TRUE(tellLost);  // the sender's probing reopened the window instead
    } else {
        EXPECT_EQ(a.Stats().probesSent, probesBefore);
        EXPECT_LT(link.Now() - drainedAt, 2000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Tell, KcpWindowProbe, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "TellLost" : "TellArrives");
                         });

struct TResendCase {
    const char* name;
    int resend;
    bool expectFast;
};

void PrintTo(const TResendCase& c, std::ostream* os) { *os << c.name; }

class KcpResend : public ::testing::TestWithParam<TResendCase> {};

// Sends a 100-byte message from a whenever due(now, sent) says so and reads b, until
// done(now, sent, got) holds; false if limitMs pass first.
bool PumpMessages(CLossyLink& link, CKcp& a, CKcp& b, const std::function<bool(std::uint32_t, int)>& due,
                  const std::function<bool(std::uint32_t, int, int)>& done, std::uint32_t limitMs)
{
    const std::string msg(100, 'm');
    std::vector<char> buf(msg.size());
    int sent = 0;
    int got = 0;
    return link.RunUntil(
        [&] {
            if (due(link.Now(), sent)) {
                EXPECT_EQ(a.Send(msg.data(), 100), 0);
                ++sent;
            }
            while (b.Recv(buf.data(), static_cast<int>(buf.size())) > 0)
                ++got;
            return done(link.Now(), sent, got);
        },
        limitMs);
}

TEST_P(KcpResend, LostSegmentIsResentFastOrOnTimeout)
{
    const TResendCase& c = GetParam();
    CKcp a(CONV, nullptr), b(CONV, nullptr);
    a.SetNoDelay(1, 10, c.resend, 1);
    b.SetNoDelay(1, 10, c.resend, 1);
    CLossyLink link(a, b, {0, 0, 20, 0});
    bool dropped = false;
    link.SetFilter([&](int from, const std::uint8_t* p, int len) {
        for (const auto& [cmd, sn] : qvkcptest::Segments(p, len))
            if (from == 0 && cmd == qvwire::KCP_CMD_PUSH && sn == 0 && !dropped)
                return dropped = true;
        return false;
    });
    // One message per interval, so that each ack comes back in a datagram of its own: skips
    // are counted once per received datagram.
    ASSERT_TRUE(PumpMessages(
        link, a, b, [](std::uint32_t now, int sent) { return sent < 6 && now % 10 == 0; },
        [](std::uint32_t, int, int got) { return got == 6; }, 5000));
    EXPECT_TRUE(dropped);
    if (c.expectFast) {
        EXPECT_GE(a.Stats().retransmitsFast, 1u);
        EXPECT_EQ(a.Stats().retransmitsTimeout, 0u);
        EXPECT_LT(link.Now(), 200u);  // well before the first timeout (initial RTO 200 ms)
    } else {
        EXPECT_EQ(a.Stats().retransmitsFast, 0u);
        EXPECT_GE(a.Stats().retransmitsTimeout, 1u);
        // The timeout follows the estimate the acks of the later messages gave (round trip
        // 40 ms, so at least 50 ms after the send, then 20 ms to arrive), not the first
        // guess of 200 ms the segment was sent under.
        EXPECT_GE(link.Now(), 70u);
        EXPECT_LT(link.Now(), 200u);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, KcpResend,
                         ::testing::Values(TResendCase{"FastAfterTwoSkips", 2, true},
                                           TResendCase{"TimeoutWithoutFastResend", 0, false}),
                         [](const ::testing::TestParamInfo<TResendCase>& info) {
                             return std::string(info.param.name);
                         });

// One segment's resends keep meeting a full buffer while the peer answers everything else
// (a slow peer's socket overflowing): each waits longer than the last, as the acks of other
// segments say nothing of it, rather than going again every round trip until the sender
// takes the link for dead.
TEST(KcpResendBackOff, SegmentLostAgainAndAgainWhileThePeerAnswersBacksOff)
{
    CKcp a(CONV, nullptr), b(CONV, nullptr);
    kTunnelFast.Apply(a);
    kTunnelFast.Apply(b);
    CLossyLink link(a, b, {0, 0, 20, 0});
    constexpr std::uint32_t kLostUntil = 3000;
    int sendsWhileLost = 0;
    link.SetFilter([&](int from, const std::uint8_t* p, int len) {
        for (const auto& [cmd, sn] : qvkcptest::Segments(p, len)) {
            if (from == 0 && cmd == qvwire::KCP_CMD_PUSH && sn == 0 && link.Now() < kLostUntil) {
                ++sendsWhileLost;
                return true;
            }
        }
        return false;
    });
    // A message every 5 ms keeps the answers coming.
    ASSERT_TRUE(PumpMessages(
        link, a, b, [](std::uint32_t now, int) { return now < kLostUntil && now % 5 == 0; },
        [](std::uint32_t now, int sent, int got) { return now >= kLostUntil && got == sent; }, 20000));
    // Sent, resent fast while its resends are new, then on timeouts half as far apart again
    // each time: about a dozen sends in 3 s, where one each round trip (50 ms) would be 60.
    EXPECT_LE(sendsWhileLost, 16);
    EXPECT_EQ(a.State(), 0);
}

TEST(KcpFirstAnswer, ALostFirstAckHoldsAWideLineUpForLessThanASecond)
{
    // The path sender before any answer waits seconds to resend (it allows for the slowest
    // line); a window ask brings the peer's una sooner when the datagram of acks was lost.
    CKcp a(CONV, nullptr), b(CONV, nullptr);
    kTunnelFast.Apply(a);
    kTunnelFast.Apply(b);
    a.SetPathSender(true);
    CLossyLink link(a, b, {0, 0, 1, 0});
    bool dropped = false;
    link.SetFilter([&](int from, const std::uint8_t* p, int len) {
        for (const auto& segment : qvkcptest::Segments(p, len)) {
            if (from == 1 && segment.first == qvwire::KCP_CMD_ACK && !dropped) {
                dropped = true;
                return true;
            }
        }
        return false;
    });
    const std::vector<char> message(16 * 1024, 'w');
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(a.Send(message.data(), static_cast<int>(message.size())), 0);
    EXPECT_TRUE(link.RunUntil([&] { return a.WaitSnd() == 0; }, 1000));
    EXPECT_TRUE(dropped);
    EXPECT_EQ(a.Stats().retransmitsTimeout, 0u);
}

} // namespace
