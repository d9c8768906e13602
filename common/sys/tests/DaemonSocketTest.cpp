/*
 * Passes datagrams between two real sockets on loopback. The constructor takes the socket's own
 * port, its peer's port and a buffer size; own port 0 lets the system choose one, which LocalPort
 * tells after Open. Sends and receives return byte counts, with -1 for a closed socket, a refused
 * datagram or nothing to read, so the 0 of an empty datagram stays distinct.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

#include "common/sys/DaemonSocket.h"

using qvsys::DaemonSocket;

TEST(DaemonSocket, SendsToPeerAndReadsDatagramsWhole)
{
    DaemonSocket peer(0, 0, 16);
    ASSERT_EQ(1, peer.Open());
    // The peer must be open first, since its port is only known then.
    DaemonSocket self(0, peer.LocalPort(), 16);
    ASSERT_EQ(1, self.Open());
    ASSERT_NE(0, self.LocalPort());

    sockaddr_in from{};
    EXPECT_EQ(-1, peer.Receive(&from));   // nothing waits: no block, -1

    EXPECT_EQ(5, self.SendTo("hello", 5));
    EXPECT_EQ(0, self.SendTo("", 0));
    EXPECT_EQ(17, self.SendTo("0123456789abcdefg", 17));   // longer than the buffer
    EXPECT_EQ(3, self.SendTo("end", 3));

    char buf[16];
    ASSERT_EQ(5, peer.ReceiveFrom(buf, sizeof(buf), &from));
    EXPECT_EQ("hello", std::string(buf, 5));
    EXPECT_EQ(htonl(INADDR_LOOPBACK), from.sin_addr.s_addr);
    EXPECT_EQ(self.LocalPort(), ntohs(from.sin_port));
    EXPECT_EQ(0, peer.ReceiveFrom(buf, sizeof(buf), &from));
    EXPECT_EQ(-1, peer.ReceiveFrom(buf, sizeof(buf), &from));   // cut: refused and dropped
    ASSERT_EQ(3, peer.Receive(&from));
    EXPECT_EQ("end", std::string(reinterpret_cast<const char*>(peer.Buffer()), 3));

    self.Close();
    EXPECT_FALSE(self.IsOpen());
    EXPECT_EQ(-1, self.SendTo("x", 1));
    EXPECT_EQ(-1, self.Receive(&from));
    self.Close();   // closing twice is harmless
}

TEST(DaemonSocket, TakenPortFailsAndStaysClosed)
{
    DaemonSocket first(0, 0, 64);
    ASSERT_EQ(1, first.Open());
    // The first socket still holds this port, so opening it again has to fail.
    DaemonSocket second(first.LocalPort(), 0, 64);
    EXPECT_EQ(0, second.Open());
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(-1, second.SendTo("x", 1));
}
