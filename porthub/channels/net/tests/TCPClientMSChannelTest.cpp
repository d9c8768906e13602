// The multi-session TCP channel end to end: nc clients as browser connections, the fake
// programming server as the gateway's side (it echoes session data behind the same head),
// the fake platform for the port-state reports and the rewritten web requests.
#include "porthub/channels/net/TCPClientMSRunWnd.h"
#include "porthub/channels/net/TCPClientSetDlg.h"
#include "porthub/channels/net/VLListenBase.h"
#include "porthub/channels/net/VLSocketMSListen.h"
#include "porthub/channels/net/VLStreamClient.h"
#include "porthub/channels/net/tests/ChannelFixture.h"

#include "common/sys/FakeClock.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/model/ModuleTCPClientMS.h"
#include "porthub/core/shell/ModalRunner.h"
#include "testpeers/LocalStream.h"
#include "testpeers/LoopbackTcp.h"
#include "tests/support/TestTime.h"

#include <QLineEdit>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvchantest {
namespace {

constexpr std::int32_t kData = 43;

std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<std::uint8_t> Words(std::initializer_list<std::int32_t> words)
{
    qvwire::CBinArchive ar(64);
    for (std::int32_t w : words)
        ar.WriteInt32(w);
    return std::vector<std::uint8_t>(ar.Buffer(), ar.Buffer() + ar.Length());
}

// A data reply to the operation's session, as the gateway sends it unpacked: the session's
// head (alone, it ends the session) and then the bytes given.
qvpeers::FakePortReply SessionReply(const qvpeers::FakePortOp& op, std::string_view bytes = {})
{
    qvpeers::FakePortReply r;
    r.sn = op.sn;
    r.guid = op.guid;
    r.subCommand = kData;
    r.packLarge = false;
    r.data = Words({op.sessionUid, 0, 0, 0});
    r.data.insert(r.data.end(), bytes.begin(), bytes.end());
    return r;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

bool HasLine(const std::vector<std::string>& lines, const std::string& prefix, const std::string& part)
{
    for (const std::string& line : lines)
        if (StartsWith(line, prefix) && line.find(part) != std::string::npos)
            return true;
    return false;
}

class TCPClientMSChannel : public ChannelTest {
protected:
    CTCPClientMSRunWnd& MakeWnd(std::int32_t webReqRebuild = 0)
    {
        auto& m = AddChannel<CModuleTCPClientMS>(kModuleTcpClientMS);
        m.m_nListenPort = FreePort(SOCK_STREAM);
        m.m_params.m_strTcpTarAddr = "192.168.1.10";
        m.m_params.m_nTcpTarPort = 80;
        m.m_params.m_strTcpBindAddr = "0.0.0.0";
        m.m_params.m_nTcpBindPort = 0;
        m.m_nTimeout = 300;
        m.m_nWebReqRebuild = webReqRebuild;
        auto wnd = std::make_unique<CTCPClientMSRunWnd>(m);
        wnd->Create();
        CTCPClientMSRunWnd& ref = *wnd;
        m.AttachRunWnd(std::move(wnd));
        return ref;
    }
    static CModuleTCPClientMS& Ms(CTCPClientMSRunWnd& wnd) { return static_cast<CModuleTCPClientMS&>(wnd.Module()); }

    // A visitor connected and listed under the uid it is expected to get.
    std::unique_ptr<NetCat> Visit(CTCPClientMSRunWnd& wnd, std::int32_t uid)
    {
        auto nc = std::make_unique<NetCat>(QStringList{"127.0.0.1", QString::number(Ms(wnd).m_nListenPort)});
        EXPECT_TRUE(nc->Started());
        EXPECT_TRUE(WaitFor([&] { return wnd.Listener() && wnd.Listener()->FindSession(uid); }));
        return nc;
    }

    // Starts the channel and connects its first visitor (uid 1) with a small receive buffer:
    // what it does not read waits on the channel's side.
    void StartWithVisitor(CTCPClientMSRunWnd& wnd, int& fd)
    {
        wnd.Click(IDC_START);
        ASSERT_TRUE(WaitFor([&] { return wnd.LinkState() == 1; }));
        fd = qvpeers::ConnectLoopback(Ms(wnd).m_nListenPort, 64 << 10);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(WaitFor([&] { return wnd.Listener()->FindSession(1) != nullptr; }));
    }

    std::vector<qvpeers::FakePortOp> SessionCloses() const
    {
        std::vector<qvpeers::FakePortOp> out;
        for (const auto& op : ServerOps(kData))
            if (op.closeFlag != 0)
                out.push_back(op);
        return out;
    }
};

TEST_F(TCPClientMSChannel, TwoVisitorsGetUidsOneAndTwoAndTheirDataNeverMix)
{
    CTCPClientMSRunWnd& wnd = MakeWnd();
    auto& m = Ms(wnd);
    wnd.Click(IDC_START);
    ASSERT_TRUE(wnd.IsRunning());
    ASSERT_TRUE(WaitFor([&] { return !Reports().empty(); }));
    EXPECT_EQ(Reports()[0].state, PORT_STATE_OPEN);
    EXPECT_EQ(Reports()[0].port, server.TcpPort());

    // Link up: one open 41 with flags 0, the timeout and both addresses.
    ASSERT_TRUE(WaitFor([&] { return wnd.LinkState() == 1 && ServerOps(41).size() == 1; }));
    qvwire::CBinArchive expect(256);
    for (std::int32_t v : {0, 300, 0})
        expect.WriteInt32(v);
    expect.WriteString("192.168.1.10");
    expect.WriteInt32(80);
    expect.WriteString("0.0.0.0");
    expect.WriteInt32(0);
    EXPECT_EQ(ServerOps(41)[0].values, std::vector<std::uint8_t>(expect.Buffer(), expect.Buffer() + expect.Length()));
    // The RT link's lines go to the device list, not to the visitors' list.
    ASSERT_TRUE(WaitFor([&] { return HasLine(wnd.ListLines(IDC_LIST_2), "映射服务-> ", "Cmd=41"); }));
    EXPECT_FALSE(HasLine(wnd.ListLines(IDC_LOG_LIST), "映射服务-> ", "Cmd=41"));

    auto a = Visit(wnd, 1);
    auto b = Visit(wnd, 2);
    EXPECT_TRUE(HasLine(wnd.ListLines(IDC_LOG_LIST), "客户端消息:", "访问者接入. UID=1 Addr=127.0.0.1:"));
    EXPECT_TRUE(HasLine(wnd.ListLines(IDC_LOG_LIST), "客户端消息:", "访问者接入. UID=2 Addr=127.0.0.1:"));
    // Nothing goes to the gateway before a visitor's first data.
    EXPECT_TRUE(ServerOps(kData).empty());

    a->Write("alpha");
    b->Write("bravo!");
    ASSERT_TRUE(WaitFor([&] { return ServerOps(kData).size() == 2; }));
    // Head (uid, 0, 0, 0), then the PortDataBody; the two visitors' writes may come in
    // either order.
    std::vector<std::uint8_t> body = Words({1, 0, 0, 0, 0, 5, 5});
    body.insert(body.end(), {'a', 'l', 'p', 'h', 'a'});
    for (const auto& op : ServerOps(kData)) {
        ASSERT_TRUE(op.dataOk);
        EXPECT_EQ(op.closeFlag, 0);
        EXPECT_EQ(Text(op.data), op.sessionUid == 1 ? "alpha" : "bravo!");
        if (op.sessionUid == 1) {
            EXPECT_EQ(op.values, body);
        }
    }

    ASSERT_TRUE(WaitFor([&] { return a->Out() == "alpha" && b->Out() == "bravo!"; }));
    EXPECT_EQ(m.m_nTxPackets, 2u);
    EXPECT_EQ(m.m_nTxBytes, 11u);
    EXPECT_EQ(m.m_nRxPackets, 2u);
    EXPECT_EQ(m.m_nRxBytes, 11u);  // without the heads
    ASSERT_TRUE(WaitFor([&] { return wnd.ControlText(IDC_RX_BYTES) == "11"; }));
}

TEST_F(TCPClientMSChannel, AVisitorsCloseGoesOutAtTheNextSweep)
{
    CTCPClientMSRunWnd& wnd = MakeWnd();
    wnd.Click(IDC_START);
    // The test takes the place of the 500 ms timer.
    wnd.KillTimer(CRTRunWnd::kTimer1);
    // The session close goes over the link.
    ASSERT_TRUE(WaitFor([&] { return wnd.LinkState() == 1; }));
    auto a = Visit(wnd, 1);
    auto b = Visit(wnd, 2);
    a->Process().kill();
    ASSERT_TRUE(WaitFor([&] { return wnd.Listener()->FindSession(1)->m_bClosed != 0; }));
    EXPECT_EQ(wnd.Listener()->GetSessionCount(), 2);
    EXPECT_TRUE(SessionCloses().empty());

    wnd.OnTimer(CRTRunWnd::kTimer1);
    EXPECT_EQ(wnd.Listener()->FindSession(1), nullptr);
    EXPECT_EQ(wnd.ControlText(CTCPClientMSRunWnd::IDC_SESSIONS), "1");
    EXPECT_TRUE(HasLine(wnd.ListLines(IDC_LOG_LIST), "客户端消息:", "访问者关闭. UID=1 Addr=127.0.0.1:"));
    ASSERT_TRUE(WaitFor([&] { return SessionCloses().size() == 1; }));
    const auto close = SessionCloses()[0];
    EXPECT_EQ(close.sessionUid, 1);
    EXPECT_EQ(close.values, Words({1, 1, 0, 0, 0, 0, 0}));

    // The other session goes on.
    b->Write("still here");
    ASSERT_TRUE(WaitFor([&] { return b->Out() == "still here"; }));
}

TEST_F(TCPClientMSChannel, AHeadOnlyReplyEndsOnlyItsSession)
{
    // The gateway ends a session by answering "bye" with the bare head.
    server.SetPortScript([](const qvpeers::FakePortOp& op) -> std::optional<std::vector<qvpeers::FakePortReply>> {
        if (op.subCommand != kData || Text(op.data) != "bye")
            return std::nullopt;
        return std::vector<qvpeers::FakePortReply>{SessionReply(op)};
    });
    CTCPClientMSRunWnd& wnd = MakeWnd();
    auto& m = Ms(wnd);
    wnd.Click(IDC_START);
    wnd.KillTimer(CRTRunWnd::kTimer1);
    ASSERT_TRUE(WaitFor([&] { return wnd.LinkState() == 1; }));
    auto a = Visit(wnd, 1);
    auto b = Visit(wnd, 2);
    a->Write("bye");
    ASSERT_TRUE(WaitFor([&] { return wnd.Listener()->FindSession(1) == nullptr; }));
    EXPECT_TRUE(wnd.IsRunning());
    EXPECT_NE(wnd.Listener()->FindSession(2), nullptr);
    EXPECT_TRUE(HasLine(wnd.ListLines(IDC_LIST_2), "设备消息:", "断开访问. UID=1 Addr=127.0.0.1:"));
    EXPECT_EQ(m.m_nRxPackets, 1u);
    EXPECT_EQ(m.m_nRxBytes, 0u);
    // The gateway ended it: no session close goes back.
    wnd.OnTimer(CRTRunWnd::kTimer1);
    b->Write("ok");
    ASSERT_TRUE(WaitFor([&] { return b->Out() == "ok"; }));
    EXPECT_TRUE(SessionCloses().empty());

    // A payload shorter than the head counts one packet and ends nothing.
    const std::uint8_t shortHead[15] = {2};
    for (std::int32_t length : {1, 15}) {
        const std::uint32_t packets = m.m_nRxPackets;
        const std::uint32_t bytes = m.m_nRxBytes;
        wnd.OnPortReply(0, kSn, m.m_guid, kData, 0, "OK", length, shortHead);
        EXPECT_EQ(m.m_nRxPackets, packets + 1) << length;
        EXPECT_EQ(m.m_nRxBytes, bytes) << length;
        EXPECT_NE(wnd.Listener()->FindSession(2), nullptr) << length;
    }
    // Data for a uid that has no session are dropped.
    std::vector<std::uint8_t> stray = Words({7, 0, 0, 0});
    stray.push_back('x');
    wnd.OnPortReply(0, kSn, m.m_guid, kData, 0, "OK", static_cast<std::int32_t>(stray.size()), stray.data());
    EXPECT_EQ(wnd.Listener()->GetSessionCount(), 1);
}

TEST_F(TCPClientMSChannel, WithRebuildAHostLineGoesThroughThePlatformRewritten)
{
    CTCPClientMSRunWnd& wnd = MakeWnd(1);
    auto& m = Ms(wnd);
    EXPECT_TRUE(wnd.IsControlChecked(CTCPClientMSRunWnd::IDC_WEBREQ));
    wnd.Click(IDC_START);
    ASSERT_TRUE(WaitFor([&] { return wnd.LinkState() == 1; }));
    auto a = Visit(wnd, 1);
    const std::string request = "GET /index.htm HTTP/1.1\r\nHost: 10.0.0.9:8080\r\nAccept: */*\r\n\r\n";
    const std::string rewritten = "GET /index.htm HTTP/1.1\r\nHost: 192.168.1.10:80\r\nAccept: */*\r\n\r\n";
    a->Write(request);
    auto platformData = [&] {
        std::vector<qvpeers::FakePortOp> out;
        for (const auto& op : platform.PortOps())
            if (op.subCommand == kData)
                out.push_back(op);
        return out;
    };
    ASSERT_TRUE(WaitFor([&] { return platformData().size() == 1; }));
    EXPECT_EQ(platformData()[0].sessionUid, 1);
    EXPECT_EQ(Text(platformData()[0].data), rewritten);
    EXPECT_TRUE(ServerOps(kData).empty());
    // The platform's echo comes back to the visitor through the platform session.
    ASSERT_TRUE(WaitFor([&] { return a->Out() == rewritten; }));
    EXPECT_EQ(m.m_nTxBytes, request.size());

    // A chunk without a Host line takes the RT link as it is.
    a->Write("ping\r\n");
    ASSERT_TRUE(WaitFor([&] { return ServerOps(kData).size() == 1; }));
    EXPECT_EQ(Text(ServerOps(kData)[0].data), "ping\r\n");
}

// A visitor that stops reading in the middle of what it is sent holds nobody else: under its
// allowance it only queues; past it (within the common bound) it is no longer read itself. The
// link is never held: for twenty seconds on the channel's clock another visitor's hundred
// round trips each come back as if it were alone, and the first one then gets every byte in
// order. It stops in its echo under its allowance, in a 16 MiB page it asked for, and in the
// echo of its own 16 MiB upload (what it sends drives what it is sent).
TEST_F(TCPClientMSChannel, AStalledVisitorHoldsNoOtherVisitorUnderOrPastItsAllowance)
{
    using namespace std::chrono_literals;
    constexpr std::size_t kBig = 16u << 20;
    constexpr std::size_t kTaken = 512u << 10;
    constexpr std::size_t kPiece = 32768;
    static_assert(kBig > kSessionQueueMarks.clientHigh && kBig < kSessionQueueMarks.totalHigh);
    const std::string page = qvpeers::RandomBytes(1u << 20, 11);
    const std::string request = "GET /big HTTP/1.1\r\n\r\n";
    server.SetKeepBodies(false);
    // The page comes in replies of one read size; everything else is echoed.
    server.SetPortScript([&](const qvpeers::FakePortOp& op) -> std::optional<std::vector<qvpeers::FakePortReply>> {
        if (op.subCommand != kData || Text(op.data) != request)
            return std::nullopt;
        std::vector<qvpeers::FakePortReply> out;
        for (std::size_t at = 0; at < kBig; at += kPiece)
            out.push_back(SessionReply(op, std::string_view(page).substr(at % page.size(), kPiece)));
        return out;
    });

    struct Case {
        const char* name;
        bool pageRequest;
        std::size_t total;
    };
    // It takes 512 KiB; under its allowance the rest is its whole allowance, of which the
    // sockets hold part and the rest waits in its queue.
    const Case cases[] = {
        {"its echo, under its allowance", false, kTaken + kSessionQueueMarks.clientHigh},
        {"a 16 MiB page", true, kBig},
        {"the echo of a 16 MiB upload", false, kBig},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool pageRequest = c.pageRequest;
        const bool pastMark = c.total > kTaken + kSessionQueueMarks.clientHigh;
        // The channel's clock, started where the real one is and moved only by the test: the
        // time a loaded machine takes to fill the stalled visitor's queue is not stall time.
        qvsys::CFakeClock& clock = testClock.Fake();
        CTCPClientMSRunWnd& wnd = MakeWnd();
        auto& m = Ms(wnd);
        int fdA = -1;
        ASSERT_NO_FATAL_FAILURE(StartWithVisitor(wnd, fdA));
        const CVLSocketMSClient* stalled = wnd.Listener()->FindSession(1);
        auto a = pageRequest ? std::make_unique<qvpeers::CLocalStream>(fdA, request, page, c.total)
                             : std::make_unique<qvpeers::CLocalStream>(fdA, qvpeers::RandomBytes(1u << 20), c.total);
        a->PauseReadingAt(kTaken);
        // Past its mark it is not read: an echo stops with what it sent; a page comes whole.
        const bool echoStops = pastMark && !pageRequest;
        ASSERT_TRUE(WaitFor([&] {
            return a->Received() == kTaken && stalled->Queued() > (pastMark ? kSessionQueueMarks.clientHigh : 0) &&
                   (echoStops || m.m_nRxBytes == c.total);
        }, 60s)) << m.m_nRxBytes << " " << a->Received();
        // Held, not necessarily short of the end: the kernel's buffers on both sides of a
        // loopback connection may take what is left of an upload.
        EXPECT_EQ(stalled->IsOwnReadingHeld(), pastMark);
        EXPECT_FALSE(wnd.RTClient()->PortReceiver().IsReceiveHeld());

        {
            const int fdB = qvpeers::ConnectLoopback(m.m_nListenPort);
            ASSERT_GE(fdB, 0);
            ASSERT_TRUE(WaitFor([&] { return wnd.Listener()->FindSession(2) != nullptr; }));
            // Two seconds pass on the channel's clock every ten round trips. Not a measure of
            // speed: each trip is bounded generously; one held behind the stalled visitor
            // would wait for it, and the clock with it.
            bool held = false;
            auto slowest = std::chrono::steady_clock::duration::zero();
            for (int trip = 0; trip < 100; ++trip) {
                const std::string want = "ping " + std::to_string(trip);
                const auto sent = std::chrono::steady_clock::now();
                ASSERT_EQ(::send(fdB, want.data(), want.size(), MSG_NOSIGNAL), static_cast<ssize_t>(want.size()));
                std::string got;
                ASSERT_TRUE(WaitFor([&] {
                    held = held || wnd.RTClient()->PortReceiver().IsReceiveHeld();
                    char buf[256];
                    const ssize_t n = ::recv(fdB, buf, sizeof buf, MSG_DONTWAIT);
                    if (n > 0)
                        got.append(buf, static_cast<std::size_t>(n));
                    return got.size() >= want.size();
                }, 5s)) << "round trip " << trip;
                EXPECT_EQ(got, want);
                slowest = std::max(slowest, std::chrono::steady_clock::now() - sent);
                if (trip % 10 == 9)
                    clock.Advance(2000);
            }
            ::close(fdB);
            EXPECT_LT(slowest, qvtest::Patient(2s));
            EXPECT_FALSE(held);

            // Twenty seconds stalled: still there, nothing lost, nothing read on its behalf.
            EXPECT_EQ(wnd.Listener()->FindSession(1), stalled);
            EXPECT_EQ(stalled->m_bClosed, 0);
            EXPECT_EQ(a->Received(), kTaken);
            a->PauseReading(false);
            ASSERT_TRUE(WaitFor([&] { return a->Complete() || a->Ended(); }, 60s)) << a->Received();
            EXPECT_TRUE(a->Complete()) << a->Received() << " of " << c.total;
            EXPECT_TRUE(a->IntactPrefix());
            EXPECT_FALSE(HasLine(wnd.ListLines(IDC_LIST_2), "设备消息:", "30秒未接收数据"));
            wnd.Click(IDC_STOP);
            testClock.Restore();  // the next case starts on real time
        }
    }
}

// The gateway ends a session (a bare head) right behind the last piece of a page that its
// visitor has not taken yet, as a device does that sends its reply and closes. The session is
// over for the gateway at once (no longer counted, no session close goes back), but the
// visitor's connection stays until what waits for it is written: one that reads gets every
// byte, then the orderly close. One that takes nothing is given up by the stall watch, and a
// stop drops one that still drains: reset, with one line of what it never got, while the
// received counter keeps the whole page. The channel's clock moves only when the test moves it.
TEST_F(TCPClientMSChannel, AVisitorGetsWhatWaitsForItBeforeTheSessionTheGatewayEndedCloses)
{
    using namespace std::chrono_literals;
    // More than the kernel buffers of both ends hold (2 MiB here, 128 KiB at the visitor).
    constexpr std::size_t kPage = 4u << 20;
    constexpr std::size_t kPiece = 32768;
    const std::string block = qvpeers::RandomBytes(1u << 20, 5);
    const std::string request = "GET /page HTTP/1.1\r\n\r\n";
    server.SetPortScript([&](const qvpeers::FakePortOp& op) -> std::optional<std::vector<qvpeers::FakePortReply>> {
        if (op.subCommand != kData || Text(op.data) != request)
            return std::nullopt;
        std::vector<qvpeers::FakePortReply> out;
        for (std::size_t at = 0; at < kPage; at += kPiece)
            out.push_back(SessionReply(op, std::string_view(block).substr(at % block.size(), kPiece)));
        out.push_back(SessionReply(op));  // the head alone
        return out;
    });
    // The count in the line telling what the visitor never got; 0 without one.
    auto undelivered = [](const std::vector<std::string>& lines) -> std::uint64_t {
        const std::string mark = "未送达数据";
        for (const std::string& line : lines) {
            const std::size_t at = line.find(mark);
            if (at != std::string::npos && line.find("UID=1 Addr=127.0.0.1:") != std::string::npos)
                return std::strtoull(line.c_str() + at + mark.size(), nullptr, 10);
        }
        return 0;
    };

    enum class Then { Reads, TakesNothing, Stop };
    struct Case {
        const char* name;
        Then then;
    };
    for (const Case& c : {Case{"it reads on", Then::Reads}, Case{"it takes nothing", Then::TakesNothing},
                          Case{"the channel stops", Then::Stop}}) {
        SCOPED_TRACE(c.name);
        qvsys::CFakeClock& clock = testClock.Fake();
        CTCPClientMSRunWnd& wnd = MakeWnd();
        auto& m = Ms(wnd);
        int fd = -1;
        ASSERT_NO_FATAL_FAILURE(StartWithVisitor(wnd, fd));
        const CVLStreamClient* visitor = wnd.Listener()->FindSession(1);
        qvpeers::CLocalStream stream(fd, request, block, kPage);
        stream.PauseReading(true);
        ASSERT_TRUE(WaitFor([&] {
            return m.m_nRxBytes == kPage &&
                   HasLine(wnd.ListLines(IDC_LIST_2), "设备消息:", "断开访问. UID=1 Addr=127.0.0.1:");
        }, 60s)) << m.m_nRxBytes;
        EXPECT_EQ(wnd.Listener()->GetSessionCount(), 0);
        EXPECT_EQ(wnd.Listener()->FindSession(1), nullptr);
        ASSERT_EQ(wnd.Listener()->ClientCount(), 1u);
        ASSERT_EQ(wnd.Listener()->ClientAt(0), visitor);
        EXPECT_GT(visitor->Queued(), 0u);

        if (c.then == Then::Reads) {
            // What it sends now goes nowhere, and does not turn its close into a reset.
            ASSERT_EQ(stream.Written(), request.size());
            const std::size_t sent = ServerOps(kData).size();
            ASSERT_EQ(::send(fd, "more", 4, MSG_NOSIGNAL), 4);
            stream.SetReadRate(4 << 20);
            stream.PauseReading(false);
            ASSERT_TRUE(WaitFor([&] { return stream.Complete() || stream.Ended(); }, 60s)) << stream.Received();
            EXPECT_TRUE(stream.Complete()) << stream.Received() << " of " << stream.Total();
            EXPECT_TRUE(stream.IntactPrefix());
            // Then the end of the stream, not a reset nor more bytes.
            ssize_t n = -1;
            int error = 0;
            ASSERT_TRUE(WaitFor([&] {
                char byte = 0;
                n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
                error = n < 0 ? errno : 0;
                return n >= 0 || (error != EAGAIN && error != EWOULDBLOCK);
            }));
            EXPECT_EQ(n, 0) << std::strerror(error);
            EXPECT_TRUE(WaitFor([&] { return wnd.Listener()->ClientCount() == 0; }));
            EXPECT_EQ(m.m_nRxBytes, kPage);
            EXPECT_EQ(undelivered(wnd.ListLines(IDC_LIST_2)), 0u);
            EXPECT_EQ(ServerOps(kData).size(), sent);
        } else {
            // What the visitor's kernel still takes is progress: wait until nothing moves.
            ASSERT_TRUE(WaitFor([&] { return stream.ReadingStopped(); }));
            std::uint64_t last = 0;
            auto since = std::chrono::steady_clock::now();
            ASSERT_TRUE(WaitFor([&] {
                const auto now = std::chrono::steady_clock::now();
                if (const std::uint64_t left = visitor->Undelivered(); left != last) {
                    last = left;
                    since = now;
                }
                return now - since >= 300ms;
            }));
            if (c.then == Then::TakesNothing) {
                clock.Advance(CVLStreamClient::kStallMs - 1);
                wnd.Listener()->OnTimer(CVLListenBase::kWatchTimer);
                EXPECT_EQ(undelivered(wnd.ListLines(IDC_LIST_2)), 0u);
                clock.Advance(1);
                wnd.Listener()->OnTimer(CVLListenBase::kWatchTimer);
                EXPECT_TRUE(HasLine(wnd.ListLines(IDC_LIST_2), "设备消息:", "访问者30秒未接收数据,关闭访问."));
                EXPECT_TRUE(WaitFor([&] { return wnd.Listener()->ClientCount() == 0; }));
            } else {
                wnd.Click(IDC_STOP);
            }
            const std::uint64_t lost = undelivered(wnd.ListLines(IDC_LIST_2));
            stream.PauseReading(false);
            ASSERT_TRUE(WaitFor([&] { return stream.Ended() || stream.Complete(); }, 60s));
            EXPECT_TRUE(stream.Ended());
            EXPECT_GT(lost, 0u);
            EXPECT_EQ(lost + stream.Received(), kPage);
            EXPECT_EQ(LinesWith(wnd.ListLines(IDC_LIST_2), "未送达数据"), 1);
            EXPECT_EQ(m.m_nRxBytes, kPage);
        }
        EXPECT_TRUE(SessionCloses().empty());
        wnd.Click(IDC_STOP);
        testClock.Restore();
    }
}

TEST(TCPClientMSHostLine, OnlyTheFirstHostLineAfterTheStartWithItsCarriageReturnIsRewritten)
{
    struct Case {
        const char* in;
        const char* out;  // null: not rewritten
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: a.b:81\r\nX: y\r\n\r\n", "GET / HTTP/1.1\r\nHost: 10.1.2.3:502\r\nX: y\r\n\r\n"},
        {"GET /\r\nX-Host: a\r\nHost: b\r\n", "GET /\r\nX-Host: 10.1.2.3:502\r\nHost: b\r\n"},
        {"GET /\nHost: a\n\r", "GET /\nHost: 10.1.2.3:502\r"},
        {"Host: a\r\nHost: b\r\n", nullptr},
        {"GET /\r\nHost: a", nullptr},
        {"GET /\r\nhost: a\r\n", nullptr},
        {"GET /\r\nHost", nullptr},
    };
    for (const Case& c : cases) {
        const std::string in = c.in;
        std::vector<std::uint8_t> out = {'k'};
        const bool done = CTCPClientMSRunWnd::RewriteHostLine(reinterpret_cast<const std::uint8_t*>(in.data()),
                                                              static_cast<int>(in.size()), "10.1.2.3", 502, out);
        EXPECT_EQ(done, c.out != nullptr) << in;
        EXPECT_EQ(Text(out), c.out ? c.out : "k") << in;
    }
}

TEST_F(TCPClientMSChannel, StopClosesTheVisitorsAndANewStartCountsFromOne)
{
    CTCPClientMSRunWnd& wnd = MakeWnd();
    wnd.Click(IDC_START);
    // The stop's port close goes over the link.
    ASSERT_TRUE(WaitFor([&] { return wnd.LinkState() == 1; }));
    auto a = Visit(wnd, 1);
    // A plain socket as the second visitor, to see its connection end.
    const int b = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(Ms(wnd).m_nListenPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(b, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_TRUE(WaitFor([&] { return wnd.Listener()->FindSession(2) != nullptr; }));
    wnd.Click(IDC_STOP);
    EXPECT_FALSE(wnd.IsRunning());
    EXPECT_EQ(wnd.Listener(), nullptr);
    EXPECT_FALSE(wnd.Control(IDC_STOP)->isEnabled());
    EXPECT_TRUE(wnd.Control(CTCPClientMSRunWnd::IDC_WEBREQ)->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return ServerOps(42).size() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return Reports().back().state == PORT_STATE_STOP; }));
    EXPECT_EQ(Reports().back().port, server.TcpPort());
    // The port close covers the sessions: none is closed one by one.
    EXPECT_TRUE(SessionCloses().empty());
    pollfd p{b, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, qvtest::PatientMs(5000)), 1);
    char byte = 0;
    EXPECT_EQ(::recv(b, &byte, 1, 0), 0);
    ::close(b);

    // The lists keep their lines over a restart; the uids start again at 1.
    const std::size_t logged = wnd.ListLines(IDC_LOG_LIST).size();
    wnd.Click(IDC_START);
    ASSERT_TRUE(wnd.IsRunning());
    EXPECT_EQ(wnd.ListLines(IDC_LOG_LIST).size(), logged);
    auto c = Visit(wnd, 1);
    EXPECT_EQ(wnd.Listener()->GetSessionCount(), 1);
}

TEST_F(TCPClientMSChannel, APortInUseIsRefused)
{
    CTCPClientMSRunWnd& wnd = MakeWnd();
    const int port = Ms(wnd).m_nListenPort;
    qvsys::CAsyncSocket taken;
    ASSERT_TRUE(taken.Create(static_cast<unsigned>(port)));
    ASSERT_TRUE(taken.Listen());
    qvsys::CScriptedMessageBoxes boxes;
    wnd.Click(IDC_START);
    EXPECT_EQ(boxes.LastText(), "Create Listen Object Failed! Port=" + std::to_string(port));
    EXPECT_FALSE(wnd.IsRunning());
    EXPECT_EQ(wnd.Listener(), nullptr);
}

TEST_F(TCPClientMSChannel, SettingsShowTheStoredTimeoutAndStartKeepsIt)
{
    CTCPClientMSRunWnd& wnd = MakeWnd();
    auto& m = Ms(wnd);
    {
        CScopedModalRunner runner([](QDialog& dialog) {
            auto& dlg = dynamic_cast<CTCPClientMSSetDlg&>(dialog);
            EXPECT_TRUE(dlg.Control(IDC_TCP_TIMEOUT)->isEnabled());
            dlg.SetText(IDC_TCP_TIMEOUT, "45");
            dlg.SetChecked(IDC_TCP_WEBREQ, true);
            dlg.SetChecked(IDC_TCP_HOTLINK, false);
            dlg.accept();
            return dialog.result();
        });
        wnd.Click(IDC_SETTINGS);
    }
    EXPECT_EQ(m.m_nTimeout, 45);
    EXPECT_EQ(wnd.ControlText(IDC_TIMEOUT), "45");
    EXPECT_TRUE(wnd.IsControlChecked(CTCPClientMSRunWnd::IDC_WEBREQ));
    EXPECT_FALSE(wnd.IsControlChecked(IDC_HOTLINK));
    EXPECT_TRUE(state.m_pModuleMgr->IsDirty());

    wnd.Click(IDC_START);
    ASSERT_TRUE(WaitFor([&] { return ServerOps(41).size() == 1; }));
    EXPECT_EQ(m.m_nTimeout, 45);
    EXPECT_EQ(ServerOps(41)[0].values[4], 45);

    // While running the dialog is locked and OK is no change of the channel list.
    state.m_pModuleMgr->SetDirty(false);
    {
        CScopedModalRunner runner([](QDialog& dialog) {
            auto& dlg = dynamic_cast<CTCPClientMSSetDlg&>(dialog);
            EXPECT_FALSE(dlg.Control(IDC_TCP_TIMEOUT)->isEnabled());
            EXPECT_FALSE(dlg.Control(IDC_TCP_WEBREQ)->isEnabled());
            dlg.accept();
            return dialog.result();
        });
        wnd.Click(IDC_SETTINGS);
    }
    EXPECT_FALSE(state.m_pModuleMgr->IsDirty());
    EXPECT_TRUE(wnd.IsControlChecked(CTCPClientMSRunWnd::IDC_WEBREQ));
}

} // namespace
} // namespace qvchantest
