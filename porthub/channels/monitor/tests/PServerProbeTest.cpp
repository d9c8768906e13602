// The status probe of one programming server over loopback against the fake hub peer, and
// the reader of the reply body.
#include "common/sys/FakeClock.h"
#include "common/wire/BinArchive.h"
#include "porthub/channels/monitor/PServerStatus.h"
#include "porthub/channels/monitor/PServerThread.h"
#include "tests/support/HeldNames.h"
#include "tests/support/TestSupport.h"
#include "testpeers/FakeHubPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace qvporthub {
namespace {

struct TSink : IPServerStatusSink {
    void PostStatus(std::unique_ptr<TPServerStatus> status) override
    {
        std::lock_guard guard(lock);
        records.push_back(*status);
    }
    std::vector<TPServerStatus> Records()
    {
        std::lock_guard guard(lock);
        return records;
    }
    std::size_t Count() { return Records().size(); }
    std::mutex lock;
    std::vector<TPServerStatus> records;
};

// A reply body: U and T connections and what a version-2 server adds.
std::vector<std::uint8_t> Body(std::uint16_t version, std::uint32_t u, std::uint32_t t)
{
    qvwire::CBinArchive ar(4096);
    ar.WriteUInt32(u);
    if (version >= 1) {
        ar.WriteUInt32(t);
        ar.WriteString("a");
        ar.WriteString("b");
        ar.WriteByte(1);  // U statistics
        ar.WriteUInt32(1700000000);
        ar.WriteUInt32(60);
        ar.WriteDouble(2048.0);
        ar.WriteDouble(1.0);
        ar.WriteDouble(2.0);
        for (std::uint32_t v : {0u, 11u, 12u, 13u, 14u})
            ar.WriteUInt32(v);
        ar.WriteByte(0);  // T statistics
        ar.WriteByte(1);  // U hourly
        ar.WriteUInt32(3);
        for (int i = 0; i < 24; ++i)
            ar.WriteFloat(static_cast<float>(i * 1024));
        ar.WriteByte(2);  // T hourly: not 1, nothing follows
        ar.WriteByte(0);
        ar.WriteByte(0);
    }
    if (version >= 2) {
        for (std::uint32_t v : {7200u, 5u, 4u, 1u})
            ar.WriteUInt32(v);
        ar.WriteByte(1);
        ar.WriteUInt16(3);
        ar.WriteUInt16(9);
    }
    const auto* p = ar.Buffer();
    return {p, p + ar.Length()};
}

TEST(PServerStatusBody, ReadsEachVersionAndStopsAtTheEnd)
{
    const auto v2 = Body(2, 5, 6);
    TPServerStatus full;
    ReadPServerStatusBody(2, v2.data(), static_cast<int>(v2.size()), full);
    EXPECT_EQ(full.m_u.m_nConnections, 5);
    EXPECT_EQ(full.m_t.m_nConnections, 6);
    EXPECT_EQ(full.m_u.m_nPeriod, 60);
    EXPECT_DOUBLE_EQ(full.m_u.m_dAvgRate, 2048.0);
    EXPECT_EQ(full.m_u.m_nBytesSent, 14u);
    EXPECT_EQ(full.m_u.m_bHourly, 1);
    EXPECT_EQ(full.m_u.m_nHourIndex, 3);
    EXPECT_FLOAT_EQ(full.m_u.m_hourly[23], 23 * 1024.0f);
    EXPECT_EQ(full.m_t.m_bHourly, 2);        // kept as received, nothing read behind it
    EXPECT_EQ(full.m_t.m_nHourIndex, 0);
    EXPECT_EQ(full.m_dwUptime, 7200u);
    EXPECT_EQ(full.m_nVqInvalid, 1u);
    EXPECT_EQ(full.m_nUnhealthyConns, 3);
    EXPECT_EQ(full.m_nUnhealthyIndex, 9);

    // Version 0 takes only the U count; a higher version reads as 2.
    TPServerStatus v0;
    ReadPServerStatusBody(0, v2.data(), static_cast<int>(v2.size()), v0);
    EXPECT_EQ(v0.m_u.m_nConnections, 5);
    EXPECT_EQ(v0.m_t.m_nConnections, 0);
    TPServerStatus v7;
    ReadPServerStatusBody(7, v2.data(), static_cast<int>(v2.size()), v7);
    EXPECT_EQ(v7.m_nUnhealthyIndex, 9);

    // A body cut short: what is there is read, the rest stays zero, and no later field is
    // taken from the bytes of a field that did not fit.
    for (std::size_t cut : {std::size_t(2), std::size_t(6), std::size_t(40), v2.size() - 3}) {
        TPServerStatus st;
        ReadPServerStatusBody(2, v2.data(), static_cast<int>(cut), st);
        EXPECT_EQ(st.m_u.m_nConnections, cut >= 4 ? 5 : 0) << cut;
        EXPECT_EQ(st.m_nUnhealthyIndex, 0) << cut;
        if (cut < v2.size() - 10) {
            EXPECT_EQ(st.m_dwUptime, 0u) << cut;
        }
    }
}

class PServerProbe : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.Start());
        thread = std::make_unique<CPServerThread>(&sink, "S1", "127.0.0.1", peer.Port());
        thread->m_nRow = 0;
    }
    void TearDown() override { thread.reset(); }
    std::vector<qvpeers::THubRecord> Queries()
    {
        std::vector<qvpeers::THubRecord> out;
        for (auto& r : peer.Received())
            if (r.command == PSERVER_STATUS_QUERY)
                out.push_back(r);
        return out;
    }
    void Advance(int seconds)
    {
        clock.AdvanceSeconds(static_cast<std::uint64_t>(seconds));
        thread->Wake();
    }

    qvsys::CFakeClock clock;
    qvsys::CScopedClock scoped{clock};
    qvpeers::CFakeHubPeer peer;
    TSink sink;
    std::unique_ptr<CPServerThread> thread;
};

