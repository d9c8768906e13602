// The platform session against the fake platform over loopback: logon of both generations,
// programming servers, gateway lists and states, pushes, KMsg and port operations.
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/RMClientSocket.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/model/ChannelRunWnd.h"
#include "porthub/core/model/PortHubState.h"

#include "common/sys/FakeClock.h"
#include "common/wire/KMsg.h"
#include "testpeers/FakeGateway.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <numeric>
#include <utility>

namespace qvporthub {
namespace {

using qvtest::WaitFor;

struct Reply {
    std::uint32_t sub;
    std::int32_t code;
    std::string text, data;
};

class RecordingRunWnd : public IChannelRunWnd {
public:
    explicit RecordingRunWnd(std::vector<Reply>& replies) : m_replies(replies) {}
    void StopMapping() override {}
    void OnPortReply(std::uint16_t, const std::string&, const TGuid&, std::uint32_t sub,
                     std::int32_t code, const std::string& text, std::int32_t length,
                     const std::uint8_t* data) override
    {
        m_replies.push_back(
            {sub, code, text, length > 0 ? std::string(reinterpret_cast<const char*>(data), length) : ""});
    }

private:
    std::vector<Reply>& m_replies;
};

class Observer : public IPlatformSessionObserver {
public:
    void OnPlatformLogonResult(std::int32_t code, const std::string& text) override
    {
        results.emplace_back(code, text);
    }
    void ShowLogLine(const std::string& text) override { lines.push_back(text); }
    std::vector<std::pair<std::int32_t, std::string>> results;
    std::vector<std::string> lines;
};

class PlatformSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.Start());
        InstallPortHubApp(&state);
        state.m_platformServer = TServerAddr{"127.0.0.1", fake.Port()};
        fake.SetGateways(qvpeers::DemoGateways());
        fake.SetDbVersion(7);
        fake.SetProgHubXml(qvpeers::CFakePlatform::ProgHubXml(
            {{"编程服务器一", "10.0.0.1", "", "6182", "0"}, {"s2", "10.0.0.2", "gw.example", "7000", "5300"}}));
        fake.SetPortScrambleKey(std::string(state.m_scrambleKey.begin(), state.m_scrambleKey.end()));
        session.Create();
    }
    void TearDown() override
    {
        session.Shutdown();
        InstallPortHubApp(nullptr);
        fake.Stop();
    }
    void LogOn(int gen)
    {
        session.SetPlatGen(gen);
        session.Logon("Root", "admin", "pw");
        ASSERT_TRUE(WaitFor([&] { return session.m_bLoggedOn; }));
    }
    // The platform takes the logon and closes the connection without an answer.
    void CloseDuringLogon()
    {
        fake.SetSilent(true);
        session.Logon("Root", "admin", "pw");
        ASSERT_TRUE(fake.WaitForCommand(qvpeers::kCmdLogon));
        fake.CloseAll();
    }
    qvpeers::ConnId Conn() const
    {
        const auto ids = fake.ConnIds();
        return ids.empty() ? 0 : ids.back();
    }
    CModule* AddChannel(int kind, const TGuid& guid, std::vector<Reply>& replies)
    {
        auto m = state.m_pModuleMgr->Create(kind);
        m->SetGuid(guid);
        m->m_strBoxSn = "QV10010001";
        m->AttachRunWnd(std::make_unique<RecordingRunWnd>(replies));
        return state.m_pModuleMgr->Add(std::move(m));
    }

    qvsys::CFakeClock clock;
    qvsys::CScopedClock scoped{clock};
    CPortHubState state;
    qvpeers::CFakePlatform fake;
    CRMClientWnd session;
};

