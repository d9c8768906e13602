// The RT link over TCP against the fake programming server, paced by a fake clock.
#include "porthub/core/links/RTClientSocket.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/tests/RTLinkTestSupport.h"

#include "common/sys/FakeClock.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/PortOpData.h"
#include "porthub/core/model/Module.h"
#include "porthub/core/model/PortHubState.h"
#include "common/wire/BinArchive.h"
#include "testpeers/FakeProgServer.h"
#include "testpeers/LocalStream.h"
#include "tests/support/HeldNames.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qvporthub;
using qvrttest::CRunWndStub;

namespace {

class RTClientWndTcp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        guid = qvsys::TGuid::New();
    }

    void ConnectAndWaitReady()
    {
        wnd.Connect(false, 0, "127.0.0.1", server.TcpPort(), "GW-0001", guid);
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Socket() && wnd.Socket()->IsConnected(); }));
    }

    // One timer round at the current fake time.
    void Tick() { wnd.OnTimer(CRTClientWnd::kTimerId); }
    // The link's own timer stopped: between a connection's events it would tick at the same
    // fake time and send a login into a connection the server is closing.
    void OnlyTheTestTicks() { wnd.KillTimer(CRTClientWnd::kTimerId); }

    // How often a line was logged: a repeated one shows its count as "(xN)".
    std::size_t Logged(const std::string& part) const
    {
        std::size_t n = 0;
        for (const std::string& l : wnd.Log().Lines()) {
            if (l.find(part) == std::string::npos)
                continue;
            const std::size_t at = l.rfind(" (x");
            n += at == std::string::npos ? 1 : std::stoul(l.substr(at + 3));
        }
        return n;
    }
    // List lines that show this text (a repeated one is shown once).
    std::size_t Showing(const std::string& part) const
    {
        const auto& lines = wnd.Log().Lines();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }

    qvsys::CFakeClock clock{1700000000};
    qvsys::CScopedClock useClock{clock};
    qvpeers::CFakeProgServer server;
    CRunWndStub owner;
    CRTClientWnd wnd{owner.TargetId()};
    qvsys::TGuid guid;
};

TEST_F(RTClientWndTcp, LoginEvery12SecondsUntilAnswered)
{
    server.SetAnswerLogin(false);
    ConnectAndWaitReady();
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_LOGIN, false) == 1; }));

    // The request carries uint32 1, the gateway SN and the 16 GUID bytes.
    const auto frames = server.Frames();
    const auto& login = frames.front();
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, login.body.data(), static_cast<int>(login.body.size()));
    std::uint32_t one = 0;
    std::string sn;
    ar.ReadUInt32(one);
    ar.ReadStdString(sn);
    std::uint8_t raw[16] = {};
    ar.ReadRaw(raw, 16);
    EXPECT_FALSE(ar.HasReadFailure());
    EXPECT_EQ(one, 1u);
    EXPECT_EQ(sn, "GW-0001");
    EXPECT_EQ(qvsys::TGuid::FromBytes(raw), guid);
    EXPECT_EQ(ar.Remaining(), 0);

    const std::uint32_t sent = wnd.Counters().framesSent;
    clock.AdvanceSeconds(11);
    Tick();
    EXPECT_EQ(wnd.Counters().framesSent, sent);
    clock.AdvanceSeconds(1);
    Tick();
    EXPECT_EQ(wnd.Counters().framesSent, sent + 1);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_LOGIN, false) == 2; }));

    server.SetGatewayState(7);
    server.SetAnswerLogin(true);
    clock.AdvanceSeconds(12);
    Tick();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsLinked(); }));
    ASSERT_TRUE(owner.Flush());
    EXPECT_EQ(owner.LinkStates(), std::vector<qvsys::LPARAM>{7});

    // Linked: no more logins.
    const std::uint32_t linkedSent = wnd.Counters().framesSent;
    clock.AdvanceSeconds(30);
    Tick();
    EXPECT_EQ(wnd.Counters().framesSent, linkedSent);
}

