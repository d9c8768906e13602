// The ZZ link end to end over loopback against the fake platform's ZZ side.
#include "common/sys/FakeClock.h"
#include "common/sys/MsgTarget.h"
#include "common/wire/RPFrame.h"
#include "console/platform/ZZCommThread.h"
#include "console/platform/ZZDefs.h"
#include "console/platform/ZZModule.h"
#include "testpeers/FakePlatform.h"
#include "testpeers/FakeZZ.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using qvpeers::CFakeZZ;
using qvpeers::FakeZZReplyScript;

namespace {

// Keeps the messages in their order of arrival. The LPARAM is stored as well because WM_ZZ_NOTIFY
// carries the module's id in it.
struct Recorder : qvsys::CMsgTarget {
    std::vector<std::pair<std::uint32_t, qvsys::LPARAM>> got;
    void OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM l) override { got.emplace_back(code, l); }
    int Count(std::uint32_t code) const
    {
        int n = 0;
        for (const auto& g : got)
            n += g.first == code;
        return n;
    }
};

// Taking a line removes it from the module, so a second call returns just what was logged since
// the first.
std::vector<std::string> DrainLog(CZZModule& m)
{
    std::vector<std::string> lines;
    while (auto l = m.TakeLog())
        lines.push_back(l->text);
    return lines;
}

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    // With a start position of 0, rfind can match at the beginning of the line and nowhere else.
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// As the tests use them, item 0 is 1 while the link is up, item 1 counts connection attempts, item
// 2 calls sent and item 3 frames received. The return code is dropped, so -100 coming back means
// that no value was written.
int Stat(CZZModule& m, int which)
{
    int v = -100;
    m.GetStats(which, v);
    return v;
}

class ZZLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform.Start());
        fake.Attach(platform);
    }

    // Starts the module with quick ticks (a connect attempt every 5 ticks) and waits for it.
    void StartLink(std::uint32_t tickMs = 20)
    {
        // The interval is set before Start so that the worker's first tick is already a quick one.
        // At 20 ms, five ticks take about 100 ms instead of five seconds.
        module.SetTickInterval(tickMs);
        ASSERT_EQ(module.Start("127.0.0.1", static_cast<unsigned>(platform.Port()), wnd.TargetId()), 0);
        ASSERT_TRUE(qvtest::WaitFor([&] { return Stat(module, 0) == 1; }));
    }

    // Lets the worker run at least n more timer ticks after whatever was changed.
    void LetTicksPass(std::uint64_t n)
    {
        // Ticks are counted instead of sleeping, so the wait holds on a slow machine too. A tick
        // under way at this moment may have looked at the old state, so a single further tick
        // proves little.
        const std::uint64_t from = module.TimerTicks();
        ASSERT_TRUE(qvtest::WaitFor([&] { return module.TimerTicks() >= from + n; }));
    }

    // Members are destroyed in reverse order, so the module goes first, while the window, the
    // fakes and the clock its worker uses still exist. The clock moves only when a test advances
    // it.
    qvsys::CFakeClock clock{1'700'000'000};
    qvsys::CScopedClock useClock{clock};
    qvpeers::CFakePlatform platform;
    CFakeZZ fake;
    Recorder wnd;
    CZZModule module;
};

} // namespace