TEST_F(PlatformSessionTest, FirstGenerationLogsOnLearnsServersAndMergesTheList)
{
    LogOn(0);
    const auto logon = fake.WaitForCommand(qvpeers::kCmdLogon);
    ASSERT_TRUE(logon);
    EXPECT_EQ(logon->header.value, 0u);
    EXPECT_EQ(logon->header.subCode, 0);
    EXPECT_EQ(logon->markers, qvwire::RP_MARKERS_V1);
    const auto fields = fake.LastLogon();
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->clientKind, 4);
    EXPECT_EQ(fields->application, "Root");
    EXPECT_EQ(fields->account, "admin");
    EXPECT_EQ(fields->password, "pw");
    EXPECT_EQ(session.LogonJson().back(), '\n');
    EXPECT_EQ(state.m_nKMsgHeaderLevel, 1);

    ASSERT_EQ(state.m_progServers.size(), 2u);
    const TProgServer& a = state.m_progServers[0];
    EXPECT_EQ(a.m_nIndex, 0);
    EXPECT_EQ(a.m_strName, "编程服务器一");
    EXPECT_EQ(a.m_strAddrGw, "10.0.0.1");
    EXPECT_EQ(a.m_nPort, 6182);
    EXPECT_EQ(a.m_nHubPort, 5193);
    const TProgServer& b = state.m_progServers[1];
    EXPECT_EQ(b.m_nIndex, 1);
    EXPECT_EQ(b.m_strAddrGw, "gw.example");
    EXPECT_EQ(b.m_nPort, 7000);
    EXPECT_EQ(b.m_nHubPort, 5300);

    // The platform's list version (7) differs from ours (0): the list follows, then status.
    ASSERT_TRUE(WaitFor([&] { return state.m_pXDb->Count() == 3 && !session.BoxListNeeded(); }));
    EXPECT_EQ(state.m_pXDb->m_nVersion, 7);
    ASSERT_TRUE(fake.WaitForCommand(qvpeers::kCmdBoxStatus));
    ASSERT_TRUE(WaitFor([&] { return state.m_pXDb->FindBox("qv10010001")->m_nState == 1; }));
    EXPECT_EQ(state.m_pXDb->FindBox("QV10010003")->m_nState, 0);

    // A state push.
    fake.Broadcast(qvwire::RPFrameHeader{qvpeers::kCmdRTValues, 0, 0, 7},
                   qvpeers::CFakePlatform::StatePushBody("QV10010003", 1));
    ASSERT_TRUE(WaitFor([&] { return state.m_pXDb->FindBox("QV10010003")->m_nState == 1; }));

    // A second logon keeps the servers first learned.
    fake.SetProgHubXml(qvpeers::CFakePlatform::ProgHubXml({{"x", "1.1.1.1", "", "1", "1"}}));
    session.Logon("Root", "admin", "pw");
    ASSERT_TRUE(WaitFor([&] { return fake.AcceptedLogonCount() == 2 && session.m_bLoggedOn; }));
    EXPECT_EQ(state.m_progServers.size(), 2u);
}

TEST_F(PlatformSessionTest, QueuedSendsKeepTheSessionLoggedOn)
{
    LogOn(0);
    ASSERT_EQ(fake.AcceptedLogonCount(), 1);
    // A send-ready notice after the first one only lets the queue go.
    session.Socket()->OnSendReady(0);
    EXPECT_TRUE(session.m_bLoggedOn);

    // 100 MiB of records, sent faster than the platform reads them, so the queue fills and
    // drains on send-ready notices again and again.
    // Random bytes: they do not shrink when packed.
    std::string record(512 << 10, '\0');
    std::uint32_t seed = 12345;
    for (char& c : record)
        c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    fake.SetReading(false);
    bool queued = false;
    for (int i = 0; i < 200; ++i) {
        session.SendKMsg("", qvwire::KMSG_OPLOG_WRITE, i, 0, "", record.data(),
                         static_cast<std::int32_t>(record.size()));
        queued = queued || session.Socket()->QueuedBytes() > 0;
        if (i == 24)
            fake.SetReading(true);
        if (i >= 24 && session.Socket()->QueuedBytes() > (8u << 20)) {
            ASSERT_TRUE(WaitFor([&] { return session.Socket()->QueuedBytes() < (4u << 20); }));
            fake.ClearFrames();
        }
    }
    EXPECT_TRUE(queued);
    ASSERT_TRUE(WaitFor([&] { return session.Socket()->QueuedBytes() == 0; }));
    session.SendKMsg("", qvwire::KMSG_OPLOG_WRITE, 200, 0, "", nullptr, 0);
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& f : fake.Frames())
            if (f.header.command == qvwire::RM_CMD_KMSG && f.payload.size() < 1024)
                return true;
        return false;
    }));
    EXPECT_TRUE(session.m_bLoggedOn);
    EXPECT_EQ(fake.LogonCount(), 1);
}

