// Datagrams sent to a host name: the owner's loop goes on while the name service holds the
// lookup, and the datagrams leave in order once it answers.
#include "common/sys/AsyncSocket.h"
#include "common/sys/SockError.h"
#include "tests/support/HeldNames.h"
#include "tests/support/TestSupport.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <string>
#include <vector>

using qvsys::CAsyncSocket;

namespace {

// Keeps every datagram it reads, with the port it came from.
struct Receiver : CAsyncSocket {
    std::vector<std::string> datagrams;
    std::vector<unsigned> fromPorts;
    void OnReceive(int) override
    {
        char buf[256];
        std::string from;
        unsigned port = 0;
        const int n = ReceiveFrom(buf, sizeof buf, from, port);
        if (n < 0)
            return;
        datagrams.emplace_back(buf, static_cast<std::size_t>(n));
        fromPorts.push_back(port);
    }
};

TEST(AsyncSocketNamedSends, DatagramsToANameWaitOffTheOwnersThreadAndLeaveInOrder)
{
    qvtest::CHeldNames names({{"plc.plant", "127.0.0.1"}}, true);
    Receiver rx;
    ASSERT_TRUE(rx.Create(0, SOCK_DGRAM, qvsys::FD_READ, "127.0.0.1"));
    CAsyncSocket closed, tx;
    ASSERT_TRUE(closed.Create(0, SOCK_DGRAM, qvsys::FD_READ));
    ASSERT_TRUE(tx.Create(0, SOCK_DGRAM, qvsys::FD_READ));
    // The closed socket is first in line: were its datagram sent, it would arrive first.
    ASSERT_EQ(closed.SendTo("gone", 4, rx.LocalPort(), "plc.plant"), 4);
    for (std::size_t i = 0; i < CAsyncSocket::kMaxNamedSends; ++i) {
        const std::string text = std::to_string(i);
        ASSERT_EQ(tx.SendTo(text.data(), static_cast<int>(text.size()), rx.LocalPort(), "plc.plant"),
                  static_cast<int>(text.size()));
    }
    EXPECT_EQ(tx.SendTo("over", 4, rx.LocalPort(), "plc.plant"), qvsys::SOCKET_ERROR);
    EXPECT_EQ(CAsyncSocket::GetLastError(), qvsys::WSAENOBUFS);
    EXPECT_EQ(tx.SendTo("lost", 4, rx.LocalPort(), "none.plant"), 4); // not found: lost
    // A dotted address goes at once, ahead of the datagrams that wait.
    ASSERT_EQ(tx.SendTo("now", 3, rx.LocalPort(), "127.0.0.1"), 3);
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(qvtest::WaitFor([&] { return turned && rx.datagrams.size() == 1 && names.Waiting() == 2; }));
    EXPECT_EQ(rx.datagrams[0], "now");
    closed.Close();

    names.Release();
    ASSERT_TRUE(qvtest::WaitFor([&] { return rx.datagrams.size() == 1 + CAsyncSocket::kMaxNamedSends; }));
    for (std::size_t i = 0; i < CAsyncSocket::kMaxNamedSends; ++i) {
        EXPECT_EQ(rx.datagrams[1 + i], std::to_string(i));
        EXPECT_EQ(rx.fromPorts[1 + i], tx.LocalPort());
    }
    EXPECT_EQ(names.Lookups("plc.plant"), 1);
    EXPECT_EQ(names.Lookups("none.plant"), 1);
}

} // namespace
