#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/sys/MsgTarget.h"
#include "porthub/core/model/DaemonQuitLink.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FreePort.h"

using namespace qvporthub;

namespace {

struct QuitCounter : qvsys::CMsgTarget {
    void OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM) override
    {
        if (code == WM_APP_QUIT)
            ++quits;
        else if (code == kMarker)
            ++markers;
    }
    static constexpr std::uint32_t kMarker = 0x7FFF;
    int quits = 0;
    int markers = 0;
};

// A free UDP port.
int FreePort()
{
    return qvtest::FreePort(SOCK_DGRAM);
}

void SendTo(int port, const std::string& bytes)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::close(fd);
}

// Everything sent before a datagram that does quit has been read by the time it posts:
// the worker reads in order. So a final "quit" lets a test wait for an event, not a time.
class DaemonQuitLinkTest : public ::testing::Test {
protected:
    void StartLink(const std::string& quit)
    {
        m_port = FreePort();
        m_link.Start(m_port, quit, m_target.TargetId());
        ASSERT_TRUE(m_link.IsOpen());
    }
    bool WaitQuits(int n)
    {
        return qvtest::WaitFor([&] { return m_target.quits >= n; });
    }
    QuitCounter m_target;
    DaemonQuitLink m_link;
    int m_port = 0;
};

} // namespace

TEST_F(DaemonQuitLinkTest, QuitTextPostsQuitOthersDoNot)
{
    StartLink("quit");
    SendTo(m_port, "hello");
    SendTo(m_port, "quit now");
    SendTo(m_port, std::string(4097, 'q'));   // longer than the buffer: dropped
    SendTo(m_port, "QUIT");
    ASSERT_TRUE(WaitQuits(1));
    SendTo(m_port, std::string("quit\0tail", 9));   // the text ends at the zero byte
    ASSERT_TRUE(WaitQuits(2));
    // Nothing else posted a quit: a marker posted after the link's messages arrives alone.
    m_link.Stop();
    m_target.Post(QuitCounter::kMarker);
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_target.markers == 1; }));
    EXPECT_EQ(2, m_target.quits);
    EXPECT_FALSE(m_link.IsRunning());
}

TEST_F(DaemonQuitLinkTest, ExactBufferSizeComparesFirst4095Bytes)
{
    const std::string quit(4095, 'x');
    StartLink(quit);
    SendTo(m_port, quit + "y");   // 4096 bytes, the last is cut off
    ASSERT_TRUE(WaitQuits(1));
}

TEST_F(DaemonQuitLinkTest, ManyDatagramsInOneRoundAreAllRead)
{
    StartLink("quit");
    for (int i = 0; i < 20; ++i)
        SendTo(m_port, "quit");
    ASSERT_TRUE(WaitQuits(20));
}

TEST_F(DaemonQuitLinkTest, EmptyQuitStringNeverQuits)
{
    StartLink("");
    SendTo(m_port, "");
    SendTo(m_port, "quit");
    m_link.Stop();
    m_target.Post(QuitCounter::kMarker);
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_target.markers == 1; }));
    EXPECT_EQ(0, m_target.quits);
}

TEST(DaemonQuitLink, PortInUseOrZeroStaysDeafAndStops)
{
    QuitCounter target;
    DaemonQuitLink none;
    EXPECT_EQ(0, none.Start(0, "quit", target.TargetId()));
    EXPECT_FALSE(none.IsRunning());
    EXPECT_EQ(0, none.Stop());

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    DaemonQuitLink busy;
    EXPECT_EQ(0, busy.Start(ntohs(a.sin_port), "quit", target.TargetId()));
    EXPECT_FALSE(busy.IsOpen());
    EXPECT_EQ(0, busy.Stop());
    EXPECT_FALSE(busy.IsRunning());
    ::close(fd);
}
