// The account-server link over loopback against the fake account server.
#include "accounts/link/UMDefs.h"
#include "accounts/link/UMFrame.h"
#include "accounts/link/UMSocket.h"
#include "common/wire/RPFrame.h"
#include "testpeers/FakeAccountServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace qvaccounts;

namespace {

// Runs a CUMSocket over loopback against a fake account server that the fixture starts for each
// test. EchoWnd stands in for the dialog: socket events go back into HandleEvent, and finished
// frames are copied into Received records for the tests to inspect. Outcomes arrive as later
// messages, so a test starts an action and then waits for a condition before checking it. The
// clock is an argument of Connect, which lets the retry interval be tested without real delays.
struct Received {
    std::uint32_t words[3];
    std::vector<std::uint8_t> body;
};

// A dialog's side of the link without the widgets.
class EchoWnd : public qvsys::CMsgTarget, public IUMWndEcho {
public:
    EchoWnd() : socket(this) {}

    qvsys::MsgTargetId GetHwnd() const override { return TargetId(); }
    void Echo(int, int level, const std::string& text) override { echoes.push_back({level, text}); }
    void OnMessage(std::uint32_t code, qvsys::WPARAM w, qvsys::LPARAM l) override
    {
        // The window decides nothing about an event itself: it passes both message parameters on
        // and counts just the result that reports a lost link.
        if (code == WM_UM_SOCKET) {
            if (socket.HandleEvent(w, l) == CUMSocket::kEventLinkLost)
                ++linkLost;
        } else if (code == qvwire::WM_RP_FRAME) {
            // Takes frames until none is left, so several frames that are complete at one message
            // are all collected.
            while (auto* f = static_cast<CUMFrame*>(socket.Assembler().TakeFrame())) {
                // The body is copied before ReleaseFrame, because the pointer from Body() belongs
                // to the frame.
                frames.push_back({{f->Word(0), f->Word(1), f->Word(2)},
                                  std::vector<std::uint8_t>(f->Body(), f->Body() + f->BodyLength())});
                socket.ReleaseFrame(f);
            }
        }
    }
    bool HasEcho(int level, const std::string& text) const
    {
        for (const auto& e : echoes)
            if (e.first == level && e.second == text)
                return true;
        return false;
    }

    std::vector<std::pair<int, std::string>> echoes;
    std::vector<Received> frames;
    int linkLost = 0;
    // Members are destroyed in reverse order, so the socket goes first, while the lists it reports
    // into still exist.
    CUMSocket socket; // last: it posts to this target
};

class UMSocketTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
    // listening server.
    void SetUp() override { ASSERT_TRUE(server.Start()); }
    // Waits for the client's side only. The server may not have accepted yet, so tests that act on
    // its clients also wait for OpenClients().
    void ConnectReady(EchoWnd& wnd, std::int64_t now = 1000)
    {
        wnd.socket.Connect("127.0.0.1", server.Port(), now);
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.socket.IsReady(); }));
    }

    qvpeers::CFakeAccountServer server;
};

