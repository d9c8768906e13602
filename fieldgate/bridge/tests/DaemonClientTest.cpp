/*
 * Tests the watchdog datagram format and the client that sends and receives it. The frame test
 * alters one valid frame field by field; the client tests run the real worker, mostly against a
 * fake watchdog on a local port, and compare what arrived. They wait for conditions instead of
 * sleeping, because the worker runs on its own schedule. Two tests queue log records before Start,
 * which makes the split into batches predictable.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/wire/BinArchive.h"
#include "fieldgate/bridge/DaemonClient.h"
#include "fieldgate/bridge/DaemonFrame.h"
#include "testpeers/FakeWatchdog.h"
#include "tests/support/TestSupport.h"

using namespace qvfieldgate;
using qvpeers::CFakeWatchdog;

namespace {
std::vector<std::string> Strings(const std::vector<std::uint8_t>& payload, int count)
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, payload.data(), static_cast<int>(payload.size()));
    std::vector<std::string> out(count);
    for (auto& s : out)
        ar.ReadString(s);
    return out;
}
} // namespace

TEST(DaemonFrame, RoundTripAndEveryBrokenFieldRefused)
{
    const std::vector<std::uint8_t> payload = {1, 2, 3};
    const auto f = BuildDaemonFrame(DAEMON_MSG_EXIT, 7, payload.data(), payload.size());
    ASSERT_EQ(31u, f.size());
    const auto msg = ParseDaemonFrame(f.data(), f.size());
    ASSERT_TRUE(msg);
    EXPECT_EQ(DAEMON_MSG_EXIT, msg->type);
    EXPECT_EQ(7u, msg->value);
    EXPECT_EQ(payload, msg->payload);

    struct Case { const char* what; std::size_t at; std::uint8_t x; };
    // With 3 payload bytes the CRC starts at 23 and the tail at 27; offset 21 is the second
    // payload byte, which just the CRC can catch.
    for (const Case& c : {Case{"head", 0, 1}, Case{"crc", 20 + 3, 1}, Case{"tail", 27, 1}, Case{"payload", 21, 1}}) {
        auto bad = f;
        bad[c.at] ^= c.x;
        EXPECT_FALSE(ParseDaemonFrame(bad.data(), bad.size())) << c.what;
    }
    EXPECT_FALSE(ParseDaemonFrame(f.data(), f.size() - 1));
    // Lengths below 12 and near 4 GiB are refused, not wrapped into a read.
    for (std::uint32_t length : {0u, 11u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        auto bad = f;
        for (int i = 0; i < 4; ++i)
            bad[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        // In 32 bits 0xFFFFFFF0 plus 16 would be 0 and would pass the size check; 11 is one below
        // the smallest length.
        EXPECT_FALSE(ParseDaemonFrame(bad.data(), bad.size())) << length;
    }
}

class DaemonClientTest : public ::testing::Test {
protected:
    // The watchdog starts first because the client needs its port. The client isn't started here,
    // so that a test can queue work before the worker runs.
    void SetUp() override
    {
        ASSERT_TRUE(m_dog.Start());
        m_client = std::make_unique<CDaemonClient>("QVFieldGate", m_dog.Port());
    }
    CFakeWatchdog m_dog;
    // Declared after the watchdog and so destroyed before it: the worker is joined while its peer
    // still exists.
    std::unique_ptr<CDaemonClient> m_client;
};

TEST_F(DaemonClientTest, RegisterKeepAliveExitAndLogBatches)
{
    // Twenty records waiting before the worker's first pass go as 8, 8 and 4.
    for (int i = 0; i < 20; ++i)
        m_client->Log(nullptr, i % 2 ? -1 : 0, "Main", "line " + std::to_string(i));
    m_client->Start();
    m_client->SendRegister(120, "/opt/qv", "QVFieldGate");
    m_client->SendKeepAlive(120);
    m_client->SendExit();
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_dog.Received().size() >= 6; }));
    const auto got = m_dog.Received();
    std::vector<int> batches;
    int line = 0;
    for (const auto& r : got) {
        EXPECT_EQ(0, r.word10);
        EXPECT_EQ(0u, r.word12);
        if (r.type != DAEMON_MSG_LOG)
            continue;
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, r.payload.data(), static_cast<int>(r.payload.size()));
        std::string tag;
        std::int32_t count = 0;
        ar.ReadString(tag);
        ar.ReadInt32(count);
        EXPECT_EQ("QVFieldGate", tag);
        batches.push_back(count);
        // line runs on from frame to frame, so the check covers order across batches too.
        for (int i = 0; i < count; ++i, ++line) {
            // zero and level start at values the checks below refuse, so a read that stores
            // nothing shows up.
            std::uint8_t zero = 1;
            std::uint16_t time[8];
            std::int32_t z = 1, level = 5;
            std::string t, source, text;
            ar.ReadByte(zero);
            for (auto& w : time)
                ar.ReadUInt16(w);
            ar.ReadInt32(z);
            ar.ReadInt32(level);
            ar.ReadString(t);
            ar.ReadString(source);
            ar.ReadString(text);
            EXPECT_EQ(0, zero);
            EXPECT_EQ(0, time[2]);   // day of week always 0
            EXPECT_GE(time[0], 2000);
            EXPECT_EQ(line % 2 ? -1 : 0, level);
            EXPECT_EQ("Main", source);
            EXPECT_EQ("line " + std::to_string(line), text);
        }
        // Nothing missing and nothing left over: the count and the record layout account for the
        // whole payload.
        EXPECT_FALSE(ar.HasReadFailure());
        EXPECT_EQ(0, ar.Remaining());
    }
    EXPECT_EQ((std::vector<int>{8, 8, 4}), batches);

    std::vector<const qvpeers::TWatchdogRecord*> msgs;
    for (const auto& r : got)
        if (r.type != DAEMON_MSG_LOG)
            msgs.push_back(&r);
    ASSERT_EQ(3u, msgs.size());
    EXPECT_EQ(DAEMON_MSG_REGISTER, msgs[0]->type);
    EXPECT_EQ(120u, msgs[0]->value);
    EXPECT_EQ((std::vector<std::string>{"QVFieldGate", "/opt/qv", "QVFieldGate"}), Strings(msgs[0]->payload, 3));
    EXPECT_EQ(DAEMON_MSG_KEEPALIVE, msgs[1]->type);
    EXPECT_EQ(120u, msgs[1]->value);
    EXPECT_EQ(DAEMON_MSG_EXIT, msgs[2]->type);
    EXPECT_EQ(0u, msgs[2]->value);
    EXPECT_EQ((std::vector<std::string>{"QVFieldGate"}), Strings(msgs[2]->payload, 1));
    m_client->Stop();
}

// A burst of log records to a watchdog busy with each datagram, its receive buffer as the
// system gives it: paced, every frame arrives, in order.
TEST(DaemonClient, LogBurstReachesASlowWatchdogWhole)
{
    CFakeWatchdog dog;
    dog.SetSlow(std::chrono::microseconds(300));
    ASSERT_TRUE(dog.Start());
    CDaemonClient client("QVFieldGate", static_cast<std::uint16_t>(dog.Port()));
    // Below the log queue's limit of 10000, at which Push would empty it; 4000 records make 500
    // frames of 8.
    constexpr int kRecords = 4000;
    for (int i = 0; i < kRecords; ++i)
        client.Log(nullptr, 0, "RxHub", "上行数据:Len=" + std::to_string(1000 + i));
    client.SendKeepAlive(120);   // goes after every log frame of the pass
    client.Start();
    // Logs go out first in a pass, so a keep-alive in last place shows that the burst is over.
    const bool passed = qvtest::WaitFor([&] {
        const auto got = dog.Received();
        return !got.empty() && got.back().type == DAEMON_MSG_KEEPALIVE;
    });
    int frames = 0;
    for (const auto& r : dog.Received())
        frames += r.type == DAEMON_MSG_LOG ? 1 : 0;
    // Checked before passed, so a timeout still reports how many frames arrived.
    EXPECT_EQ(kRecords / CDaemonClient::kBatch, frames);
    ASSERT_TRUE(passed);
    const auto lines = dog.LogLines();
    ASSERT_EQ(static_cast<std::size_t>(kRecords), lines.size());
    for (int i = 0; i < kRecords; ++i)
        ASSERT_EQ("上行数据:Len=" + std::to_string(1000 + i), lines[static_cast<std::size_t>(i)].text) << i;
    client.Stop();
}

// Stopping waits for the messages queued before it, not for a second per step.
TEST_F(DaemonClientTest, StopSendsWhatIsQueuedAndEndsWithTheWorker)
{
    m_client->Start();
    // With the exit notice 201 messages, well under the queue's 1000, so none is cleared away.
    for (int i = 0; i < 200; ++i)
        m_client->SendKeepAlive(120);
    m_client->SendExit();
    const auto start = std::chrono::steady_clock::now();
    m_client->Stop();
    // Stop's drain limit of 30 times 100 ms plus its 500 ms pause make 3500 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, qvtest::Patient(std::chrono::milliseconds(3500)));
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_dog.Received().size() == 201; }));
    EXPECT_EQ(DAEMON_MSG_EXIT, m_dog.Received().back().type);
}

TEST_F(DaemonClientTest, OnlyCheckedFramesFromLoopbackArrive)
{
    m_client->Start();
    m_client->SendKeepAlive(120);
    // The watchdog learns the client's port from a datagram, so one must arrive before it can send
    // back.
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_dog.LastSenderPort() != 0; }));
    auto bad = CFakeWatchdog::Build(DAEMON_MSG_EXIT, 0);
    // The tail is the last 4 bytes, so the fifth from the end is the last CRC byte.
    bad[bad.size() - 5] ^= 0xFF;   // CRC
    m_dog.SendToBridge(bad);
    auto badTail = CFakeWatchdog::Build(DAEMON_MSG_EXIT, 0);
    badTail.back() = 0;
    m_dog.SendToBridge(badTail);
    m_dog.SendToBridge({1, 2, 3});
    // A good one from another source port of 127.0.0.1 counts.
    m_dog.SendToBridge(CFakeWatchdog::Build(DAEMON_MSG_EXIT, 0), true);
    std::vector<TDaemonMsg> in;
    ASSERT_TRUE(qvtest::WaitFor([&] {
        for (auto& m : m_client->TakeIncoming())
            in.push_back(m);
        return !in.empty();
    }));
    // The good frame was sent last; a single message shows that the three before it were refused.
    ASSERT_EQ(1u, in.size());
    EXPECT_EQ(DAEMON_MSG_EXIT, in[0].type);
    m_client->Stop();
}

TEST(DaemonClient, WithoutWatchdogNothingBlocks)
{
    CDaemonClient client("QVFieldGate", 1);   // nobody listens there
    client.Start();
    for (int i = 0; i < 50; ++i)
        client.Log(nullptr, 0, "Main", "x");
    client.SendExit();
    // A frame that can't be delivered is given up and still counted down, so Stop doesn't wait for
    // a peer.
    client.Stop();
    EXPECT_TRUE(client.TakeIncoming().empty());
}
