// The UDP shim between clients and a server: random loss in front of a narrow line that
// delays with jitter and keeps the order; each client's datagrams reach the server from a
// source of their own and the answers find their client; the datagrams and the distinct KCP
// data segments each way are counted from the segments' headers.
#include "testpeers/LossyUdpShim.h"
#include "testpeers/LoopbackTcp.h"

#include "common/kcp/KcpSegment.h"
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qvpeers {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// KCP segments packed one after another; a segment of cmd PUSH carries `len` bytes of data.
struct TSeg {
    std::uint32_t conv;
    std::uint8_t cmd;
    std::uint32_t sn;
    std::uint32_t len = 0;
};
std::string Kcp(const std::vector<TSeg>& segs)
{
    std::string out;
    for (const TSeg& s : segs) {
        qvwire::TKcpSegment seg;
        seg.conv = s.conv;
        seg.cmd = s.cmd;
        seg.sn = s.sn;
        std::uint8_t head[qvwire::KCP_OVERHEAD];
        qvwire::EncodeKcpHeader(head, seg, s.len);
        out.append(reinterpret_cast<const char*>(head), sizeof head);
        out.append(s.len, 'd');
    }
    return out;
}

class LossyUdpShimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = BindLoopback(SOCK_DGRAM, serverPort);
        ASSERT_GE(server, 0);
    }
    void TearDown() override
    {
        if (shim)
            shim->Stop();
        for (int fd : clients)
            ::close(fd);
        ::close(server);
    }
    void StartShim(TUdpFaults faults)
    {
        shim.emplace(serverPort, faults, 3);
    }
    int NewClient()
    {
        int port = 0;
        clients.push_back(BindLoopback(SOCK_DGRAM, port));
        return clients.back();
    }
    void SendFrom(int client, const std::string& datagram)
    {
        const sockaddr_in front = LoopbackAddress(shim->FrontPort());
        ::sendto(client, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&front), sizeof front);
    }
    // A datagram at fd, if one came; its source in from.
    static bool Receive(int fd, std::string& datagram, sockaddr_in* from = nullptr)
    {
        char buf[2048];
        sockaddr_in a{};
        socklen_t len = sizeof a;
        const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &len);
        if (n < 0)
            return false;
        datagram.assign(buf, static_cast<std::size_t>(n));
        if (from)
            *from = a;
        return true;
    }

    int server = -1;
    int serverPort = 0;
    std::vector<int> clients;
    std::optional<CLossyUdpShim> shim;
};

TEST_F(LossyUdpShimTest, LossThenADelayWithJitterInOrder)
{
    StartShim({0.2, 0, 0});
    shim->SetNarrow(true, {1024.0 * 1024, 1u << 20, 100ms, 100ms});
    ASSERT_TRUE(shim->Start());
    const int client = NewClient();
    constexpr int kCount = 200;
    std::vector<Clock::time_point> sentAt(kCount);
    std::vector<int> order;
    std::vector<Clock::duration> delays;
    std::string datagram;
    for (int i = 0; i < kCount; ++i) {
        sentAt[i] = Clock::now();
        SendFrom(client, std::string(reinterpret_cast<const char*>(&i), sizeof i) + std::string(96, 'x'));
        std::this_thread::sleep_for(2ms);
        for (; Receive(server, datagram);) {
            int seq = 0;
            std::memcpy(&seq, datagram.data(), sizeof seq);
            order.push_back(seq);
            delays.push_back(Clock::now() - sentAt[seq]);
        }
    }
    ASSERT_TRUE(qvtest::WaitFor([&] {
        for (; Receive(server, datagram);) {
            int seq = 0;
            std::memcpy(&seq, datagram.data(), sizeof seq);
            order.push_back(seq);
            delays.push_back(Clock::now() - sentAt[seq]);
        }
        return order.size() + shim->Dropped() == kCount;
    }));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "jitter keeps the order";
    EXPECT_EQ(std::adjacent_find(order.begin(), order.end()), order.end());
    EXPECT_GT(shim->Dropped(), 0u) << "loss applies in front of a narrow line";
    EXPECT_EQ(shim->TailDropped(), 0u);
    const auto [least, most] = std::minmax_element(delays.begin(), delays.end());
    EXPECT_GE(*least, 100ms);
    EXPECT_GE(*most - *least, 30ms) << "the delay varies";
    EXPECT_EQ(shim->Datagrams(true), static_cast<std::uint64_t>(kCount)) << "counted before the loss";
}