TEST(ZZModule, RefusesWithoutThreadAndWhileDown)
{
    CZZModule m;
    TZZFnMsg msg;
    // An odd starting value shows that a refused GetStats leaves the caller's variable alone.
    int v = 7;
    EXPECT_EQ(m.Send(msg), ZZ_ERR_NO_THREAD);
    EXPECT_EQ(m.Call(msg, 1), ZZ_ERR_NO_THREAD);
    EXPECT_EQ(m.GetStats(0, v), ZZ_ERR_NO_THREAD);
    EXPECT_EQ(m.ResetStats(0), ZZ_ERR_NO_THREAD);
    EXPECT_EQ(v, 7);

    // Port 1 on loopback: nobody listens; the link stays down and keeps trying.
    m.SetTickInterval(10);
    ASSERT_EQ(m.Start("127.0.0.1", 1, 0), 0);
    EXPECT_EQ(m.Start("127.0.0.1", 1, 0), 0); // a second start only returns 0
    // The thread runs now, so the error changes from "no thread" to "not connected".
    EXPECT_EQ(m.Send(msg), ZZ_ERR_NOT_CONNECTED);
    EXPECT_EQ(m.Call(msg, 1), ZZ_ERR_NOT_CONNECTED);
    // A second attempt means that the first one has failed, so its lines about trying and closing
    // are in the log by now.
    ASSERT_TRUE(qvtest::WaitFor([&] { return Stat(m, 1) >= 2; }));
    EXPECT_EQ(m.GetStats(9, v), 0);
    EXPECT_EQ(v, 7); // an unknown item leaves the value alone
    const auto lines = DrainLog(m);
    EXPECT_EQ(lines.front(), "启动工作...");
    EXPECT_TRUE(HasLineStarting(lines, "尝试连接服务器127.0.0.1:1"));
    EXPECT_TRUE(HasLineStarting(lines, "服务器127.0.0.1:1 关闭连接!"));
    EXPECT_EQ(m.Stop(), 0);
    EXPECT_EQ(m.Send(msg), ZZ_ERR_NO_THREAD);
}

// With the real one-second timer: connected after five ticks, a keep-alive on the next one.
TEST_F(ZZLink, SendsAKeepAliveWithinAboutASecondOfConnecting)
{
    module.SetTickInterval(CZZCommThread::kDefaultTickMs);
    ASSERT_EQ(module.Start("127.0.0.1", static_cast<unsigned>(platform.Port()), wnd.TargetId()), 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return Stat(module, 0) == 1; }));
    const auto connectedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(fake.WaitForKeepAlives(1, 3s));
    // The next tick is about a second away, so 2.5 s leaves room for delay. The fake clock stands
    // still, so this first keep-alive cannot depend on idle time measured by it.
    EXPECT_LT(std::chrono::steady_clock::now() - connectedAt, qvtest::Patient(2500ms));
    const auto frames = platform.Frames();
    ASSERT_FALSE(frames.empty());
    // This is the first frame the server gets, so nothing such as a login goes ahead of the
    // keep-alive.
    EXPECT_EQ(frames[0].header.command, qvpeers::kCmdZZKeepAlive);
    EXPECT_TRUE(frames[0].payload.empty());
    EXPECT_EQ(frames[0].header.flags, 0u);
    EXPECT_TRUE(HasLineStarting(DrainLog(module), "连接服务器127.0.0.1:"));
    EXPECT_GT(wnd.Count(WM_ZZ_LOG), 0);
}

TEST_F(ZZLink, MatchedReplyReturnsZeroWithPackedBodiesBothWays)
{
    FakeZZReplyScript s;
    s.result = 3;
    s.resultText = "已创建";
    s.textC = "绑定码";
    s.blob = std::vector<std::uint8_t>(3000, 0x41); // compresses well
    // The delay makes Call really wait, instead of finding the reply already there.
    s.delayMs = 100;
    fake.SetReply(ZZ_REQ_APP_LIST, s);
    StartLink();

    TZZFnMsg msg;
    msg.nCode = ZZ_REQ_APP_LIST;
    msg.strName = "组";
    std::vector<std::uint8_t> body(500, 7);
    msg.SetBlob(body.data(), static_cast<std::int32_t>(body.size()));
    // The message serves both ways: Call numbers it and, on a match, fills it from the reply. The
    // return value 0 says only that a reply came; the server's own verdict is nResult, here 3.
    ASSERT_EQ(module.Call(msg, 5), 0);
    EXPECT_EQ(msg.nSeq, 1);
    EXPECT_EQ(msg.nResult, 3);
    EXPECT_EQ(msg.strInfo, "已创建");
    EXPECT_EQ(msg.strKey, "绑定码");
    EXPECT_EQ(msg.strName, "组"); // echoed
    EXPECT_EQ(msg.body, *s.blob);
    EXPECT_EQ(msg.tRecv, clock.WallMs() / 1000);

    const auto calls = fake.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].decoded);
    EXPECT_EQ(calls[0].flags, kZZPackedFlag);
    // The 500 equal bytes take the body past the 64-byte limit for packing. A payload smaller than
    // the blob alone shows that it was really compressed.
    EXPECT_LT(calls[0].payloadSize, 500u);
    EXPECT_EQ(calls[0].msg.blob, body);
    EXPECT_EQ(calls[0].msg.textB, "组");

    // The next call takes the next number; after 0xFFFFFFFF comes 1, never 0.
    TZZFnMsg second;
    second.nCode = ZZ_REQ_APP_LIST;
    ASSERT_EQ(module.Call(second, 5), 0);
    EXPECT_EQ(second.nSeq, 2);
    // This sets the last number used, so the next call would get 0xFFFFFFFF + 1, which wraps to 0.
    // That value is skipped because messages that answer no request carry it.
    module.SetLastSequence(0xFFFFFFFFu);
    TZZFnMsg third;
    third.nCode = ZZ_REQ_APP_LIST;
    ASSERT_EQ(module.Call(third, 5), 0);
    EXPECT_EQ(third.nSeq, 1);
    EXPECT_EQ(fake.Calls().back().msg.seq, 1);
    EXPECT_EQ(Stat(module, 2), 3);
    EXPECT_GE(Stat(module, 3), 3);
    // The 0 here does not stand for item 0 alone: the call count in item 2 is cleared as well.
    EXPECT_EQ(module.ResetStats(0), 0);
    EXPECT_EQ(Stat(module, 2), 0);
}