TEST_F(PlatformSessionTest, SecondGenerationUsesItsMarkersAndCommands)
{
    fake.SetPackBoxList(true);
    LogOn(1);
    const auto logon = fake.WaitForCommand(qvpeers::kCmdLogonV2);
    ASSERT_TRUE(logon);
    EXPECT_EQ(logon->markers, qvwire::RP_MARKERS_V2);
    EXPECT_EQ(logon->header.value, 0u);
    EXPECT_EQ(fake.LastLogon()->clientKind, 4);
    EXPECT_EQ(state.m_progServers.size(), 2u);

    ASSERT_TRUE(fake.WaitForCommand(qvpeers::kCmdBoxListV2));
    ASSERT_TRUE(WaitFor([&] { return state.m_pXDb->Count() == 3 && !session.BoxListNeeded(); }));
    // Second-generation lists carry the states themselves.
    EXPECT_EQ(state.m_pXDb->FindBox("QV10010002")->m_nState, 1);
    EXPECT_EQ(state.m_pXDb->FindBox("QV10010003")->m_nState, 0);
    EXPECT_EQ(state.m_pXDb->FindBox("QV10010002")->m_strName, "二号配电房网关");
}

TEST_F(PlatformSessionTest, RefusedLogonReachesTheObserver)
{
    fake.SetPassword("right");
    fake.SetRefusalReason("密码错误");
    Observer obs;
    session.m_pLogonObserver = &obs;
    session.Logon("Root", "admin", "wrong");
    ASSERT_TRUE(WaitFor([&] { return !obs.results.empty(); }));
    EXPECT_EQ(obs.results[0].first, qvpeers::kLogonErrBadAccount);
    EXPECT_EQ(obs.results[0].second, "登录失败! 原因:密码错误[1]");
    EXPECT_FALSE(session.m_bLoggedOn);
    EXPECT_FALSE(obs.lines.empty());
    // A watched refusal is not retried: the timer is stopped until the next Logon.
    EXPECT_FALSE(session.HasTimer(CRMClientWnd::kTimerId));
    session.m_pLogonObserver = nullptr;
}

TEST_F(PlatformSessionTest, CustomerDialogStopsRetriesOnRefusalOnly)
{
    Observer obs;
    session.m_pCustomerObserver = &obs;
    ASSERT_NO_FATAL_FAILURE(CloseDuringLogon());
    ASSERT_TRUE(WaitFor([&] { return !obs.results.empty(); }));
    EXPECT_EQ(obs.results[0].first, -101);
    EXPECT_TRUE(session.HasTimer(CRMClientWnd::kTimerId));

    obs.results.clear();
    fake.SetSilent(false);
    fake.SetPassword("right");
    session.Logon("Root", "admin", "wrong");
    ASSERT_TRUE(WaitFor([&] { return !obs.results.empty() && obs.results.back().first > 0; }));
    EXPECT_FALSE(session.HasTimer(CRMClientWnd::kTimerId));
    session.m_pCustomerObserver = nullptr;
}

TEST_F(PlatformSessionTest, ServerCloseIsReportedAsMinus101)
{
    Observer obs;
    session.m_pLogonObserver = &obs;
    ASSERT_NO_FATAL_FAILURE(CloseDuringLogon());
    ASSERT_TRUE(WaitFor([&] { return !obs.results.empty(); }));
    EXPECT_EQ(obs.results[0], std::make_pair(-101, std::string("服务器关闭连接")));
    session.m_pLogonObserver = nullptr;
}

// How often session log lines holding this text were written (a repeated one shows its count
// as "(xN)"), and how many lines show it.
std::pair<std::size_t, std::size_t> SessionLinesWritten(const std::deque<std::string>& lines, const std::string& part)
{
    std::pair<std::size_t, std::size_t> n{0, 0};
    for (const std::string& l : lines) {
        if (l.find(part) == std::string::npos)
            continue;
        const std::size_t at = l.rfind(" (x");
        n.first += at == std::string::npos ? 1 : std::stoul(l.substr(at + 3));
        ++n.second;
    }
    return n;
}