TEST_F(LossyUdpShimTest, CountsDistinctKcpDataSegmentsEachWay)
{
    using qvwire::KCP_CMD_ACK;
    using qvwire::KCP_CMD_PUSH;
    StartShim({});
    ASSERT_TRUE(shim->Start());
    const int client = NewClient();
    std::string overrun = Kcp({{1, KCP_CMD_PUSH, 9, 100}});
    overrun.resize(overrun.size() - 1);  // its header claims a byte more than came
    const std::vector<std::string> datagrams = {
        Kcp({{1, KCP_CMD_PUSH, 0, 1300}}),
        Kcp({{1, KCP_CMD_ACK, 0}, {1, KCP_CMD_PUSH, 1, 10}, {1, KCP_CMD_PUSH, 2, 10}}),
        Kcp({{1, KCP_CMD_PUSH, 1, 10}}),  // a copy
        Kcp({{2, KCP_CMD_PUSH, 1, 10}}),  // another conversation's sn 1
        Kcp({{1, KCP_CMD_ACK, 5}}),
        overrun,
        "not kcp",
    };
    for (const std::string& d : datagrams)
        SendFrom(client, d);
    std::string got;
    sockaddr_in from{};
    std::size_t arrived = 0;
    ASSERT_TRUE(qvtest::WaitFor([&] {
        while (Receive(server, got, &from))
            ++arrived;
        return arrived == datagrams.size();
    }));
    EXPECT_EQ(shim->Datagrams(true), datagrams.size());
    EXPECT_EQ(shim->DistinctSegments(true), 4u);

    const std::string answer = Kcp({{1, KCP_CMD_ACK, 2}, {1, KCP_CMD_PUSH, 0, 20}});
    ::sendto(server, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    ASSERT_TRUE(qvtest::WaitFor([&] { return Receive(client, got); }));
    EXPECT_EQ(got, answer);
    EXPECT_EQ(shim->Datagrams(false), 1u);
    EXPECT_EQ(shim->DistinctSegments(false), 1u);

    // A second tunnel of the same program: the same conversation, its own segments.
    const int second = NewClient();
    SendFrom(second, datagrams[0]);
    ASSERT_TRUE(qvtest::WaitFor([&] { return Receive(server, got); }));
    EXPECT_EQ(shim->DistinctSegments(true), 5u);
}

TEST_F(LossyUdpShimTest, EachClientHasItsOwnSourceAndAnswers)
{
    StartShim({});
    shim->SetNarrow(true, {64.0 * 1024, 64 * 1024});
    ASSERT_TRUE(shim->Start());
    const int clientA = NewClient();
    const int clientB = NewClient();
    SendFrom(clientA, "from A");
    SendFrom(clientB, "from B");
    std::vector<std::pair<std::string, sockaddr_in>> came;
    ASSERT_TRUE(qvtest::WaitFor([&] {
        std::string d;
        sockaddr_in from{};
        while (Receive(server, d, &from))
            came.emplace_back(d, from);
        return came.size() == 2;
    }));
    EXPECT_NE(came[0].second.sin_port, came[1].second.sin_port);
    for (const auto& [d, from] : came) {
        const std::string answer = "to " + d.substr(5);
        ::sendto(server, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    }
    for (const auto& [client, want] : {std::pair{clientA, "to A"}, std::pair{clientB, "to B"}}) {
        std::string got;
        ASSERT_TRUE(qvtest::WaitFor([&] { return Receive(client, got); }));
        EXPECT_EQ(got, want);
    }
}

} // namespace
} // namespace qvpeers
