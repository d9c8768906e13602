// The store link end to end against the fake store on a loopback port: the requests it
// sends, when it fetches the list, the replies it ignores, and its pacing on a fake clock.
#include "common/sys/FakeClock.h"
#include "common/wire/RPFrame.h"
#include "common/wire/RPFrameAssembler.h"
#include "common/wire/RPReaderConfig.h"
#include "patcher/core/StoreLink.h"
#include "testpeers/FakeStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace qvpatcher;
using qvpeers::BuildStoreModuleList;
namespace fs = std::filesystem;

namespace {

struct Host : IStoreLinkHost {
    void StoreLogLine(const std::string& text) override { lines.push_back(text); }
    void StoreListMerged() override { ++merged; }
    int Count(const std::string& text) const { return static_cast<int>(std::count(lines.begin(), lines.end(), text)); }
    std::vector<std::string> lines;
    int merged = 0;
};

qvpeers::StoreStamp Stamp(std::uint8_t first, std::uint8_t eighth = 0)
{
    qvpeers::StoreStamp s{};
    s[0] = first;
    s[8] = eighth;
    return s;
}

std::string Hex(const std::string& bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i && i % 4 == 0)
            out += ' ';
        out += hex[static_cast<unsigned char>(bytes[i]) >> 4];
        out += hex[static_cast<unsigned char>(bytes[i]) & 15];
    }
    return out;
}

class StoreLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.Start());
        store.SetStamp(Stamp(1));
        store.SetModuleList(BuildStoreModuleList(Stamp(1), {{1, "Console", "控制台", "QVConsole.exe", "1.0.0.2", 99, "AB"}}));
    }

    void Connect()
    {
        wnd.Start("127.0.0.1", static_cast<unsigned>(store.Port()));
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Socket().m_bConnected && wnd.Socket().m_bWritable; }));
    }
    // One tick that sends the next request, and its reply handled.
    void TickAndWait(std::size_t commands)
    {
        wnd.OnTick();
        ASSERT_TRUE(qvtest::WaitFor([&] { return store.Commands().size() >= commands; }));
    }

    qvsys::CFakeClock clock{1700000000};
    qvsys::CScopedClock scoped{clock};
    qvpeers::CFakeStore store;
    TModuleCatalog catalog;
    Host host;
    CRMClientWnd wnd{catalog, "/nonexistent", host};
};

TEST_F(StoreLinkTest, LogsOnFetchesTheListAndPollsTheStamp)
{
    Connect();
    EXPECT_EQ(1, host.Count("网络连接成功!"));
    TickAndWait(1);
    EXPECT_EQ("eb92eb92 0c000000 f2030000 00000000 00000000 178ecd7a f2f2f2f2", Hex(store.FirstRequest()));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsLoggedOn(); }));
    EXPECT_TRUE(wnd.IsListNeeded()) << "the store's stamp differs from the empty catalogue's";
    EXPECT_EQ(1, host.Count("登录应用库成功"));

    TickAndWait(2);
    ASSERT_TRUE(qvtest::WaitFor([&] { return host.merged == 1; }));
    EXPECT_EQ((std::vector<std::uint16_t>{1010, 1100}), store.Commands());
    EXPECT_FALSE(wnd.IsListNeeded());
    ASSERT_EQ(1u, catalog.Modules().size());
    EXPECT_EQ("1.0.0.2", catalog.Modules()[0]->m_strPVer);
    EXPECT_EQ(1, catalog.m_stamp[0]);
    EXPECT_TRUE(catalog.m_bChanged);

    // The first stamp poll goes out at the next tick; then not before 300 s have passed.
    TickAndWait(3);
    wnd.OnTick();
    clock.AdvanceSeconds(300);
    wnd.OnTick();
    EXPECT_EQ(3u, store.Commands().size());

    // A stamp differing only in bytes 8 to 15 counts as the same.
    store.SetStamp(Stamp(1, 9));
    clock.AdvanceSeconds(1);
    TickAndWait(4);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Stamp()[8] == 9; }));
    EXPECT_FALSE(wnd.IsListNeeded());

    // One differing in bytes 0 to 7 brings the list again.
    store.SetStamp(Stamp(2));
    clock.AdvanceSeconds(301);
    TickAndWait(5);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsListNeeded(); }));
    TickAndWait(6);
    ASSERT_TRUE(qvtest::WaitFor([&] { return host.merged == 2; }));
    EXPECT_EQ(1100, store.Commands().back());
}