// A platform that accepts and closes at once is dialled as after a refusal, 10 s after each
// attempt began, never at every tick; the session log keeps each line of the round once with
// its count, and so does the customer dialog's log it feeds.
TEST_F(PlatformSessionTest, ServerThatClosesAtOnceIsRedialledAsAfterAFailedAttempt)
{
    fake.RefuseConnections(-1);
    Observer obs;
    session.m_pCustomerObserver = &obs;
    session.Logon("Root", "admin", "pw");
    // Each attempt is let run to its end (accepted, closed, the socket shut) before time moves.
    const auto settled = [&] {
        const std::size_t attempts = SessionLinesWritten(session.LogLines(), "尝试连接服务器").first;
        return WaitFor([&] {
            return fake.AcceptCount() == static_cast<int>(attempts) && !session.Socket()->IsOpen();
        });
    };
    ASSERT_TRUE(settled());
    for (int tenth = 1; tenth <= 600; ++tenth) {
        clock.Advance(100);
        session.OnTimer(CRMClientWnd::kTimerId);
        ASSERT_TRUE(settled()) << tenth;
    }
    // At 0, 10, ... 60 s; the customer dialog's closes leave its retries running.
    EXPECT_EQ(fake.AcceptCount(), 7);
    EXPECT_TRUE(session.HasTimer(CRMClientWnd::kTimerId));
    EXPECT_EQ(SessionLinesWritten(session.LogLines(), "尝试连接服务器"), std::make_pair(std::size_t{7}, std::size_t{1}));
    EXPECT_EQ(SessionLinesWritten(session.LogLines(), "设备关闭网络连接"), std::make_pair(std::size_t{7}, std::size_t{1}));
    EXPECT_LE(session.LogLines().size(), 6u);
    EXPECT_EQ(obs.results.size(), 7u);
    session.m_pCustomerObserver = nullptr;
}

TEST_F(PlatformSessionTest, KMsgUsesSubCodeOneWithTheExtendedHeader)
{
    LogOn(0);
    ASSERT_EQ(state.m_nKMsgHeaderLevel, 1);
    const std::string data(201, 'x');
    session.SendKMsg("QV10010001", qvwire::KMSG_OPLOG_WRITE, 3, 4, "op", data.data(),
                     static_cast<std::int32_t>(data.size()));
    const auto f = fake.WaitForCommand(qvwire::RM_CMD_KMSG);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->header.subCode, 1);
    EXPECT_EQ(f->header.value, 1u);
}

