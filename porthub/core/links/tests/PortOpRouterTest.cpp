// Routing of port replies to run windows by kind and GUID through the channel manager.
#include "porthub/core/links/PortOpRouter.h"

#include "porthub/core/model/ChannelRunWnd.h"
#include "porthub/core/model/ModuleMgr.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvporthub {
namespace {

struct Call {
    char what; // 'p' port reply, 't' gateway text, 'e' latency echo
    std::uint32_t sub;
    std::int32_t code;
    std::uint32_t count;
    std::string data;
};

class RoutedCallsRunWnd : public IChannelRunWnd {
public:
    explicit RoutedCallsRunWnd(std::vector<Call>& calls) : m_calls(calls) {}
    void StopMapping() override {}
    void OnPortReply(std::uint16_t seq, const std::string&, const TGuid&, std::uint32_t sub,
                     std::int32_t code, const std::string&, std::int32_t length,
                     const std::uint8_t* data) override
    {
        EXPECT_EQ(seq, 0);
        m_calls.push_back({'p', sub, code, 0,
                           length > 0 ? std::string(reinterpret_cast<const char*>(data), length) : ""});
    }
    void OnGatewayText(std::int32_t code, const std::string&) override
    {
        m_calls.push_back({'t', 0, code, 0, {}});
    }
    void OnLatencyEcho(const std::string&, const TGuid&, std::uint32_t sub,
                       std::uint32_t count) override
    {
        m_calls.push_back({'e', sub, 0, count, {}});
    }

private:
    std::vector<Call>& m_calls;
};

class PortOpRouterTest : public ::testing::Test {
protected:
    PortOpRouterTest()
    {
        guid.Data1 = 0xA1B2C3D4;
        other.Data1 = 0x55;
        // One channel of every kind with the same GUID, each with its own call log.
        for (int kind = 0; kind < 8; ++kind) {
            auto m = mgr.Create(kind);
            m->SetGuid(guid);
            m->m_strBoxSn = "QV0001";
            m->AttachRunWnd(std::make_unique<RoutedCallsRunWnd>(calls[kind]));
            mgr.Add(std::move(m));
        }
    }
    int Route(PortOpRouter::Link link, std::int32_t sub, const TGuid& g,
              const std::string& data = {}, const std::string& sn = "QV0001")
    {
        return PortOpRouter::Route(&mgr, link, sn, g, sub, 5, "t",
                                   static_cast<std::int32_t>(data.size()),
                                   reinterpret_cast<const std::uint8_t*>(data.data()));
    }
    std::size_t Total() const
    {
        std::size_t n = 0;
        for (const auto& c : calls)
            n += c.size();
        return n;
    }

    CModuleMgr mgr;
    TGuid guid, other;
    std::vector<Call> calls[8];
};

TEST_F(PortOpRouterTest, BlockSubCommandsReachTheirKind)
{
    for (int kind = 0; kind < 8; ++kind) {
        for (int op = 0; op < 4; ++op) {
            const std::int32_t sub = kind * 10 + op;
            EXPECT_EQ(Route(PortOpRouter::Link::Platform, sub, guid, "ab"), 1) << sub;
            ASSERT_FALSE(calls[kind].empty());
            EXPECT_EQ(calls[kind].back().what, 'p');
            EXPECT_EQ(calls[kind].back().sub, static_cast<std::uint32_t>(sub));
            EXPECT_EQ(calls[kind].back().data, "ab");
        }
        EXPECT_EQ(calls[kind].size(), 4u);
    }
}

TEST_F(PortOpRouterTest, UnknownGuidAndOtherSubCommandsAreDropped)
{
    EXPECT_EQ(Route(PortOpRouter::Link::Platform, 13, other), 0);
    EXPECT_EQ(Route(PortOpRouter::Link::Platform, 100, other), 0);
    for (std::int32_t sub : {4, 9, 74, 80, 99, 103, -1})
        EXPECT_EQ(Route(PortOpRouter::Link::Platform, sub, guid), 0) << sub;
    EXPECT_EQ(Total(), 0u);
}

TEST_F(PortOpRouterTest, PnPLinkReachesBothPnPKinds)
{
    EXPECT_EQ(Route(PortOpRouter::Link::Platform, 100, guid), 2);
    EXPECT_EQ(calls[5].size(), 1u);
    EXPECT_EQ(calls[6].size(), 1u);
    EXPECT_EQ(Total(), 2u);
}

TEST_F(PortOpRouterTest, PortStateGoesToGatewayTextOnThePlatformOnly)
{
    // The first channel with this SN (any case) and GUID is the serial one (kind 0).
    EXPECT_EQ(Route(PortOpRouter::Link::Platform, 101, guid, {}, "qv0001"), 1);
    ASSERT_EQ(calls[0].size(), 1u);
    EXPECT_EQ(calls[0][0].what, 't');
    EXPECT_EQ(Route(PortOpRouter::Link::RT, 101, guid), 0);
    EXPECT_EQ(Route(PortOpRouter::Link::Platform, 101, guid, {}, "OTHER"), 0);

    // A serial PnP channel gets nothing.
    CModuleMgr pnpOnly;
    auto m = pnpOnly.Create(5);
    m->SetGuid(other);
    m->m_strBoxSn = "QV0001";
    std::vector<Call> pnpCalls;
    m->AttachRunWnd(std::make_unique<RoutedCallsRunWnd>(pnpCalls));
    pnpOnly.Add(std::move(m));
    EXPECT_EQ(PortOpRouter::Route(&pnpOnly, PortOpRouter::Link::Platform, "QV0001", other, 101, 0,
                                  "", 0, nullptr),
              0);
    EXPECT_TRUE(pnpCalls.empty());
}

TEST_F(PortOpRouterTest, LatencyEchoNeedsEightBytesAndAnEchoKind)
{
    auto echo = [](std::uint32_t count, std::uint32_t kind) {
        std::string d(8, '\0');
        for (int i = 0; i < 4; ++i) {
            d[i] = static_cast<char>(count >> (8 * i));
            d[4 + i] = static_cast<char>(kind >> (8 * i));
        }
        return d;
    };
    EXPECT_EQ(Route(PortOpRouter::Link::RT, 102, guid, echo(42, 7)), 1);
    ASSERT_EQ(calls[7].size(), 1u);
    EXPECT_EQ(calls[7][0].what, 'e');
    EXPECT_EQ(calls[7][0].count, 42u);
    EXPECT_EQ(Route(PortOpRouter::Link::RT, 102, guid, echo(1, 2)), 0);
    EXPECT_EQ(Route(PortOpRouter::Link::RT, 102, guid, echo(1, 0).substr(0, 7)), 0);
    EXPECT_EQ(Route(PortOpRouter::Link::RT, 102, guid, echo(1, 0) + "x"), 0);
    EXPECT_EQ(Route(PortOpRouter::Link::Platform, 102, guid, echo(1, 0)), 0);
    EXPECT_EQ(Total(), 1u);
}

} // namespace
} // namespace qvporthub