TEST_F(PServerProbe, QueriesEveryTenSecondsAndShowsReplies)
{
    peer.SetStatusScript([](const qvpeers::THubRecord& q) {
        return qvpeers::CFakeHubPeer::StatusReply(q, 2, Body(2, 5, 6));
    });
    thread->Start();
    ASSERT_TRUE(qvtest::WaitFor([&] { return sink.Count() >= 2; }));
    auto records = sink.Records();
    // No reply yet at the first pass: an offline record at once, then the reply.
    EXPECT_EQ(records[0].m_nOnline, 0);
    EXPECT_EQ(records[0].m_nResponseMs, -1);
    EXPECT_EQ(records[1].m_nOnline, 1);
    EXPECT_EQ(records[1].Load(), 11);
    EXPECT_EQ(records[1].m_nRow, 0);
    auto queries = Queries();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].words[0], 1u);
    EXPECT_EQ(queries[0].payload, (std::vector<std::uint8_t>{0x3F, 0, 0, 0}));

    Advance(9);
    Advance(1);
    ASSERT_TRUE(qvtest::WaitFor([&] { return Queries().size() == 2; }));
    EXPECT_EQ(Queries()[1].words[0], 2u);
    // The tick count does not move on the fake clock: no response time.
    ASSERT_TRUE(qvtest::WaitFor([&] { return sink.Count() == 3; }));
    EXPECT_EQ(sink.Records()[2].m_nResponseMs, -1);
}

TEST_F(PServerProbe, ResponseTimeOnlyForTheLatestQuery)
{
    std::atomic<int> lag{0};
    peer.SetStatusScript([&](const qvpeers::THubRecord& q) {
        qvpeers::THubRecord query = q;
        query.words[0] -= static_cast<std::uint32_t>(lag.load());  // answer an older request
        clock.Advance(25);
        return qvpeers::CFakeHubPeer::StatusReply(query, 0, Body(0, 1, 0));
    });
    // Each query goes at the tick count given (record 0 is the offline one of the first pass).
    const struct {
        std::uint64_t tick;
        int lag;
        std::int32_t responseMs;
    } steps[] = {
        {1000, 0, 25},
        {(1ull << 32) - 10, 0, 25},  // the 32-bit tick count wraps before the answer comes
        {20000, 1, -1},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        lag = steps[i].lag;
        if (i == 0) {
            clock.SetTickMs(steps[i].tick);
            thread->Start();
        } else {
            clock.SetTickMs(steps[i].tick - 10000);
            Advance(10);
        }
        ASSERT_TRUE(qvtest::WaitFor([&] { return sink.Count() >= i + 2; })) << i;
        EXPECT_EQ(sink.Records()[i + 1].m_nOnline, 1) << i;
        EXPECT_EQ(sink.Records()[i + 1].m_nResponseMs, steps[i].responseMs) << i;
    }
}