TEST_F(UMSocketTest, ConnectsOnceEveryTenSecondsAndFollowsAClockSetBack)
{
    EchoWnd wnd;
    const std::string host = "127.0.0.1";
    EXPECT_EQ(wnd.socket.Connect(host, server.Port(), 1000), -3); // would block: outcome follows
    // 10035 is Winsock's code for "would block", the normal first answer of a non-blocking
    // connect.
    const std::string attempt = "尝试连接到设备 127.0.0.1:" + std::to_string(server.Port()) + " ,Err=10035";
    EXPECT_TRUE(wnd.HasEcho(kEchoInfo, attempt));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.socket.IsReady(); }));
    EXPECT_TRUE(wnd.HasEcho(kEchoInfo, "网络连接成功!"));
    EXPECT_TRUE(wnd.HasEcho(kEchoInfo, "网络通讯准备就绪 ErrCode=0"));

    // Throttled: nothing happens, the last attempt stays.
    EXPECT_EQ(wnd.socket.Connect(host, server.Port(), 1009), 0);
    EXPECT_EQ(wnd.socket.LastAttempt(), 1000);
    // The clock goes back: the attempt moves to now, and the next is 10 s after that.
    EXPECT_EQ(wnd.socket.Connect(host, server.Port(), 500), 0);
    EXPECT_EQ(wnd.socket.LastAttempt(), 500);
    // 509 is 9 s after the moved attempt, so it is still throttled; without the move to 500 the
    // next try would have waited until 1010.
    EXPECT_EQ(wnd.socket.Connect(host, server.Port(), 509), 0);
    EXPECT_EQ(wnd.socket.LastAttempt(), 500);
    // Due again, but the link is ready: nothing to do.
    EXPECT_EQ(wnd.socket.Connect(host, server.Port(), 510), 0);
    // The attempt time is taken over although no new connection is made.
    EXPECT_EQ(wnd.socket.LastAttempt(), 510);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.OpenClients() == 1; }));
    // The four later Connect calls have opened no second connection.
    EXPECT_EQ(server.Connections(), 1u);
}

TEST_F(UMSocketTest, RefusedConnectionAndServerCloseLoseTheLink)
{
    EchoWnd refused;
    // A port nobody listens on: the listener's port once it is closed.
    qvpeers::CFakeAccountServer gone;
    ASSERT_TRUE(gone.Start());
    // The port is read while the server still listens; after Stop() a connect to it is refused.
    const int port = gone.Port();
    gone.Stop();
    refused.socket.Connect("127.0.0.1", port, 1000);
    ASSERT_TRUE(qvtest::WaitFor([&] { return refused.linkLost == 1; }));
    EXPECT_TRUE(refused.HasEcho(kEchoLinkLost, "网络连接断开!"));
    EXPECT_FALSE(refused.socket.IsOpen());

    EchoWnd wnd;
    ConnectReady(wnd);
    // Without this wait CloseClients() could run before the server has accepted the connection and
    // find nothing to close.
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.OpenClients() == 1; }));
    server.CloseClients();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.linkLost == 1; }));
    EXPECT_TRUE(wnd.HasEcho(kEchoFault, "设备关闭网络连接 ErrCode=0"));
    EXPECT_FALSE(wnd.socket.IsReady());
    const std::uint32_t header[3] = {UM_CMD_FETCH_ONLINE, 0, 0};
    // With the link gone SendFrame reports -1 instead of a byte count.
    EXPECT_EQ(wnd.socket.SendFrame(header, nullptr, 0), -1);
}

TEST_F(UMSocketTest, EventOfAReplacedSocketIsIgnored)
{
    EchoWnd wnd;
    ConnectReady(wnd);
    const auto id = wnd.socket.SocketId();
    wnd.echoes.clear();
    // An id that is not the current one stands for a late event of an earlier socket. FD_CLOSE is
    // the telling choice: taken as the current socket's, it would end the link.
    EXPECT_EQ(wnd.socket.HandleEvent(id + 1, qvsys::FD_CLOSE), CUMSocket::kEventDone);
    EXPECT_TRUE(wnd.HasEcho(kEchoFault, "收到一个未决的SOCKET回调,忽略之!"));
    EXPECT_TRUE(wnd.socket.IsReady());
}

TEST_F(UMSocketTest, FramesCarryTheCommandLowAndTheSubCommandThird)
{
    EchoWnd wnd;
    ConnectReady(wnd);
    const std::vector<std::uint8_t> body{1, 2, 3, 4, 5};
    const std::uint32_t header[3] = {UM_CMD_ACCOUNT, 0, UM_OP_GET_INFO};
    // The return value counts the whole frame: 28 bytes around a body of 5 make 33.
    EXPECT_EQ(wnd.socket.SendFrame(header, body.data(), 5), 5 + 28);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.Requests().size() == 1; }));
    const auto r = server.Requests()[0];
    // With no flags set, the first word is the bare command number.
    EXPECT_EQ(r.word0, 9000u);
    EXPECT_EQ(r.header.flags, 0u);
    EXPECT_EQ(r.header.value, 3u);
    EXPECT_EQ(r.body, body);
}