TEST_F(RTClientWndTcp, HeartbeatAfter61SecondsWithoutAFrame)
{
    server.SetGatewayState(3);
    ConnectAndWaitReady();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsLinked(); }));
    const std::uint32_t sent = wnd.Counters().framesSent;

    clock.AdvanceSeconds(60);
    Tick();
    EXPECT_EQ(wnd.Counters().framesSent, sent);
    clock.AdvanceSeconds(1);
    Tick();
    EXPECT_EQ(wnd.Counters().framesSent, sent + 1);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_HEARTBEAT, false) == 1; }));
    // The reply's state reaches the owner: login 3, then heartbeat 3.
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.LinkStates().size() == 2; }));
    EXPECT_EQ(owner.LinkStates(), (std::vector<qvsys::LPARAM>{3, 3}));

    // A frame renews the receive time: the next heartbeat waits 61 s from the reply.
    clock.AdvanceSeconds(60);
    Tick();
    EXPECT_EQ(wnd.Counters().framesSent, sent + 1);
}

// A refused connection is tried again a second later, not at the next tick: a minute of
// refusals makes about sixty attempts, and the two lines of each are kept once, counted.
TEST_F(RTClientWndTcp, RefusedConnectionIsRetriedOnceASecond)
{
    // A port that was just free: nothing listens there.
    qvpeers::CFakeProgServer gone;
    ASSERT_TRUE(gone.Start());
    const int port = gone.TcpPort();
    gone.Stop();

    wnd.Connect(false, 0, "127.0.0.1", port, "GW-0001", guid);
    const auto times = [&](const std::string& part) { return Logged(part); };
    ASSERT_TRUE(qvtest::WaitFor([&] { return times("网络连接断开!") == 1; }));
    Tick();
    EXPECT_EQ(times("尝试连接到设备"), 1u);
    for (int tenth = 1; tenth <= 600; ++tenth) {
        clock.Advance(100);
        Tick();
        const std::size_t attempts = times("尝试连接到设备");
        ASSERT_TRUE(qvtest::WaitFor([&] { return times("网络连接断开!") == attempts; })) << tenth;
    }
    EXPECT_EQ(times("尝试连接到设备"), 61u);
    EXPECT_LE(wnd.Log().Lines().size(), 3u);
    EXPECT_LE(wnd.Log().TakeItems().size(), 3u);
}

// A server that accepts and closes at once (a proxy whose upstream is gone) is no better than
// one that refuses: it is dialled at most once a second, and each line of the round is kept
// once with its count.
TEST_F(RTClientWndTcp, ServerThatClosesAtOnceIsRedialledOnceASecond)
{
    server.SetCloseOnAccept(true);
    wnd.Connect(false, 0, "127.0.0.1", server.TcpPort(), "GW-0001", guid);
    OnlyTheTestTicks();
    // Each attempt is let run to its end (accepted, closed, the socket shut) before time moves.
    const auto settled = [&] {
        const std::size_t attempts = Logged("尝试连接到设备");
        return qvtest::WaitFor([&] {
            return server.TcpConnections() == attempts && wnd.Socket() && !wnd.Socket()->IsOpen();
        });
    };
    ASSERT_TRUE(settled());
    EXPECT_EQ(server.TcpConnections(), 1u);
    for (int tenth = 1; tenth <= 60; ++tenth) {
        clock.Advance(100);
        Tick();
        ASSERT_TRUE(settled()) << tenth;
    }
    // The first attempt and one in each of the six seconds after it.
    EXPECT_EQ(server.TcpConnections(), 7u);
    EXPECT_EQ(Logged("尝试连接到设备"), 7u);
    EXPECT_EQ(Showing("尝试连接到设备"), 1u);
    EXPECT_EQ(Showing("设备关闭网络连接"), 1u);
    EXPECT_LE(wnd.Log().Lines().size(), 6u);
    EXPECT_LE(wnd.Log().TakeItems().size(), 6u);
}

// A server given by name: the name is looked up once, off the window's thread, and the
// redials reuse its address.
TEST_F(RTClientWndTcp, AServersNameIsLookedUpOnceForItsRedials)
{
    qvtest::CHeldNames names({{"rt.plant", "127.0.0.1"}}, false);
    server.SetCloseOnAccept(true);
    wnd.Connect(false, 0, "rt.plant", server.TcpPort(), "GW-0001", guid);
    OnlyTheTestTicks();
    const auto settled = [&](std::size_t connections) {
        return qvtest::WaitFor([&] {
            return server.TcpConnections() == connections && wnd.Socket() && !wnd.Socket()->IsOpen();
        });
    };
    ASSERT_TRUE(settled(1));
    for (std::size_t redial = 1; redial <= 3; ++redial) {
        clock.Advance(1000);
        Tick();
        ASSERT_TRUE(settled(redial + 1)) << redial;
    }
    EXPECT_EQ(names.Lookups("rt.plant"), 1);
}

