// The narrow TCP path's two ways of passing nothing, as the client's kernel sees them
// (TCP_INFO): a far end that holds its window closed still answers the window probes, a dead
// path answers nothing; either way, once let go, every byte the client sent arrives. And its
// delay, stepped while the connection is up; and a stopped line passes nothing at all.
#include "testpeers/LoopbackTcp.h"
#include "testpeers/NarrowLine.h"
#include "testpeers/NarrowPath.h"

#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace qvpeers {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class NarrowTcpPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int port = 0;
        listener = BindLoopback(SOCK_STREAM, port);
        ASSERT_GE(listener, 0);
        path = std::make_unique<CNarrowTcpPath>(port, TNarrowLineSettings{64 * 1024, 16 * 1024});
        path->SetFrontMss(1448);
        ASSERT_TRUE(path->Start());
        client = ConnectLoopback(path->FrontPort());
        ASSERT_GE(client, 0);
        const int sendBuffer = 32 * 1024;
        ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) | O_NONBLOCK);
    }
    void TearDown() override
    {
        path->Stop();
        for (int fd : {client, server, listener})
            if (fd >= 0)
                ::close(fd);
    }

    // The server takes what arrives; the client sends while `sending` and its socket takes it.
    void Pump()
    {
        if (server < 0)
            server = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        char buffer[16 * 1024];
        for (ssize_t n; server >= 0 && (n = ::recv(server, buffer, sizeof buffer, 0)) > 0;)
            received += static_cast<std::size_t>(n);
        const std::string chunk(4096, 'x');
        for (ssize_t n; sending && (n = ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL)) > 0;) {
            sent += static_cast<std::size_t>(n);
            lastProgress = Clock::now();
        }
    }
    tcp_info Info() const
    {
        tcp_info info{};
        socklen_t len = sizeof info;
        ::getsockopt(client, IPPROTO_TCP, TCP_INFO, &info, &len);
        return info;
    }
    // When the client's kernel last saw an acknowledgement of any kind.
    Clock::time_point LastAck() const { return Clock::now() - std::chrono::milliseconds(Info().tcpi_last_ack_recv); }
    // Stops sending and waits for every byte sent to arrive.
    ::testing::AssertionResult AllArrive()
    {
        sending = false;
        return qvtest::WaitFor([&] {
            Pump();
            return received == sent;
        });
    }

    int listener = -1;
    int server = -1;
    int client = -1;
    std::unique_ptr<CNarrowTcpPath> path;
    bool sending = true;
    std::size_t sent = 0;
    std::size_t received = 0;
    Clock::time_point lastProgress = Clock::now();
};

TEST_F(NarrowTcpPathTest, HeldWindowKeepsAnsweringProbes)
{
    ASSERT_TRUE(qvtest::WaitFor([&] {
        Pump();
        return received > 64 * 1024;
    }));
    EXPECT_LE(Info().tcpi_snd_mss, 1448u) << "the front advertises a real line's segment size";

    path->ToServer().SetStopped(true);
    // The client's socket takes nothing more for a while: the window is closed.
    ASSERT_TRUE(qvtest::WaitFor([&] {
        Pump();
        return Clock::now() - lastProgress > 500ms;
    }));
    const std::size_t arrived = received;
    // A window probe after the close was answered.
    EXPECT_TRUE(qvtest::WaitFor([&] {
        Pump();
        return LastAck() > lastProgress + 1s;
    }));
    EXPECT_LE(received, arrived + 16 * 1024) << "no more than the line's queue held passes a held window";

    path->ToServer().SetStopped(false);
    EXPECT_TRUE(AllArrive());
}

TEST_F(NarrowTcpPathTest, DeadPathAnswersNothingUntilLetGo)
{
    ASSERT_TRUE(qvtest::WaitFor([&] {
        Pump();
        return received > 64 * 1024;
    }));
    path->SetDead(true);
    EXPECT_TRUE(path->Dead());
    const Clock::time_point dead = Clock::now();
    // Whatever was under way when it died may still be answered within a delayed ACK's time
    // (a late timer on a busy machine allowed for); nothing after that.
    Clock::time_point lastAck = LastAck();
    while (Clock::now() - dead < 2s) {
        Pump();
        lastAck = std::max(lastAck, LastAck());
        ::usleep(20000);
    }
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(lastAck - dead).count(), 500)
        << "ms after the path died, the client last saw an acknowledgement";
    EXPECT_GT(sent, received) << "the client had bytes the dead path held back";

    path->SetDead(false);
    const Clock::time_point back = Clock::now();
    EXPECT_TRUE(qvtest::WaitFor([&] {
        Pump();
        return LastAck() >= back;
    })) << "the client's own retransmission is answered";
    EXPECT_TRUE(AllArrive());
}

// A stopped line passes nothing, not even what the credit it earned while idle would cover:
// a keep-alive sent just after the stop must not get through.
TEST(NarrowLineTest, AStoppedLinePassesNothingUntilLetGo)
{
    CNarrowLine line({16 * 1024, 64 * 1024, 0ms, 0ms});
    line.SetStopped(false);
    ::usleep(50000);  // idle: credit up to its cap
    line.SetStopped(true);
    ASSERT_TRUE(line.Admit(100));
    EXPECT_FALSE(line.TakeWhole(100));
    EXPECT_EQ(line.Take(100), 0u);
    line.SetStopped(false);
    EXPECT_TRUE(qvtest::WaitFor([&] { return line.TakeWhole(100); }));
}

TEST_F(NarrowTcpPathTest, DelayStepsWhileConnected)
{
    sending = false;
    // How long a few bytes take from the client to the server.
    const auto oneWay = [&] {
        const auto start = Clock::now();
        EXPECT_EQ(::send(client, "ping", 4, MSG_NOSIGNAL), 4);
        sent += 4;
        EXPECT_TRUE(qvtest::WaitFor([&] {
            Pump();
            return received == sent;
        }));
        return Clock::now() - start;
    };
    path->ToServer().SetDelay(1000ms);
    EXPECT_GE(oneWay(), 1000ms);
    path->ToServer().SetDelay(0ms);
    EXPECT_LT(oneWay(), 1000ms);
}

} // namespace
} // namespace qvpeers
