// Hub datagrams: the frame check, and the run window's socket against the fake hub peer.
#include "porthub/core/links/HubDatagram.h"
#include "porthub/core/links/JHubSocket.h"
#include "porthub/core/links/JTunHubSocket.h"
#include "porthub/core/links/tests/RTLinkTestSupport.h"

#include "common/wire/Crc.h"
#include "testpeers/FakeHubPeer.h"
#include "tests/support/HeldNames.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace qvporthub;

namespace {

void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x >> (8 * i));
}

// A datagram of n bytes whose length word is l, with CRC and tail where l puts them.
std::vector<std::uint8_t> Datagram(std::size_t n, std::uint32_t l, THubMarkers m = kTunHubMarkers)
{
    std::vector<std::uint8_t> d(n, 0x5A);
    Put32(d, 0, m.head);
    Put32(d, 4, l);
    if (std::uint64_t(l) + 16 <= n) {
        Put32(d, l + 8, qvwire::Crc32Ieee(d.data() + 4, l + 4));
        Put32(d, l + 12, m.tail);
    }
    return d;
}

struct TParseCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int result;
    int payload;
};

TEST(HubDatagramParse, LengthAndMarkerChecks)
{
    auto badCrc = Datagram(33, 17);
    badCrc[24] ^= 1;
    auto badTail = Datagram(32, 16);
    badTail[31] = 0;
    auto short27 = Datagram(28, 12);
    short27.pop_back();
    const TParseCase cases[] = {
        {"27 bytes", short27, -2, 0},
        {"28 bytes, L=12", Datagram(28, 12), 0, 0},
        {"L=16", Datagram(32, 16), 0, 0},
        {"L=17", Datagram(33, 17), 0, 1},
        {"L one past the end", Datagram(32, 17), -2, 0},
        {"L near 2^32", Datagram(32, 0xFFFFFFF8u), -2, 0},
        {"L = 2^32 - 1", Datagram(32, 0xFFFFFFFFu), -2, 0},
        {"other family's markers", Datagram(32, 16, kHubMarkers), -2, 0},
        {"bad CRC", badCrc, -2, 0},
        {"bad tail", badTail, -2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        THubDatagram out;
        out.SetPayload("old", 3);
        EXPECT_EQ(ParseHubDatagram(kTunHubMarkers, c.bytes.data(), c.bytes.size(), out), c.result);
        if (c.result == 0) {
            EXPECT_EQ(out.PayloadLength(), c.payload);
        }
    }
}

TEST(HubDatagramParse, BuildAndParseAgree)
{
    THubHeader h;
    h.wCommand = 9000;
    h.wExtension = 2;
    h.dwWord1 = 7;
    h.dwWord3 = 0xDEADBEEF;
    std::uint8_t raw[16];
    h.ToBytes(raw);
    const auto d = BuildHubDatagram(kHubMarkers, raw, "abcde", 5);
    ASSERT_EQ(d.size(), 37u);
    THubDatagram out;
    ASSERT_EQ(ParseHubDatagram(kHubMarkers, d.data(), d.size(), out, kHubMinPlatformDatagram), 0);
    EXPECT_EQ(out.m_header.wCommand, 9000);
    EXPECT_EQ(out.m_header.wExtension, 2);
    EXPECT_EQ(out.m_header.dwWord1, 7u);
    EXPECT_EQ(out.m_header.dwWord3, 0xDEADBEEFu);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Payload()), 5), "abcde");
    out.m_header.Clear();
    EXPECT_EQ(out.m_header.wCommand, 0);
    // The platform family needs 32 bytes.
    const auto header28 = Datagram(28, 12, kHubMarkers);
    EXPECT_EQ(ParseHubDatagram(kHubMarkers, header28.data(), header28.size(), out, kHubMinPlatformDatagram), -2);
}

class HubSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.Start());
        ASSERT_EQ(socket.Open("127.0.0.1", peer.Port()), 0);
    }

    // Waits for a read notice and takes one datagram.
    int ReceiveNext(THubDatagram& out)
    {
        const std::size_t seen = owner.hubEvents.size();
        if (!qvtest::WaitFor([&] {
                for (std::size_t i = seen; i < owner.hubEvents.size(); ++i)
                    if (owner.hubEvents[i].second == qvsys::FD_READ)
                        return true;
                return false;
            }))
            return -99;
        return socket.Receive(out);
    }

    std::vector<std::uint8_t> SnGuid()
    {
        std::vector<std::uint8_t> body = {4, 0, 0, 0, 'G', 'W', '0', '1'};
        for (int i = 0; i < 16; ++i)
            body.push_back(static_cast<std::uint8_t>(i));
        return body;
    }

    qvpeers::CFakeHubPeer peer;
    qvrttest::CRunWndStub owner;
    CJTunHubSocket socket{owner.TargetId()};
};