// A link that was up and is lost is redialled at once, then no more than once a second: the
// second redial keeps the floor from the first whatever second of the clock each falls in.
TEST_F(RTClientWndTcp, RedialsAfterALostLinkKeepASecondFromTheFirst)
{
    ConnectAndWaitReady();
    OnlyTheTestTicks();
    Tick();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsLinked(); }));
    // Some seconds later, late in a second of the wall clock: the next second begins a tick
    // after the first redial.
    clock.Advance(5950);
    server.SetCloseOnAccept(true);
    server.CloseTcpClients();
    ASSERT_TRUE(qvtest::WaitFor([&] { return !wnd.Socket()->IsOpen(); }));
    const std::uint64_t lost = clock.TickMs();
    std::vector<std::uint64_t> at;
    for (int tenth = 0; tenth < 40; ++tenth) {
        Tick();
        const std::size_t attempts = Logged("尝试连接到设备");
        if (attempts > at.size() + 1)  // the first line was the connect before the loss
            at.push_back(clock.TickMs());
        ASSERT_TRUE(qvtest::WaitFor([&] {
            return server.TcpConnections() == attempts && !wnd.Socket()->IsOpen();
        })) << tenth;
        clock.Advance(100);
    }
    ASSERT_GE(at.size(), 3u);
    EXPECT_EQ(at[0], lost) << "the first redial is at once";
    for (std::size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], 1000u) << "redial " << i + 1;
    EXPECT_LE(at.size(), 5u);
}

TEST_F(RTClientWndTcp, FramesOutsideTheTableOrModeAreIgnored)
{
    server.SetAnswerLogin(false);
    ConnectAndWaitReady();
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_LOGIN, false) == 1; }));
    int replies = 0;
    wnd.PortReceiver().SetPortReplyHandler([&](std::uint16_t, const std::uint8_t*, int) { ++replies; });

    // 33 in TCP mode, 202 in TCP mode and unknown commands only renew the receive time.
    for (std::uint16_t cmd : {21, 23, 103, 201, 202, 33})
        server.SendTcpFrame(cmd, {1, 0, 0, 0});
    // A login reply without a payload is ignored too.
    server.SendTcpFrame(RT_CMD_LOGIN, {});
    server.SendTcpFrame(RT_CMD_PORT, {9});
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Counters().framesReceived == 8; }));
    EXPECT_FALSE(wnd.IsLinked());
    EXPECT_EQ(replies, 1);
    const std::uint32_t sent = wnd.Counters().framesSent;
    ASSERT_TRUE(owner.Flush());
    EXPECT_TRUE(owner.LinkStates().empty());
    EXPECT_EQ(wnd.Counters().framesSent, sent);  // no keep-alive answered the 33

    server.SendTcpFrame(RT_CMD_GW_HEARTBEAT, {});
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsLinked(); }));
    ASSERT_TRUE(owner.Flush());
    EXPECT_EQ(owner.LinkStates(), std::vector<qvsys::LPARAM>{1});
}