TEST_F(ZZLink, LateReplyTimesOutAndIsFreedThirtySecondsLater)
{
    FakeZZReplyScript held;
    held.hold = true;
    fake.SetReply(ZZ_REQ_BINDING_CODE, held);
    StartLink();

    TZZFnMsg msg;
    msg.nCode = ZZ_REQ_BINDING_CODE;
    // The fake clock is not moved here, so the timeout of Call runs on real time.
    ASSERT_EQ(module.Call(msg, 0), ZZ_ERR_TIMEOUT); // 0 s counts as 1 s
    ASSERT_EQ(fake.HeldCount(), 1u);
    ASSERT_EQ(fake.ReleaseHeld(), 1);
    // The reply now arrives for a call that has given up, and is kept as pending instead of going
    // to the message queue.
    ASSERT_TRUE(qvtest::WaitFor([&] { return module.PendingReplies() == 1; }));

    clock.AdvanceSeconds(30);
    // That nothing happens cannot be waited for, so the worker gets two ticks in which it could
    // have freed the reply. The limit is exclusive: kept at 30 s, freed at 31 s.
    LetTicksPass(2);
    EXPECT_EQ(module.PendingReplies(), 1u); // 30 s old: still kept
    clock.AdvanceSeconds(1);
    ASSERT_TRUE(qvtest::WaitFor([&] { return module.PendingReplies() == 0; }));

    // A waiting call never sees it: with the same number again, the fake silent, -9.
    FakeZZReplyScript none;
    none.noReply = true;
    fake.SetReply(ZZ_REQ_BINDING_CODE, none);
    // The next call gets number 1 again, the one the late reply carried. As the fake stays silent,
    // only a leftover reply could answer it.
    module.SetLastSequence(0);
    TZZFnMsg again;
    again.nCode = ZZ_REQ_BINDING_CODE;
    EXPECT_EQ(module.Call(again, 1), ZZ_ERR_TIMEOUT);
}