TEST_F(StoreLinkTest, ListRepliesThatAreNotPackedOrCarryASubCodeAreIgnored)
{
    const std::string list = BuildStoreModuleList(Stamp(1), {{1, "Console", "", "", "1", 1, "A"}});
    // After each list reply the store sends a stamp reply: once that is seen, the list
    // reply before it has been handled.
    std::uint8_t marker = 10;
    for (const auto& [flags, subCode] : std::vector<std::pair<std::uint32_t, std::uint16_t>>{{0, 0}, {1, 1}}) {
        store.SetModuleList(list, flags, subCode);
        qvpeers::StoreStamp seen = Stamp(1);
        seen[8] = ++marker;
        qvwire::RPFrameHeader header;
        header.command = 1000;
        const auto frame = qvwire::BuildRPFrame(qvwire::RP_MARKERS_RT, header, seen.data(), 16);
        store.SetExtraReplyBytes(std::string("garbage") + std::string(frame.begin(), frame.end()));
        if (!wnd.Socket().m_bConnected)
            Connect();
        if (!wnd.IsLoggedOn()) {
            TickAndWait(store.Commands().size() + 1);
            ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsLoggedOn(); }));
        }
        clock.AdvanceSeconds(121);
        TickAndWait(store.Commands().size() + 1);
        ASSERT_EQ(1100, store.Commands().back());
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Stamp()[8] == marker; }));
        EXPECT_EQ(0, host.merged) << flags << " " << subCode;
        EXPECT_TRUE(wnd.IsListNeeded());
        EXPECT_TRUE(catalog.Modules().empty());
    }
}

TEST_F(StoreLinkTest, AFailedConnectIsRetriedTenSecondsLater)
{
    const int port = store.Port();
    store.Stop();
    wnd.Start("127.0.0.1", static_cast<unsigned>(port));
    ASSERT_TRUE(qvtest::WaitFor([&] { return host.Count("网络连接断开!") == 1; }));
    const int attempts = host.Count("尝试连接到 应用库 127.0.0.1...");
    clock.AdvanceSeconds(9);
    wnd.OnTick();
    EXPECT_EQ(attempts, host.Count("尝试连接到 应用库 127.0.0.1..."));
    clock.AdvanceSeconds(1);
    wnd.OnTick();
    EXPECT_EQ(attempts + 1, host.Count("尝试连接到 应用库 127.0.0.1..."));
    ASSERT_TRUE(qvtest::WaitFor([&] { return host.Count("网络连接断开!") == 2; }));
    // Each refused attempt moves the next one to 10 s after it.
    clock.AdvanceSeconds(9);
    wnd.OnTick();
    EXPECT_EQ(attempts + 1, host.Count("尝试连接到 应用库 127.0.0.1..."));
}

TEST_F(StoreLinkTest, TheStoreClosingTheLinkMeansLoggingOnAgain)
{
    Connect();
    TickAndWait(1);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsLoggedOn(); }));
    store.DropConnection();
    ASSERT_TRUE(qvtest::WaitFor([&] { return host.Count("应用库 关闭网络连接 ErrCode=0") == 1; }));
    EXPECT_FALSE(wnd.IsLoggedOn());
    EXPECT_TRUE(wnd.IsListNeeded()) << "the list-needed flag survives the reconnection";
    clock.AdvanceSeconds(10);
    wnd.OnTick();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Socket().m_bConnected && wnd.Socket().m_bWritable; }));
    // The client can see the connection before the store's thread has counted its accept.
    EXPECT_TRUE(qvtest::WaitFor([&] { return store.Connections() == 2; })) << store.Connections();
}

// The store link's reader: a length word below the 12 header bytes or above 0x800000 is
// refused; exactly 0x800000 is taken.
TEST(StoreReaderTest, LengthWordBounds)
{
    auto frameWithLength = [](std::uint32_t length) {
        qvwire::RPFrameHeader header;
        header.command = 1000;
        std::vector<std::uint8_t> payload(length >= 12 ? length - 12 : 0, 0x5A);
        auto frame = qvwire::BuildRPFrame(qvwire::RP_MARKERS_RT, header, payload.data(),
                                          static_cast<std::ptrdiff_t>(payload.size()));
        if (length < 12) {
            // A short length word with a CRC and tail right after it.
            frame.resize(8 + length + 8);
            std::memcpy(frame.data() + 4, &length, 4);
            const std::uint32_t tail = qvwire::RP_MARKERS_RT.tail;
            std::memcpy(frame.data() + 8 + length + 4, &tail, 4);
        }
        return frame;
    };
    for (std::uint32_t length : {0u, 4u, 8u, 11u, 0x800001u}) {
        qvwire::CRPFrameAssembler reader(nullptr, qvwire::UpdaterStoreReader());
        const auto bad = frameWithLength(length);
        reader.Feed(bad.data(), bad.size());
        const auto good = frameWithLength(12);
        reader.Feed(good.data(), good.size());
        EXPECT_EQ(1u, reader.FrameCount()) << length << ": only the good frame after it";
    }
    qvwire::CRPFrameAssembler reader(nullptr, qvwire::UpdaterStoreReader());
    const auto big = frameWithLength(0x800000);
    reader.Feed(big.data(), big.size());
    EXPECT_EQ(1u, reader.FrameCount());
}

} // namespace