TEST_F(RTClientWndTcp, PortRequestsCarryTheirBodiesAndBadRepliesAreLogged)
{
    ConnectAndWaitReady();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsLinked(); }));
    TModuleParams p;
    p.m_nSpeed = 2;
    p.m_nPort = 3;
    p.m_nBaud = 19200;
    wnd.RequestSerialOpen("GW-0001", guid, 1, 30, p);
    const std::string data = "0123456789";
    EXPECT_GT(wnd.PortSender().Send({"GW-0001", guid, 3, data.data(), static_cast<int>(data.size())}), 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_PORT, false) == 2; }));

    std::vector<qvpeers::TProgFrame> ops;
    for (const auto& f : server.Frames())
        if (f.header.command == RT_CMD_PORT)
            ops.push_back(f);
    auto head = [&](qvwire::CBinArchive& ar, std::int32_t& sub) {
        std::string sn;
        std::uint8_t raw[16] = {};
        ar.ReadStdString(sn);
        ar.ReadRaw(raw, 16);
        ar.ReadInt32(sub);
        EXPECT_EQ(sn, "GW-0001");
        EXPECT_EQ(qvsys::TGuid::FromBytes(raw), guid);
    };
    qvwire::CBinArchive open(qvwire::CBinArchive::kLoad, ops[0].body.data(), static_cast<int>(ops[0].body.size()));
    std::int32_t sub = -1;
    head(open, sub);
    EXPECT_EQ(sub, 1);
    std::vector<std::int32_t> values(8);
    for (auto& v : values)
        open.ReadInt32(v);
    EXPECT_EQ(values, (std::vector<std::int32_t>{30, 0, 2, 3, 19200, 8, 0, 0}));
    EXPECT_EQ(open.Remaining(), 0);

    // Ten bytes stay below the packing threshold: flag 0, raw and stored length 10.
    qvwire::CBinArchive port(qvwire::CBinArchive::kLoad, ops[1].body.data(), static_cast<int>(ops[1].body.size()));
    head(port, sub);
    EXPECT_EQ(sub, 3);
    std::int32_t packed = -1, raw = 0, stored = 0;
    port.ReadInt32(packed);
    port.ReadInt32(raw);
    port.ReadInt32(stored);
    EXPECT_EQ(packed, 0);
    EXPECT_EQ(raw, 10);
    EXPECT_EQ(stored, 10);
    EXPECT_EQ(port.Remaining(), 10);

    // Bad replies are dropped; only a stream that does not inflate is logged, with zlib's code.
    auto reply = [&](std::int32_t packed, std::int32_t raw, std::string bytes) {
        qvwire::CBinArchive ar(4096);
        PortOpBody::WriteHead(ar, "GW-0001", guid, 3);
        ar.WriteInt32(0);
        ar.WriteString("");
        ar.WriteInt32(packed);
        ar.WriteInt32(raw);
        ar.WriteInt32(static_cast<std::int32_t>(bytes.size()));
        ar.WriteRaw(bytes.data(), static_cast<int>(bytes.size()));
        return std::vector<std::uint8_t>(ar.Buffer(), ar.Buffer() + ar.Length());
    };
    const std::string key(CPortHubState::kDefaultScrambleKeyText, CPortHubState::kScrambleKeySize);
    const std::string text(300, 'a');
    std::string stream;
    ASSERT_TRUE(PortDataBody::Deflate(text.data(), text.size(), 400, stream));
    auto scrambled = stream;
    PortDataBody::Scramble(reinterpret_cast<std::uint8_t*>(scrambled.data()), scrambled.size(), key);
    wnd.Log().TakeItems();
    server.SendTcpFrame(RT_CMD_PORT, {});            // empty
    server.SendTcpFrame(RT_CMD_PORT, {1, 2});        // cut
    server.SendTcpFrame(RT_CMD_PORT, reply(1, 0, "")); // packed, length 0
    server.SendTcpFrame(RT_CMD_PORT, reply(1, 10, scrambled)); // inflates past its raw length
    std::vector<std::string> lines;
    ASSERT_TRUE(qvtest::WaitFor([&] {
        for (const auto& item : wnd.Log().TakeItems())
            if (item->m_strText.rfind("解码错误!", 0) == 0)
                lines.push_back(item->m_strText);
        return !lines.empty();
    }));
    EXPECT_EQ(lines, std::vector<std::string>{"解码错误! Err:-5"});
}

TEST_F(RTClientWndTcp, CloseRequestsLogWhatTheyClose)
{
    ConnectAndWaitReady();
    using Close = void (CRTClientWnd::*)(const std::string&, const qvsys::TGuid&, std::int32_t);
    const std::pair<Close, const char*> cases[] = {
        {&CRTClientWnd::RequestSerialClose, "请求关闭端口"},
        {&CRTClientWnd::RequestTcpClose, "请求关闭TCP端口"},
        {&CRTClientWnd::RequestUdpClose, "请求关闭Udp端口"},
        {&CRTClientWnd::RequestCanClose, "请求关闭Can端口"},
        {&CRTClientWnd::RequestProgLinkClose, "请求关闭TCP端口"},
    };
    for (const auto& [close, text] : cases) {
        wnd.Log().TakeItems();
        (wnd.*close)("GW-0001", guid, 2);
        bool logged = false;
        for (const auto& item : wnd.Log().TakeItems())
            logged = logged || CLogRepeats::Base(item->m_strText) == text;  // a repeat has its count
        EXPECT_TRUE(logged) << text;
    }
}

// A connection refused tells the channel at once that the link will not carry soon (its
// local clients need not wait); a link that comes up tells it nothing.
TEST_F(RTClientWndTcp, ARefusedConnectionTellsTheChannelAtOnce)
{
    int unavailable = 0;
    wnd.SetUnavailableHandler([&] { ++unavailable; });
    server.Stop();  // its port refuses
    wnd.Connect(false, 0, "127.0.0.1", server.TcpPort(), "GW-0001", guid);
    ASSERT_TRUE(qvtest::WaitFor([&] { return unavailable == 1; }));

    ASSERT_TRUE(server.Start());
    clock.AdvanceSeconds(1);
    Tick();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Socket()->IsConnected(); }));
    clock.AdvanceSeconds(1);
    Tick();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsTransportUp(); }));
    EXPECT_EQ(unavailable, 1);
}