TEST_F(PlatformSessionTest, PortOperationsAndRepliesRouteByKindAndGuid)
{
    LogOn(0);
    TGuid pnp, ms, unknown;
    pnp.Data1 = 0x600D;
    ms.Data1 = 0x4444;
    unknown.Data1 = 0xBAD;
    std::vector<Reply> pnpReplies, msReplies;
    CModule* tcp = AddChannel(kModuleTcpPnP, pnp, pnpReplies);
    CModule* multi = AddChannel(kModuleTcpClientMS, ms, msReplies);
    tcp->m_params.m_strTcpTarAddr = "192.168.1.10";
    tcp->m_params.m_nTcpTarPort = 502;

    session.RequestTcpOpen(*tcp, PORTOP_TCP_PNP + PORTOP_OPEN_TEST, 1, 2);
    ASSERT_TRUE(WaitFor([&] { return pnpReplies.size() == 1; }));
    EXPECT_EQ(pnpReplies[0].sub, 60u);
    EXPECT_EQ(pnpReplies[0].text, "OK");
    auto ops = fake.PortOps();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].sn, "QV10010001");
    EXPECT_EQ(ops[0].guid, pnp.ToBytes());
    EXPECT_EQ(ops[0].values.size(), 3 * 4 + 4 + 12 + 4 + 4 + 4u);

    // 65 bytes that shrink cross packed and scrambled; the fake echoes them the same way.
    std::string big;
    while (big.size() < 65)
        big += "ABCD";
    big.resize(65);
    session.SendPortData(*tcp, PORTOP_TCP_PNP + PORTOP_DATA, big.data(), 65);
    std::string small(64, 'z');
    session.SendPortData(*tcp, PORTOP_TCP_PNP + PORTOP_DATA, small.data(), 64);
    ASSERT_TRUE(WaitFor([&] { return pnpReplies.size() == 3; }));
    ops = fake.PortOps();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[1].packed, 1);
    EXPECT_EQ(ops[1].rawLength, 65);
    EXPECT_TRUE(ops[1].dataOk);
    EXPECT_EQ(std::string(ops[1].data.begin(), ops[1].data.end()), big);
    EXPECT_EQ(ops[2].packed, 0);
    EXPECT_EQ(ops[2].storedLength, 64);
    EXPECT_EQ(pnpReplies[1].data, big);
    EXPECT_EQ(pnpReplies[2].data, small);

    // Sub-command 43 with a close flag and no data: uid, flag, 0, 0, then 0, 0, 0.
    session.SendPortData(*multi, PORTOP_TCPCLIENT_MS + PORTOP_DATA, nullptr, 0, 9, 1);
    ASSERT_TRUE(WaitFor([&] { return msReplies.size() == 1; }));
    ops = fake.PortOps();
    const std::vector<std::uint8_t> expect = {9, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ops.back().values, expect);
    EXPECT_EQ(ops.back().sessionUid, 9);
    EXPECT_EQ(ops.back().closeFlag, 1);

    // A reply for an unknown GUID reaches nobody; the one after it still arrives.
    qvpeers::FakePortReply stray{"QV10010001", unknown.ToBytes(), 63, 0, "x", {1, 2}, true};
    qvpeers::FakePortReply known{"QV10010001", pnp.ToBytes(), 62, 3, "closed", {}, true};
    ASSERT_TRUE(fake.SendPortReply(Conn(), stray));
    ASSERT_TRUE(fake.SendPortReply(Conn(), known));
    ASSERT_TRUE(WaitFor([&] { return pnpReplies.size() == 4; }));
    EXPECT_EQ(pnpReplies[3].sub, 62u);
    EXPECT_EQ(pnpReplies[3].code, 3);
    EXPECT_EQ(msReplies.size(), 1u);
}

TEST_F(PlatformSessionTest, ListRequestRepeatsEveryMinuteUntilAListArrives)
{
    // The platform takes the list requests but never answers them.
    fake.RegisterHandler(qvpeers::kCmdBoxList, [](qvpeers::ConnId, const qvwire::CRPFrame&) { return true; });
    LogOn(0);
    const auto first = fake.WaitForCommand(qvpeers::kCmdBoxList);
    ASSERT_TRUE(first);
    auto listRequests = [&] {
        int n = 0;
        for (const auto& f : fake.Frames())
            n += f.header.command == qvpeers::kCmdBoxList;
        return n;
    };
    // 59 s later nothing more; a KMsg sent after the tick marks where its frames end.
    clock.AdvanceSeconds(59);
    session.OnTimer(CRMClientWnd::kTimerId);
    session.SendKMsg("", qvwire::KMSG_OPLOG_WRITE, 0, 0, "", nullptr, 0);
    ASSERT_TRUE(fake.WaitForCommand(qvwire::RM_CMD_KMSG, qvtest::kWaitLimit, first->seq));
    EXPECT_EQ(listRequests(), 1);
    clock.AdvanceSeconds(1);
    session.OnTimer(CRMClientWnd::kTimerId);
    ASSERT_TRUE(fake.WaitForCommand(qvpeers::kCmdBoxList, qvtest::kWaitLimit, first->seq));
    EXPECT_TRUE(session.BoxListNeeded());
}

TEST_F(PlatformSessionTest, SendingBeforeTheLinkIsReadyIsRefused)
{
    EXPECT_EQ(session.Socket()->SendFrame(1, nullptr, 0, 0), -1);
}

} // namespace
} // namespace qvporthub