TEST_F(ZZLink, GarbageRepliesAreReportedAndTheLinkGoesOn)
{
    StartLink();
    ASSERT_TRUE(fake.WaitForKeepAlives(1));
    // The connection is read after a first keep-alive, when the fake has certainly seen a frame on
    // it.
    const qvpeers::ConnId conn = fake.LastConn();

    // Bytes that are no frame at all cost only themselves.
    ASSERT_TRUE(platform.SendGarbage(conn, 5000));

    struct Garbage {
        const char* name;
        std::uint32_t flags;
        std::vector<std::uint8_t> body;
        const char* reason;
    };
    // Low byte first, the plain length is 0x7FFFFFFF (2147483647), while the packed length 4
    // matches the four bytes that follow. Only the claimed size is wrong, so the refusal must come
    // from that.
    std::vector<std::uint8_t> hugeClaim{0xFF, 0xFF, 0xFF, 0x7F, 4, 0, 0, 0, 0x78, 0x9C, 3, 0};
    const std::vector<Garbage> garbage{
        {"random plain body", 0, std::vector<std::uint8_t>(40, 0xEE), "short body"},
        {"packed body that is no zlib stream", 1, {100, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4}, "inflate failed"},
        {"packed body claiming 2 GiB", 1, hugeClaim, "oversize"},
    };
    for (const auto& g : garbage) {
        FakeZZReplyScript s;
        s.rawBody = g.body;
        s.rawFlags = g.flags;
        fake.SetReply(ZZ_REQ_APP_CFG_GET, s);
        // Earlier lines are thrown away so that the reason found below belongs to this case.
        DrainLog(module);
        TZZFnMsg msg;
        msg.nCode = ZZ_REQ_APP_CFG_GET;
        // A refused reply does not end the call early with an error of its own: the caller sees
        // the same timeout as with a silent server, and the cause is only in the log.
        EXPECT_EQ(module.Call(msg, 1), ZZ_ERR_TIMEOUT) << g.name;
        const auto lines = DrainLog(module);
        EXPECT_TRUE(HasLineStarting(lines, std::string("丢弃异常应答: ") + g.reason)) << g.name;
    }

    // The link stayed up and still answers.
    EXPECT_EQ(Stat(module, 0), 1);
    // Still one attempt in total, so the link was not dropped and quietly rebuilt in between.
    EXPECT_EQ(Stat(module, 1), 1);
    fake.SetReply(ZZ_REQ_APP_CFG_GET, FakeZZReplyScript{});
    TZZFnMsg ok;
    ok.nCode = ZZ_REQ_APP_CFG_GET;
    EXPECT_EQ(module.Call(ok, 5), 0);
}

TEST_F(ZZLink, MessagesWithoutRequestGoToTheQueueNotToACall)
{
    StartLink();
    ASSERT_TRUE(fake.WaitForKeepAlives(1));
    qvpeers::FakeZZMsg notice;
    // Number 0 marks a message that answers no request. It goes to the list for TakeMessages and
    // the window is told, even though its code is that of a request.
    notice.seq = 0;
    notice.code = ZZ_REQ_USER_LIST;
    notice.resultText = "通知";
    ASSERT_TRUE(fake.SendMsg(fake.LastConn(), notice, qvpeers::FakeZZPacking::Plain));
    notice.resultText = "第二";
    notice.blob.assign(200, 9);
    ASSERT_TRUE(fake.SendMsg(fake.LastConn(), notice)); // packed
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Count(WM_ZZ_NOTIFY) == 2; }));
    for (const auto& g : wnd.got) {
        if (g.first == WM_ZZ_NOTIFY) {
            EXPECT_EQ(static_cast<std::uint64_t>(g.second), module.Id());
        }
    }

    std::list<std::unique_ptr<TZZFnMsg>> list;
    // The return value is a status, not the number of messages taken. They come out oldest first,
    // and the list owns them.
    EXPECT_EQ(module.TakeMessages(list), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front()->strInfo, "通知");
    EXPECT_EQ(list.back()->strInfo, "第二");
    EXPECT_EQ(list.back()->body.size(), 200u);
    EXPECT_EQ(list.back()->tRecv, clock.WallMs() / 1000);
    EXPECT_EQ(module.PendingReplies(), 0u);
}

TEST_F(ZZLink, KeepAlivePacing)
{
    StartLink();
    ASSERT_TRUE(fake.WaitForKeepAlives(1));
    // The clock stands still: no second keep-alive however many ticks pass.
    LetTicksPass(5);
    EXPECT_EQ(fake.KeepAliveCount(), 1);
    // Silent for 10 s more: the next one.
    clock.AdvanceSeconds(10);
    ASSERT_TRUE(fake.WaitForKeepAlives(2));

    // A frame from the server (a keep-alive answer: counted, not decoded) resets the idle time.
    const int received = Stat(module, 3);
    // The echo is switched on before the clock moves, so that the third keep-alive is the one
    // answered.
    fake.SetEchoKeepAlive(true);
    clock.AdvanceSeconds(10);
    ASSERT_TRUE(fake.WaitForKeepAlives(3));
    // The answer must be counted before the clock moves again; otherwise it would be stamped with
    // the later time and the 30 s below would start too late.
    ASSERT_TRUE(qvtest::WaitFor([&] { return Stat(module, 3) == received + 1; }));
    fake.SetEchoKeepAlive(false);
    clock.AdvanceSeconds(30);
    LetTicksPass(3);
    // With nothing received so far, 10 s after the last keep-alive was enough for another. A
    // received frame holds the next one back until more than 30 s have passed: none at 30, one at
    // 31.
    EXPECT_EQ(fake.KeepAliveCount(), 3); // 30 s since that frame: not idle yet
    clock.AdvanceSeconds(1);
    ASSERT_TRUE(fake.WaitForKeepAlives(4));
    std::list<std::unique_ptr<TZZFnMsg>> list;
    module.TakeMessages(list);
    EXPECT_TRUE(list.empty());
}