TEST_F(HubSocket, RequestAndGrantBothWays)
{
    peer.SetGrantPort(7123);
    THubHeader h;
    h.wCommand = 0;
    const auto body = SnGuid();
    ASSERT_EQ(socket.Send(h, body.data(), static_cast<int>(body.size())), 0);
    THubDatagram grant;
    ASSERT_EQ(ReceiveNext(grant), 0);
    EXPECT_EQ(grant.m_header.wCommand, 1);
    ASSERT_EQ(grant.PayloadLength(), static_cast<int>(body.size()) + 8);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), grant.Payload()));
    EXPECT_EQ(grant.Payload()[body.size()] | grant.Payload()[body.size() + 1] << 8, 7123);
    ASSERT_EQ(peer.Received().size(), 1u);
    EXPECT_EQ(peer.Received()[0].payload, body);
    EXPECT_EQ(peer.Invalid(), 0u);
}

TEST(HubSocketOpen, ResultsNameTheStepThatFailed)
{
    qvrttest::CRunWndStub owner;
    CJTunHubSocket socket{owner.TargetId()};
    EXPECT_EQ(socket.Open("127.0.0.1", 0), CJTunHubSocket::kOpenNoHost);
    EXPECT_EQ(socket.Open("", 5193), CJTunHubSocket::kOpenNoHost);
    EXPECT_FALSE(socket.IsOpenToPeer());
    EXPECT_EQ(socket.Open("127.0.0.1", 5193), 0);
    EXPECT_EQ(socket.Open("127.0.0.1", 5193), 0); // already open to it: kept
    EXPECT_TRUE(socket.IsOpenToPeer());
}

// A host name is looked up off the caller's thread; the result of the Open comes later, with
// the codes a failed Open gives at once.
TEST(HubSocketOpen, AHostNameIsLookedUpAndTheResultComesLater)
{
    qvtest::CHeldNames names({{"hub.plant", "127.0.0.1"}}, true);
    qvrttest::CRunWndStub owner;
    CJTunHubSocket tun{owner.TargetId()};
    auto platform = std::make_unique<CJHubSocket>();
    std::vector<int> tunResults, platformResults;
    const auto keep = [](std::vector<int>& results) { return [&results](int r) { results.push_back(r); }; };
    EXPECT_EQ(tun.Open("hub.plant", 5193, keep(tunResults)), CJTunHubSocket::kOpenLookingUp);
    EXPECT_EQ(platform->Open("hub.plant", 5192, keep(platformResults)), CJHubSocket::kLookingUp);
    EXPECT_TRUE(tun.IsLookingUp());
    EXPECT_FALSE(tun.IsOpenToPeer());
    EXPECT_FALSE(platform->IsOpenToPeer());
    names.Release();
    ASSERT_TRUE(qvtest::WaitFor([&] { return tunResults.size() == 1 && platformResults.size() == 1; }));
    EXPECT_EQ(tunResults[0], 0);
    EXPECT_EQ(platformResults[0], 0);
    EXPECT_FALSE(tun.IsLookingUp());
    EXPECT_TRUE(tun.IsOpenToPeer());
    EXPECT_TRUE(platform->IsOpenToPeer());
    EXPECT_EQ(platform->Peer().sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(platform->Peer().sin_port), 5192);

    tun.Close();
    platform->Close();
    EXPECT_EQ(tun.Open("none.plant", 5193, keep(tunResults)), CJTunHubSocket::kOpenLookingUp);
    // As the program does with a platform socket that did not open: it goes inside its own answer.
    EXPECT_EQ(platform->Open("none.plant", 5192,
                             [&](int r) {
                                 platformResults.push_back(r);
                                 platform.reset();
                             }),
              CJHubSocket::kLookingUp);
    ASSERT_TRUE(qvtest::WaitFor([&] { return tunResults.size() == 2 && platformResults.size() == 2; }));
    EXPECT_EQ(tunResults[1], CJTunHubSocket::kOpenNoHost);
    EXPECT_EQ(platformResults[1], -1);
    EXPECT_FALSE(tun.IsOpenToPeer());
    EXPECT_EQ(platform, nullptr);
}