TEST_F(RTClientWndTcp, RequestsWithoutTransportAreDroppedButCounted)
{
    EXPECT_EQ(wnd.PortSender().SendControl(RT_CMD_PORT, "abc", 3), -1);
    EXPECT_EQ(wnd.Counters().framesSent, 1u);
    EXPECT_EQ(wnd.Counters().bytesSent, 31u);
    EXPECT_EQ(wnd.PortSender().Send({"GW-0001", guid, 3, "abc", 3}), -1);
    EXPECT_EQ(wnd.Counters().framesSent, 1u);
}

// Every send of port data refused for want of a transport takes the same way, whatever its
// size, content or the way it would have gone (raw, one piece or many, packed here or on the
// packer): -1, one line and one call of the lost handler.
TEST_F(RTClientWndTcp, EveryRefusedPortDataSendTakesTheLostHandler)
{
    std::vector<std::string> lost;
    wnd.SetLostHandler([&](const std::string& reason) { lost.push_back(reason); });
    struct Case {
        std::size_t size;
        bool random;
        std::int32_t most;  // 0: one piece
    };
    const std::int32_t offload = CRTPortSender::kOffloadBytes;
    const Case cases[] = {
        {1, false, 0},         {100, false, 0},        {100, true, 0},
        {8191, false, 0},      {8191, true, 0},        {std::size_t(offload), false, 0},
        {std::size_t(offload), true, 0}, {65536, false, 0}, {65536, true, 0},
        {65536, false, 7168},  {65536, true, 7168},    {20000, false, 1024},
        {3000, false, 1024},   {20000, false, offload},
    };
    for (const Case& c : cases) {
        std::string data = c.random ? qvpeers::RandomBytes(c.size) : std::string();
        while (data.size() < c.size)
            data += "line of text that packs well; ";
        data.resize(c.size);
        const std::size_t linesBefore = Logged("链路未就绪,端口数据未发送!");
        lost.clear();
        EXPECT_EQ(wnd.PortSender().Send({"GW-0001", guid, 3, data.data(), static_cast<std::int32_t>(c.size), c.most}),
                  -1)
            << c.size << (c.random ? " random" : " text") << " most " << c.most;
        EXPECT_EQ(lost, std::vector<std::string>{"链路未就绪"})
            << c.size << (c.random ? " random" : " text") << " most " << c.most;
        EXPECT_EQ(Logged("链路未就绪,端口数据未发送!"), linesBefore + 1) << c.size;
    }
    // A session close without data takes it too.
    lost.clear();
    EXPECT_EQ(wnd.PortSender().Send({"GW-0001", guid, 43, nullptr, 0, 0, 7, 1}), -1);
    EXPECT_EQ(lost.size(), 1u);
    // Nothing waits to be packed: no way around the refusal.
    EXPECT_EQ(wnd.PortSender().PendingBytes(), 0u);
}

// A port operation that waited behind packed data is only lost when the link refuses it, as
// it would have been sent at once: the data's refusal takes the line and the lost handler,
// the operation neither.
TEST_F(RTClientWndTcp, APortOperationQueuedBehindPackedDataIsOnlyLost)
{
    std::vector<std::string> lost;
    wnd.SetLostHandler([&](const std::string& reason) { lost.push_back(reason); });
    server.Stop();  // the transport is there but never takes a frame
    wnd.Connect(false, 0, "127.0.0.1", server.TcpPort(), "GW-0001", guid);
    std::string text;
    while (text.size() < 65536)
        text += "line of text that packs well; ";
    ASSERT_EQ(wnd.PortSender().Send({"GW-0001", guid, 3, text.data(), 65536}), 0) << "not handed to the packer";
    wnd.RequestTcpOpen("GW-0001", guid, 10, 0, 300, TModuleParams{});
    ASSERT_TRUE(qvtest::WaitFor([&] { return !lost.empty(); }));
    // Both left in the same pass: the operation came right behind the data.
    EXPECT_EQ(lost, std::vector<std::string>{"链路未就绪"});
    EXPECT_EQ(Logged("端口数据未发送"), 1u);
    EXPECT_EQ(wnd.PortSender().PendingBytes(), 0u);
}

} // namespace