TEST_F(UMSocketTest, APartialSendIsFinishedWhenTheSocketTakesMore)
{
    EchoWnd wnd;
    ConnectReady(wnd);
    server.SetReading(false);
    // Larger than what the kernel buffers of a loopback pair hold.
    std::vector<std::uint8_t> big(12u << 20);
    // The fixed seed gives the same bytes on every run, and random content makes a lost, repeated
    // or shifted piece show up in the comparison.
    std::mt19937 rng(7);
    for (auto& b : big)
        b = static_cast<std::uint8_t>(rng());
    const std::uint32_t header[3] = {UM_CMD_USER_ADMIN, 0, UM_ADMIN_LIST_USERS};
    // The full frame size is returned although part of it is still waiting: 12,582,912 + 28 =
    // 12,582,940. The caller need not send the rest again.
    EXPECT_EQ(wnd.socket.SendFrame(header, big.data(), static_cast<int>(big.size())),
              static_cast<int>(big.size() + 28));
    EXPECT_GT(wnd.socket.QueuedBytes(), 0u);
    const std::uint32_t small[3] = {UM_CMD_FETCH_ONLINE, 0, 0};
    // Sent while the big frame is unfinished, this one has to queue behind it; written straight to
    // the socket, its bytes would land inside the big body.
    EXPECT_GT(wnd.socket.SendFrame(small, nullptr, 0), 0);
    server.SetReading(true);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.Requests().size() == 2; }));
    const auto reqs = server.Requests();
    EXPECT_EQ(reqs[0].header.command, UM_CMD_USER_ADMIN);
    EXPECT_TRUE(reqs[0].body == big);
    EXPECT_EQ(reqs[1].header.command, UM_CMD_FETCH_ONLINE);
    EXPECT_EQ(wnd.socket.QueuedBytes(), 0u);
}

TEST_F(UMSocketTest, DamagedStreamIsSkippedAndTheNextFrameRead)
{
    EchoWnd wnd;
    ConnectReady(wnd);
    // SendRaw needs an accepted client to write to.
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.OpenClients() == 1; }));
    auto frame = [](std::uint32_t sub, const std::vector<std::uint8_t>& body) {
        qvwire::RPFrameHeader h;
        h.command = UM_CMD_ACCOUNT;
        h.value = sub;
        return qvwire::BuildRPFrame(qvwire::RP_MARKERS_V1, h, body.data(), static_cast<std::ptrdiff_t>(body.size()));
    };
    std::vector<std::uint8_t> stream{0x00, 0x11, 0x22}; // garbage
    auto shortLength = frame(1, {});
    shortLength[4] = 8; // a length word below the header's 12 bytes
    auto negative = frame(1, {});
    // Byte 7 is the top byte of the length word, lowest byte first, so 0x80 sets the sign bit.
    negative[7] = 0x80;
    auto badCrc = frame(1, {9, 9});
    // The length stays right here, so the frame is complete and just its checksum fails.
    badCrc[20] ^= 0xFF;
    for (const auto* part : {&shortLength, &negative, &badCrc})
        stream.insert(stream.end(), part->begin(), part->end());
    // The good frame comes last and carries 7 where the damaged ones carry 1. Once it has arrived,
    // everything before it has been dealt with, so a count of one proves that no damaged frame got
    // through.
    const auto good = frame(7, {1, 2});
    stream.insert(stream.end(), good.begin(), good.end());
    server.SendRaw(stream);
    ASSERT_TRUE(qvtest::WaitFor([&] { return !wnd.frames.empty(); }));
    ASSERT_EQ(wnd.frames.size(), 1u);
    EXPECT_EQ(wnd.frames[0].words[2], 7u);
    EXPECT_EQ(wnd.frames[0].body, (std::vector<std::uint8_t>{1, 2}));
}

} // namespace