TEST_F(PServerProbe, SilentServerIsOfflineAtOnceThenEvery31Seconds)
{
    thread->Start();
    ASSERT_TRUE(qvtest::WaitFor([&] { return sink.Count() == 1 && Queries().size() == 1; }));
    Advance(30);
    ASSERT_TRUE(qvtest::WaitFor([&] { return Queries().size() == 2; }));
    EXPECT_EQ(sink.Count(), 1u);
    Advance(1);
    ASSERT_TRUE(qvtest::WaitFor([&] { return sink.Count() == 2; }));
    EXPECT_EQ(sink.Records()[1].m_nOnline, 0);
    // A clock set back does not stall the queries.
    clock.SetTime64(clock.WallMs() / 1000 - 3600);
    thread->Wake();
    const std::size_t before = Queries().size();
    int advanced = 0;
    ASSERT_TRUE(qvtest::WaitFor([&] {
        if (Queries().size() > before)
            return true;
        if (advanced < 30) {
            ++advanced;
            Advance(1);
        }
        return false;
    }));
    EXPECT_GE(advanced, 10);
}

TEST_F(PServerProbe, ForeignAndBrokenDatagramsAreDropped)
{
    peer.SetStatusScript([](const qvpeers::THubRecord& q) {
        qvpeers::THubRecord reply = qvpeers::CFakeHubPeer::StatusReply(q, 1, {});
        return reply;  // empty body: dropped
    });
    thread->Start();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Queries().size() == 1 && sink.Count() == 1; }));
    peer.SendRaw({1, 2, 3, 4});
    qvpeers::THubRecord other;
    other.command = 4999;
    other.payload = {1, 0, 0, 0};
    peer.Send(other);
    auto good = qvpeers::CFakeHubPeer::StatusReply(Queries()[0], 0, Body(0, 3, 0));
    auto bytes = qvpeers::CFakeHubPeer::Build(good);
    bytes[bytes.size() - 6] ^= 0xFF;  // CRC broken
    peer.SendRaw(bytes);
    peer.Send(good);
    ASSERT_TRUE(qvtest::WaitFor([&] { return sink.Count() == 2; }));
    EXPECT_EQ(sink.Records()[1].m_u.m_nConnections, 3);
}

// A server given by name: a probe whose lookup is not answered stops at once, and one that
// waits for the answer sends its first query as soon as the name is known.
TEST(PServerProbeByName, StopsWhileTheNameIsLookedUpAndQueriesOnceItIsKnown)
{
    qvtest::CHeldNames names({{"old.plant", "127.0.0.1"}, {"hub.plant", "127.0.0.1"}}, true);
    qvsys::CFakeClock clock;
    qvsys::CScopedClock scoped{clock};
    qvpeers::CFakeHubPeer peer;
    ASSERT_TRUE(peer.Start());
    TSink sink;
    const auto queries = [&] {
        std::size_t n = 0;
        for (const auto& r : peer.Received())
            n += r.command == PSERVER_STATUS_QUERY ? 1 : 0;
        return n;
    };
    auto first = std::make_unique<CPServerThread>(&sink, "S1", "old.plant", peer.Port());
    first->Start();
    ASSERT_TRUE(qvtest::WaitFor([&] { return names.Waiting() == 1; }));
    first->Stop();
    EXPECT_FALSE(first->IsRunning());
    EXPECT_EQ(names.Waiting(), 1);
    first.reset();

    auto second = std::make_unique<CPServerThread>(&sink, "S2", "hub.plant", peer.Port());
    second->Start();
    ASSERT_TRUE(qvtest::WaitFor([&] { return names.Waiting() == 2; }));
    EXPECT_EQ(queries(), 0u);
    names.Release();
    ASSERT_TRUE(qvtest::WaitFor([&] { return queries() == 1; }));
    EXPECT_EQ(names.Lookups("hub.plant"), 1);
    second->Stop();
}

TEST(PServerProbeStop, JoinsTheWorkerBeforeTheObjectGoes)
{
    TSink sink;
    auto thread = std::make_unique<CPServerThread>(&sink, "S", "no.such.host.invalid", 0);
    EXPECT_EQ(thread->Port(), 5193);
    thread->Start();
    thread->Stop();
    EXPECT_FALSE(thread->IsRunning());
}

} // namespace
} // namespace qvporthub
