#include "common/sys/IcmpEcho.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

using namespace qvsys;

namespace {

in_addr Addr(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a;
}

} // namespace

TEST(IcmpEcho, LoopbackAnswers)
{
    IcmpEchoOptions options;
    options.ttl = 30;
    options.dontFragment = true;
    options.timeoutMs = 2000;
    IcmpEchoReply reply;
    IcmpEchoResult result = CIcmpEcho::Send(Addr("127.0.0.1"), options, reply);
    if (result == IcmpEchoResult::NotAvailable)
        GTEST_SKIP() << "ICMP datagram sockets not allowed here (net.ipv4.ping_group_range), errno "
                     << reply.systemError;
    ASSERT_EQ(result, IcmpEchoResult::Replied);
    EXPECT_EQ(reply.status, IP_SUCCESS);
    EXPECT_EQ(reply.address, "127.0.0.1");
    EXPECT_LE(reply.roundTripMs, options.timeoutMs);
    EXPECT_GT(reply.ttl, 0);

    options.payload = std::string(64, 'q');
    EXPECT_EQ(CIcmpEcho::Send(Addr("127.0.0.1"), options, reply), IcmpEchoResult::Replied);
}

TEST(IcmpEcho, NeverAFakeSuccess)
{
    IcmpEchoOptions options;
    options.timeoutMs = 300;
    IcmpEchoReply reply;
    // A documentation address: no host answers it, whatever the route.
    IcmpEchoResult result = CIcmpEcho::Send(Addr("198.51.100.77"), options, reply);
    if (result == IcmpEchoResult::Replied) {
        EXPECT_NE(reply.status, IP_SUCCESS);
    }
    if (result == IcmpEchoResult::NotAvailable) {
        EXPECT_NE(reply.systemError, 0);
    }

    options.payload.assign(70000, 'x');
    EXPECT_EQ(CIcmpEcho::Send(Addr("127.0.0.1"), options, reply), IcmpEchoResult::Failed);
    EXPECT_EQ(reply.status, IP_PACKET_TOO_BIG);
}

TEST(IcmpEcho, ReplyMatchingAndErrorStatuses)
{
    const std::uint8_t reply[] = {0, 0, 0x12, 0x34, 0xAB, 0xCD, 0x01, 0x02, 'd'};
    EXPECT_TRUE(CIcmpEcho::IsReplyTo(reply, sizeof reply, 0x0102));
    EXPECT_FALSE(CIcmpEcho::IsReplyTo(reply, sizeof reply, 0x0103));
    EXPECT_FALSE(CIcmpEcho::IsReplyTo(reply, 7, 0x0102));
    const std::uint8_t request[] = {8, 0, 0, 0, 0, 0, 0x01, 0x02};
    EXPECT_FALSE(CIcmpEcho::IsReplyTo(request, sizeof request, 0x0102));

    struct Case {
        std::uint8_t type, code;
        std::uint32_t status;
    } cases[] = {
        {3, 0, IP_DEST_NET_UNREACHABLE}, {3, 1, IP_DEST_HOST_UNREACHABLE},
        {3, 2, IP_DEST_PROT_UNREACHABLE}, {3, 3, IP_DEST_PORT_UNREACHABLE},
        {3, 4, IP_PACKET_TOO_BIG},        {3, 13, IP_DEST_HOST_UNREACHABLE},
        {11, 0, IP_TTL_EXPIRED_TRANSIT},  {11, 1, IP_TTL_EXPIRED_REASSEM},
        {12, 0, IP_PARAM_PROBLEM},        {4, 0, IP_SOURCE_QUENCH},
        {5, 1, IP_GENERAL_FAILURE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CIcmpEcho::StatusForIcmpError(c.type, c.code), c.status)
            << int(c.type) << "/" << int(c.code);
}