TEST_F(ZZLink, LostConnectionFailsTheWaitingCallAndReconnects)
{
    FakeZZReplyScript held;
    held.hold = true;
    fake.SetReply(ZZ_REQ_USER_LIST, held);
    StartLink();
    ASSERT_TRUE(fake.WaitForKeepAlives(1));

    TZZFnMsg msg;
    msg.nCode = ZZ_REQ_USER_LIST;
    // Call blocks this thread, so another one has to cut the connection. It first waits until the
    // request has reached the server, so that the call is lost while waiting for its reply.
    std::thread closer([&] {
        fake.WaitForCalls(1);
        platform.CloseAll();
    });
    // EXPECT and not ASSERT: a return before the join would destroy a running std::thread, which
    // ends the program.
    EXPECT_EQ(module.Call(msg, 2), ZZ_ERR_TIMEOUT);
    closer.join();
    // The reply to the lost call, sent on no connection, never arrives; the link comes back.
    fake.ReleaseHeld();
    // Being connected is not enough, since the old link may still be shown as up. Only together
    // with a second attempt does it mean a new connection.
    ASSERT_TRUE(qvtest::WaitFor([&] { return Stat(module, 1) >= 2 && Stat(module, 0) == 1; }));
    EXPECT_TRUE(HasLineStarting(DrainLog(module), "服务器127.0.0.1:"));
    fake.SetReply(ZZ_REQ_USER_LIST, FakeZZReplyScript{});
    TZZFnMsg again;
    again.nCode = ZZ_REQ_USER_LIST;
    EXPECT_EQ(module.Call(again, 5), 0);
}

// A connection that dies in the middle of a frame leaves nothing behind in the reader: the
// first notice of the next connection arrives although it is far shorter than the cut frame
// claimed to be.
TEST_F(ZZLink, FrameCutByALostConnectionDoesNotHoldBackTheNext)
{
    StartLink();
    ASSERT_TRUE(fake.WaitForKeepAlives(1));
    const qvpeers::ConnId first = fake.LastConn();
    std::vector<std::uint8_t> frame;
    qvwire::RPFrameHeader header;
    header.command = ZZ_CMD_CALL;
    const std::vector<std::uint8_t> body(4000, 0x33);
    qvwire::AppendRPFrame(frame, qvwire::RP_MARKERS_V1, header, body.data(), static_cast<int>(body.size()));
    // The header promises 4000 bytes of body but just 100 bytes of the frame are sent, so the
    // reader is left waiting for the rest when the connection closes.
    frame.resize(100);
    ASSERT_TRUE(platform.SendRaw(first, frame));
    ASSERT_TRUE(platform.CloseConn(first, true));

    ASSERT_TRUE(qvtest::WaitFor([&] { return Stat(module, 1) >= 2 && Stat(module, 0) == 1; }));
    // The fake may still name the dead connection after the module has reconnected, and a notice
    // sent there would be lost.
    ASSERT_TRUE(qvtest::WaitFor([&] { return fake.LastConn() != first; }));
    qvpeers::FakeZZMsg notice;
    notice.seq = 0;
    notice.resultText = "新连接";
    // If the cut frame were still in the reader, this short notice would be taken as part of its
    // missing bytes and no message would come out.
    ASSERT_TRUE(fake.SendMsg(fake.LastConn(), notice, qvpeers::FakeZZPacking::Plain));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Count(WM_ZZ_NOTIFY) == 1; }));
    std::list<std::unique_ptr<TZZFnMsg>> list;
    module.TakeMessages(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front()->strInfo, "新连接");
}
