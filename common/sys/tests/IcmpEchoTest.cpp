/*
 * Checks the ICMP echo client at two levels. Some tests send real echoes to loopback and to an
 * address that nobody answers, and they accept that the machine may not permit ICMP sockets. The
 * others feed hand-built packets to the static functions that match replies, translate error codes
 * and compute the checksum, so they need no network. A replaceable socket opener joins the two: it
 * records which socket types Send asks for and can refuse them, which makes the fallback from
 * datagram to raw socket testable.
 */
#include "common/sys/IcmpEcho.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

using namespace qvsys;

namespace {

in_addr Addr(const char* dotted)
{
    // The result of inet_pton isn't checked, so a malformed text would quietly give 0.0.0.0.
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
    // Whether a user may open ICMP sockets depends on the system's settings, so a refusal skips
    // the test instead of failing it.
    if (result == IcmpEchoResult::NotAvailable)
        GTEST_SKIP() << "neither ICMP datagram nor raw sockets allowed here, errno "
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
    // Replied only means that some answer came. A router on the way may report the address
    // unreachable, and that must carry an error status.
    if (result == IcmpEchoResult::Replied) {
        EXPECT_NE(reply.status, IP_SUCCESS);
    }
    if (result == IcmpEchoResult::NotAvailable) {
        EXPECT_NE(reply.systemError, 0);
    }

    // An IPv4 packet holds at most 65535 bytes, which leaves 65535 - 20 - 8 = 65507 for the
    // payload, so 70000 can't be sent even to loopback.
    options.payload.assign(70000, 'x');
    EXPECT_EQ(CIcmpEcho::Send(Addr("127.0.0.1"), options, reply), IcmpEchoResult::Failed);
    EXPECT_EQ(reply.status, IP_PACKET_TOO_BIG);
}

TEST(IcmpEcho, ReplyMatchingAndErrorStatuses)
{
    // An echo reply is type 0 with its sequence number, high byte first, in bytes 6 and 7, here
    // 0x0102. The identifier 0xABCD isn't passed in for comparison: on a datagram ICMP socket
    // Linux puts in its own. A length of 7 cuts the sequence number in half, so it can't match.
    const std::uint8_t reply[] = {0, 0, 0x12, 0x34, 0xAB, 0xCD, 0x01, 0x02, 'd'};
    EXPECT_TRUE(CIcmpEcho::IsReplyTo(reply, sizeof reply, 0x0102));
    EXPECT_FALSE(CIcmpEcho::IsReplyTo(reply, sizeof reply, 0x0103));
    EXPECT_FALSE(CIcmpEcho::IsReplyTo(reply, 7, 0x0102));
    const std::uint8_t request[] = {8, 0, 0, 0, 0, 0, 0x01, 0x02};
    EXPECT_FALSE(CIcmpEcho::IsReplyTo(request, sizeof request, 0x0102));

    // Code 13 has no status of its own here and falls back to host unreachable; a redirect (type
    // 5) ends in the general failure.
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

namespace {

// Socket types in the order they were asked for, refused ones included; ScopedOpener empties the
// list.
std::vector<int> g_openedTypes;
int g_refuseTypes = 0; // bit 0: datagram, bit 1: raw

int RecordingOpener(int domain, int type, int protocol)
{
    // On Linux the type argument may also carry SOCK_NONBLOCK and SOCK_CLOEXEC; the mask leaves
    // just the socket kind, so the comparisons work with or without them.
    const int kind = type & 0xF;
    g_openedTypes.push_back(kind);
    if ((kind == SOCK_DGRAM && (g_refuseTypes & 1)) || (kind == SOCK_RAW && (g_refuseTypes & 2))) {
        // Different errors for the two kinds let a test tell whose refusal Send reported.
        errno = kind == SOCK_DGRAM ? EACCES : EPERM;
        return -1;
    }
    return socket(domain, type, protocol);
}

// Installs the recording opener for one scope and puts the previous one back at its end, also when
// a failed ASSERT or a skip leaves the test early. The list and the refusal mask are globals, so a
// nested instance would overwrite the outer one's.
struct ScopedOpener {
    explicit ScopedOpener(int refuse)
    {
        g_openedTypes.clear();
        g_refuseTypes = refuse;
        previous = CIcmpEcho::SetSocketOpener(&RecordingOpener);
    }
    ~ScopedOpener() { CIcmpEcho::SetSocketOpener(previous); }
    CIcmpEcho::SocketOpener previous;
};

// An IPv4 header (20 bytes, protocol ICMP) from src, then the ICMP bytes.
std::vector<std::uint8_t> Ip(const char* src, std::vector<std::uint8_t> icmp, std::uint8_t ttl = 61)
{
    std::vector<std::uint8_t> d(20, 0);
    // Version 4 with a header of 5 words of 4 bytes, 20 in all. Total length and header checksum
    // stay zero, and ReadRawAnswer accepts the datagram that way.
    d[0] = 0x45;
    d[8] = ttl;
    d[9] = IPPROTO_ICMP;
    const in_addr a = Addr(src);
    // The address is already in network byte order, so its bytes go unchanged into the source
    // field at offset 12.
    std::memcpy(d.data() + 12, &a, 4);
    d.insert(d.end(), icmp.begin(), icmp.end());
    return d;
}

// An ICMP echo header without payload, identifier and sequence high byte first: 0x4242 and 0x0102
// end it with 42 42 01 02. The checksum stays zero.
std::vector<std::uint8_t> Echo(std::uint8_t type, std::uint16_t id, std::uint16_t seq)
{
    return {type, 0, 0, 0, std::uint8_t(id >> 8), std::uint8_t(id), std::uint8_t(seq >> 8), std::uint8_t(seq)};
}

// An ICMP error of this type and code quoting the datagram.
std::vector<std::uint8_t> Error(std::uint8_t type, std::uint8_t code, const std::vector<std::uint8_t>& quoted)
{
    // The quoted datagram follows 8 bytes of ICMP header, so the echo it carries starts at 8 + 20
    // = 28.
    std::vector<std::uint8_t> icmp{type, code, 0, 0, 0, 0, 0, 0};
    icmp.insert(icmp.end(), quoted.begin(), quoted.end());
    return icmp;
}

} // namespace

TEST(IcmpEcho, DatagramSocketFirstThenRawThenNotAvailable)
{
    IcmpEchoOptions options;
    options.timeoutMs = 2000;
    IcmpEchoReply reply;
    {
        // Both refused: not available, with the datagram socket's reason.
        ScopedOpener opener(3);
        EXPECT_EQ(CIcmpEcho::Send(Addr("127.0.0.1"), options, reply), IcmpEchoResult::NotAvailable);
        // The raw socket is tried only second, after the datagram socket was refused.
        EXPECT_EQ(g_openedTypes, (std::vector<int>{SOCK_DGRAM, SOCK_RAW}));
        EXPECT_EQ(reply.systemError, EACCES);
        EXPECT_NE(reply.status, IP_SUCCESS);
    }
    {
        // Only the datagram socket refused: the raw one answers where this user may open it.
        ScopedOpener opener(1);
        const IcmpEchoResult result = CIcmpEcho::Send(Addr("127.0.0.1"), options, reply);
        EXPECT_EQ(g_openedTypes, (std::vector<int>{SOCK_DGRAM, SOCK_RAW}));
        if (result == IcmpEchoResult::NotAvailable)
            GTEST_SKIP() << "no raw ICMP socket for this user (needs root or CAP_NET_RAW)";
        ASSERT_EQ(result, IcmpEchoResult::Replied);
        EXPECT_EQ(reply.status, IP_SUCCESS);
        EXPECT_EQ(reply.address, "127.0.0.1");
        EXPECT_GT(reply.ttl, 0);
        // A payload travels too, and an unreachable address times out without a fake answer.
        options.payload = std::string(101, 'q');
        // With its 8 header bytes this message is 109 bytes long, an odd length that the checksum
        // has to pad.
        EXPECT_EQ(CIcmpEcho::Send(Addr("127.0.0.1"), options, reply), IcmpEchoResult::Replied);
        options.payload.clear();
        options.timeoutMs = 300;
        const IcmpEchoResult silent = CIcmpEcho::Send(Addr("198.51.100.77"), options, reply);
        if (silent == IcmpEchoResult::Replied) {
            EXPECT_NE(reply.status, IP_SUCCESS);
        }
    }
}

TEST(IcmpEcho, RawAnswersAreSortedByIdentifierAndSequence)
{
    const std::uint16_t id = 0x4242;
    // The two bytes differ, so a reader that swapped them would see 0x0201 and miss the match.
    const std::uint16_t seq = 0x0102;
    // Status and address count only where ours is true. For an error, the address is that of the
    // outer header, the host that reported it, and the match is made on the echo quoted inside. A
    // redirect quotes our echo too but isn't an answer.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> datagram;
        bool ours;
        std::uint32_t status;
        const char* address;
    } cases[] = {
        {"echo reply", Ip("10.0.0.9", Echo(0, id, seq)), true, IP_SUCCESS, "10.0.0.9"},
        {"another identifier", Ip("10.0.0.9", Echo(0, id + 1, seq)), false, 0, ""},
        {"another sequence", Ip("10.0.0.9", Echo(0, id, seq + 1)), false, 0, ""},
        {"our own request", Ip("10.0.0.9", Echo(8, id, seq)), false, 0, ""},
        {"host unreachable about it", Ip("10.0.0.1", Error(3, 1, Ip("10.0.0.5", Echo(8, id, seq)))), true,
         IP_DEST_HOST_UNREACHABLE, "10.0.0.1"},
        {"ttl expired about it", Ip("10.0.0.2", Error(11, 0, Ip("10.0.0.5", Echo(8, id, seq)))), true,
         IP_TTL_EXPIRED_TRANSIT, "10.0.0.2"},
        {"error about another echo", Ip("10.0.0.1", Error(3, 1, Ip("10.0.0.5", Echo(8, id, seq + 1)))), false, 0, ""},
        {"redirect", Ip("10.0.0.1", Error(5, 1, Ip("10.0.0.5", Echo(8, id, seq)))), false, 0, ""},
        {"error quoting a cut header", Ip("10.0.0.1", Error(3, 1, {0x45, 0, 0})), false, 0, ""},
        {"cut echo reply", Ip("10.0.0.9", {0, 0, 0, 0, 0x42}), false, 0, ""},
        {"no IPv4 header", std::vector<std::uint8_t>{0x45, 0, 0}, false, 0, ""},
    };
    for (const Case& c : cases) {
        IcmpEchoReply reply;
        EXPECT_EQ(CIcmpEcho::ReadRawAnswer(c.datagram.data(), c.datagram.size(), id, seq, reply), c.ours) << c.what;
        if (c.ours) {
            EXPECT_EQ(reply.status, c.status) << c.what;
            EXPECT_EQ(reply.address, c.address) << c.what;
        }
    }
    // An IPv6 or bad-length header is not read.
    std::vector<std::uint8_t> v6 = Ip("10.0.0.9", Echo(0, id, seq));
    // Only the version half of the byte changes, to 6; the header length stays 5 words.
    v6[0] = 0x65;
    IcmpEchoReply reply;
    EXPECT_FALSE(CIcmpEcho::ReadRawAnswer(v6.data(), v6.size(), id, seq, reply));
    std::vector<std::uint8_t> longHeader = Ip("10.0.0.9", Echo(0, id, seq));
    // Claims a header of 15 words, 60 bytes, in a datagram of only 28, so the ICMP part would lie
    // past its end.
    longHeader[0] = 0x4F;
    EXPECT_FALSE(CIcmpEcho::ReadRawAnswer(longHeader.data(), longHeader.size(), id, seq, reply));
    // The reply's TTL comes from its IPv4 header.
    const std::vector<std::uint8_t> answer = Ip("10.0.0.9", Echo(0, id, seq), 33);
    ASSERT_TRUE(CIcmpEcho::ReadRawAnswer(answer.data(), answer.size(), id, seq, reply));
    EXPECT_EQ(reply.ttl, 33);
}

TEST(IcmpEcho, InternetChecksum)
{
    // The worked example of RFC 1071.
    const std::uint8_t words[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    // The 16-bit words add up to 0x2DDF0; folding the carry gives 0xDDF0 + 2 = 0xDDF2, whose
    // complement is 0x220D.
    EXPECT_EQ(CIcmpEcho::Checksum(words, sizeof words), 0x220D);
    // An odd length pads with a zero byte; a message with its checksum in place sums to 0.
    std::uint8_t echo[] = {8, 0, 0, 0, 0x12, 0x34, 0x00, 0x07, 'a', 'b', 'c'};
    // The checksum field must be zero while the sum is taken. The last byte 'c' counts as 0x6300,
    // the total is 0xDE9D and the checksum 0x2162, stored high byte first.
    const std::uint16_t sum = CIcmpEcho::Checksum(echo, sizeof echo);
    echo[2] = std::uint8_t(sum >> 8);
    echo[3] = std::uint8_t(sum);
    EXPECT_EQ(CIcmpEcho::Checksum(echo, sizeof echo), 0);
}
