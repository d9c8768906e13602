/*
 * Checks how a getifaddrs list becomes one entry per network interface, with a MAC text and an
 * IPv4 address. FakeIfaddrs builds such a list by hand, so that the grouping is tested on fixed
 * interfaces; the last test takes the real list of this computer and expects nothing particular of
 * it but the loopback.
 */
#include "common/sys/NetAdapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace {

// A hand-made getifaddrs list: interfaces appear once per address family, in any order.
struct FakeIfaddrs {
    // These are deques because push_back on a deque leaves existing elements where they are. The
    // nodes point into names and addrs, and a vector that grew would leave those pointers
    // dangling. A copy of the whole struct would still point into the original.
    std::deque<ifaddrs> nodes;
    std::deque<sockaddr_storage> addrs;
    std::deque<std::string> names;

    void Add(const char* name, const sockaddr_storage* addr)
    {
        names.push_back(name);
        ifaddrs node{};
        node.ifa_name = names.back().data();
        // With a null addr the node keeps a null ifa_addr, as getifaddrs gives for an interface
        // without an address.
        if (addr) {
            addrs.push_back(*addr);
            node.ifa_addr = reinterpret_cast<sockaddr*>(&addrs.back());
        }
        if (!nodes.empty())
            nodes.back().ifa_next = nullptr;
        nodes.push_back(node);
        // Links the chain again from the front; the last node keeps the null ifa_next it was
        // created with, which ends the list.
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i)
            nodes[i].ifa_next = &nodes[i + 1];
    }
    void Ipv4(const char* name, const char* dotted)
    {
        sockaddr_storage s{};
        auto* in = reinterpret_cast<sockaddr_in*>(&s);
        in->sin_family = AF_INET;
        inet_pton(AF_INET, dotted, &in->sin_addr);
        Add(name, &s);
    }
    void Mac(const char* name, std::initializer_list<std::uint8_t> bytes)
    {
        sockaddr_storage s{};
        auto* ll = reinterpret_cast<sockaddr_ll*>(&s);
        ll->sll_family = AF_PACKET;
        // The length is kept apart from the bytes, so the empty list of tun0 means a hardware
        // address of length 0, not six zero bytes. sll_addr has room for eight bytes, so no more
        // may be passed.
        ll->sll_halen = static_cast<unsigned char>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), ll->sll_addr);
        Add(name, &s);
    }
    const ifaddrs* Head() const { return nodes.empty() ? nullptr : &nodes.front(); }
};

} // namespace

TEST(NetAdapters, MacTextPadsMissingBytes)
{
    const std::uint8_t mac[] = {0x00, 0x1a, 0x2B, 0xc4, 0x05, 0xFF, 0x77};
    // Six bytes are the limit, so the seventh, 0x77, is left out; with a length of 2 the other
    // four read as 00.
    EXPECT_EQ(qvsys::FormatMacText(mac, 7), "00-1A-2B-C4-05-FF");
    EXPECT_EQ(qvsys::FormatMacText(mac, 2), "00-1A-00-00-00-00");
    EXPECT_EQ(qvsys::FormatMacText(nullptr, 0), "00-00-00-00-00-00");
}

TEST(NetAdapters, GroupsAddressesPerInterfaceAndKeepsTheFirstIpv4)
{
    FakeIfaddrs f;
    f.Mac("lo", {0, 0, 0, 0, 0, 0});
    f.Mac("eth0", {0x02, 0x42, 0xAC, 0x11, 0x00, 0x02});
    f.Mac("tun0", {});
    f.Add("eth1", nullptr);
    f.Ipv4("lo", "127.0.0.1");
    f.Ipv4("eth0", "192.168.1.20");
    f.Ipv4("eth0", "10.0.0.5");
    f.Ipv4("wg0", "10.8.0.2"); // no link-layer entry at all

    auto list = qvsys::NetAdaptersFrom(f.Head());
    // Eight nodes fold into five adapters, in the order in which each name first appears.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].name, "lo");
    EXPECT_EQ(list[0].ipv4, "127.0.0.1");
    EXPECT_EQ(list[1].name, "eth0");
    EXPECT_EQ(list[1].mac, "02-42-AC-11-00-02");
    EXPECT_EQ(list[1].ipv4, "192.168.1.20");
    EXPECT_EQ(list[2].name, "tun0");
    EXPECT_EQ(list[2].mac, "00-00-00-00-00-00");
    EXPECT_EQ(list[2].ipv4, "0.0.0.0");
    EXPECT_EQ(list[3].name, "eth1");
    EXPECT_EQ(list[3].ipv4, "0.0.0.0");
    EXPECT_EQ(list[4].name, "wg0");
    EXPECT_EQ(list[4].ipv4, "10.8.0.2");
    EXPECT_TRUE(qvsys::NetAdaptersFrom(nullptr).empty());
}

TEST(NetAdapters, ThisComputerListsItsLoopback)
{
    auto list = qvsys::ListNetAdapters();
    auto lo = std::find_if(list.begin(), list.end(), [](const auto& a) { return a.name == "lo"; });
    ASSERT_NE(lo, list.end());
    EXPECT_EQ(lo->ipv4, "127.0.0.1");
    // Six pairs of digits and five dashes make 17 characters, also for an adapter without a
    // hardware address.
    for (const auto& a : list)
        EXPECT_EQ(a.mac.size(), 17u) << a.name;
}