TEST_F(HubSocket, BadLengthsAreRejectedAndConsumed)
{
    THubHeader h;
    h.wCommand = 4;
    const auto body = SnGuid();
    ASSERT_EQ(socket.Send(h, body.data(), static_cast<int>(body.size())), 0);
    THubDatagram out;
    ASSERT_EQ(ReceiveNext(out), 0);  // the release answer; the peer now knows our address

    auto huge = Datagram(40, 0xFFFFFFF0u);
    peer.SendRaw(huge);
    EXPECT_EQ(ReceiveNext(out), -2);
    peer.SendRaw(Datagram(40, 25));  // L + 16 = 41 > 40
    EXPECT_EQ(ReceiveNext(out), -2);
    peer.SendRaw(std::vector<std::uint8_t>(20, 0xEB));
    EXPECT_EQ(ReceiveNext(out), -2);
    qvpeers::THubRecord ok;
    ok.command = 3;
    ok.payload = {1, 2, 3};
    peer.Send(ok);
    ASSERT_EQ(ReceiveNext(out), 0);
    EXPECT_EQ(out.m_header.wCommand, 3);
    EXPECT_EQ(out.PayloadLength(), 3);
}

TEST_F(HubSocket, DatagramsFromAnotherSenderAreDropped)
{
    unsigned localPort = socket.LocalPort();
    ASSERT_NE(localPort, 0u);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(localPort));
    qvpeers::THubRecord forged;
    forged.command = 1;
    const auto bytes = qvpeers::CFakeHubPeer::Build(forged);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
    THubDatagram out;
    EXPECT_EQ(ReceiveNext(out), -2);
}

TEST_F(HubSocket, ReopenKeepsTheSocketOnlyForTheSamePeer)
{
    const int handle = socket.Handle();
    ASSERT_EQ(socket.Open("127.0.0.1", peer.Port()), 0);
    EXPECT_EQ(socket.Handle(), handle);
    const int other = peer.Port() == 65535 ? 65534 : peer.Port() + 1;
    ASSERT_EQ(socket.Open("127.0.0.1", other), 0);
    EXPECT_TRUE(socket.IsOpenToPeer());
    EXPECT_EQ(socket.PeerPort(), other);
    socket.Close();
    THubHeader h;
    EXPECT_EQ(socket.Send(h, nullptr, 0), -1);
    THubDatagram out;
    EXPECT_EQ(socket.Receive(out), -1);
}

} // namespace

namespace {

TEST(PlatformHubSocket, CommandsOutAndOnlyThePeersDatagramsIn)
{
    // The platform's hub: a plain UDP socket on loopback.
    const int hub = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(hub, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::getsockname(hub, reinterpret_cast<sockaddr*>(&addr), &len);

    CJHubSocket socket;
    ASSERT_EQ(socket.Open("127.0.0.1", ntohs(addr.sin_port)), 0);
    int handled = 0;
    socket.SetHandler([&](const THubDatagram& d) {
        EXPECT_EQ(d.m_header.wCommand, 100);
        ++handled;
    });
    ASSERT_EQ(socket.SendCommandTo(2000, 0, 7, "ab", 2, socket.Peer()), 0);
    std::uint8_t buf[64];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = ::recvfrom(hub, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    ASSERT_EQ(n, 34);
    THubDatagram got;
    ASSERT_EQ(ParseHubDatagram(kHubMarkers, buf, 34, got, kHubMinPlatformDatagram), 0);
    EXPECT_EQ(got.m_header.wCommand, 2000);
    EXPECT_EQ(got.m_header.dwWord2, 7u);

    THubHeader h;
    h.wCommand = 100;
    std::uint8_t raw[16];
    h.ToBytes(raw);
    const auto reply = BuildHubDatagram(kHubMarkers, raw, nullptr, 0);
    // From a stranger first: dropped. Then from the hub: handled.
    const int stranger = ::socket(AF_INET, SOCK_DGRAM, 0);
    ::sendto(stranger, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    ::close(stranger);
    ::sendto(hub, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    ASSERT_TRUE(qvtest::WaitFor([&] { return handled >= 1; }));
    // Datagrams are read in arrival order: by this second reply the stranger's has been read.
    ::sendto(hub, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    ASSERT_TRUE(qvtest::WaitFor([&] { return handled >= 2; }));
    EXPECT_EQ(handled, 2);
    ::close(hub);
}

} // namespace
