// The RT run-window frame with a bare test kind, against the fake programming server and its
// hub side over loopback.
#include "porthub/channels/frame/RTRunWnd.h"

#include "porthub/channels/frame/RTClientView.h"
#include "porthub/channels/frame/tests/LinkSeconds.h"
#include "common/sys/FakeClock.h"
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/text/qt/QtText.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/model/ChannelRunWnd.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/shell/RunWndFactory.h"
#include "testpeers/FakeHubPeer.h"
#include "testpeers/FakeProgServer.h"
#include "tests/support/DialogKeys.h"
#include "tests/support/HeldNames.h"
#include "tests/support/TestClock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QTimer>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace qvporthub;

namespace {

// A kind with nothing behind it: it records what the frame asks of it.
class CProbeRunWnd final : public CRTRunWnd {
public:
    explicit CProbeRunWnd(CModule& module)
        : CRTRunWnd(module, TRTKindTraits{1, 319, true, true, true, true, 1000, 0, {}})
    {
    }
    bool OpenEndpoint() override
    {
        ++opens;
        return openOk;
    }
    bool CloseEndpoint() override
    {
        ++closes;
        return closeOk;
    }
    void SendOpenRequest(std::int32_t subCommand) override { openRequests.push_back(subCommand); }
    void SendCloseRequest() override { ++closeRequests; }
    void OnGatewayData(const std::uint8_t* data, std::int32_t length) override
    {
        gatewayData.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    }
    void BeforeReconnect() override { ++rebuilds; }
    void OnLinkNotice(bool up) override
    {
        downs += up ? 0 : 1;
        CRTRunWnd::OnLinkNotice(up);
    }

    int rebuilds = 0;
    int downs = 0;
    int opens = 0;
    int closes = 0;
    bool openOk = true;
    bool closeOk = true;
    int closeRequests = 0;
    std::vector<std::int32_t> openRequests;
    std::string gatewayData;
};

class RTRunWndFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(hub.Start());
        hub.SetGrantPort(static_cast<std::uint32_t>(server.UdpPort()));
        TProgServer s;
        s.m_strName = "test";
        s.m_strAddr = "127.0.0.1";
        s.m_nPort = server.TcpPort();
        s.m_nHubPort = hub.Port();
        PortHubApp().m_progServers = {s};
        module = PortHubApp().m_pModuleMgr->Create(kModuleTcpClient);
        module->m_strBoxSn = "GW-0001";
        module->SetGuid(qvsys::TGuid::New());
        wnd = std::make_unique<CProbeRunWnd>(*module);
        wnd->Create();
        previousWait = CRTRunWnd::SetWait([this](int, int) { ++waits; });
    }
    // Stops the window and waits until the peer has recorded the release of the port in use,
    // the last datagram the window sends: all it sent before has been recorded too.
    ::testing::AssertionResult StopAndWaitForTheRelease()
    {
        const auto port = static_cast<std::uint32_t>(wnd->DynamicPort());
        wnd->Stop();
        return qvtest::WaitFor([&] {
            const auto got = hub.Received();
            return !got.empty() && got.back().command == HUB_CMD_PORT_RELEASE &&
                   qvpeers::CFakeHubPeer::PortNamed(got.back()) == port;
        });
    }
    void TearDown() override
    {
        wnd.reset();
        CRTRunWnd::SetWait(previousWait);
        PortHubApp().m_progServers.clear();
    }

    // First: the tunnel's thread reads it until the window has gone.
    qvtest::TestClock testClock;
    qvpeers::CFakeProgServer server;
    qvpeers::CFakeHubPeer hub;
    std::unique_ptr<CModule> module;
    std::unique_ptr<CProbeRunWnd> wnd;
    CRTRunWnd::WaitFn previousWait;
    int waits = 0;
};

// The Start takes a grant only when it is this channel's, whole and names a port a link can
// dial: grants that are not leave nothing behind, and one that is, after them, is taken.
TEST_F(RTRunWndFrame, DynamicStartTakesOnlyAWholeGrantOfItsOwn)
{
    using Bad = qvpeers::CFakeHubPeer::EBadGrant;
    const std::vector<Bad> bad{Bad::Foreign, Bad::Partial, Bad::PortZero, Bad::PortTooLarge};
    hub.SetBadGrantsFirst(bad);
    // The reads wait for the peer's answers until all of them are on their way, then not.
    std::size_t expected = bad.size();
    CRTRunWnd::SetWait([&](int socket, int ms) {
        ++waits;
        pollfd p{socket, POLLIN, 0};
        if (socket >= 0 && hub.Sent() < expected)
            ::poll(&p, 1, ms);
    });
    qvsys::CFakeClock& clock = testClock.Fake(1700000000);

    hub.SetAnswerRequests(false);
    {
        qvsys::CScriptedMessageBoxes boxes;
        wnd->Start();
        EXPECT_EQ(boxes.LastText(), "动态端口申请失败!");
    }
    EXPECT_GE(hub.Sent(), bad.size());
    EXPECT_FALSE(wnd->IsRunning());
    EXPECT_EQ(wnd->DynamicPort(), 0) << "a grant it did not take left its port";
    EXPECT_EQ(wnd->opens, 0);

    hub.SetAnswerRequests(true);
    expected = hub.Sent() + bad.size() + 1;
    wnd->Start();
    ASSERT_TRUE(wnd->IsRunning());
    EXPECT_TRUE(wnd->IsDynamic());
    EXPECT_EQ(wnd->DynamicPort(), server.UdpPort());
    EXPECT_EQ(wnd->opens, 1);
    ASSERT_TRUE((wnd->RTClient()->Tunnel() != nullptr));
    // The tunnel's handshake begins 6 s after the connect; the tunnel's own timers run on the
    // clock too, so it moves until the link is up.
    ASSERT_TRUE(LinkSecondsUntil(clock, *wnd->RTClient(), [&] { return wnd->LinkState() == 1; }, 40));
    EXPECT_EQ(wnd->openRequests, std::vector<std::int32_t>{11});
    EXPECT_FALSE(wnd->Control(IDC_DYNLINK)->isEnabled());

    ASSERT_TRUE(StopAndWaitForTheRelease());
    EXPECT_FALSE(wnd->IsRunning());
    EXPECT_EQ(wnd->closeRequests, 1);
    EXPECT_EQ(wnd->closes, 1);
}

// The frame on a fake clock that outlives the window and the tunnel's worker.
class RTRunWndFrameClocked : public RTRunWndFrame {
protected:
    // The channel's guid, or another channel's (its bytes inverted).
    std::vector<std::uint8_t> Guid(bool foreign = false) const
    {
        const auto bytes = module->m_guid.ToBytes();
        std::vector<std::uint8_t> guid(bytes.begin(), bytes.end());
        for (auto& b : guid)
            b = foreign ? static_cast<std::uint8_t>(~b) : b;
        return guid;
    }
    qvpeers::THubRecord GrantOf(int port, bool foreign = false) const
    {
        return qvpeers::CFakeHubPeer::Grant(module->m_strBoxSn, Guid(foreign), static_cast<std::uint32_t>(port));
    }
    // Sends a normal link-state notice behind what went before and waits for its line: what
    // came before it has been read.
    bool HubSettled(const std::string& marker)
    {
        hub.Send(qvpeers::CFakeHubPeer::LinkState(module->m_strBoxSn, Guid(), 0, marker));
        return static_cast<bool>(qvtest::WaitFor([&] {
            for (const std::string& line : wnd->ListLines(IDC_LOG_LIST))
                if (line.find("信息:" + marker) != std::string::npos)
                    return true;
            return false;
        }));
    }
    std::size_t PortRequests() const { return hub.Count(HUB_CMD_PORT_REQUEST); }
    // Seconds on the channel's clock, the link seeing each.
    bool Until(const std::function<bool()>& done, int seconds)
    {
        return LinkSecondsUntil(clock, *wnd->RTClient(), done, seconds);
    }
    // The link up on the tunnel after a Start in dynamic mode. The hot link is off: its
    // re-open comes from a timer of real time, which would count the fake clock's minutes.
    void StartDynamicUp()
    {
        CRTRunWnd::SetWait({});
        wnd->SetControlChecked(IDC_HOTLINK, false);
        wnd->Start();
        ASSERT_TRUE(wnd->IsRunning());
        ASSERT_TRUE(wnd->IsDynamic());
        ASSERT_FALSE(module->m_bHotlink);
        ASSERT_TRUE(Until([&] { return wnd->LinkState() == 1; }, 40));
    }

    qvsys::CFakeClock clock;
    qvsys::CScopedClock useClock{clock};
};

// After the link went down on the dynamic link the port is asked for again, once a second
// until it is granted; the link moves only on a grant for this channel while one is wanted,
// to the port granted.
TEST_F(RTRunWndFrameClocked, ALostLinkAsksForThePortEachSecondAndMovesOnlyOnAGrantItAskedFor)
{
    ASSERT_NO_FATAL_FAILURE(StartDynamicUp());
    const int firstPort = server.UdpPort();
    ASSERT_EQ(PortRequests(), 1u);

    hub.SetAnswerRequests(false);
    wnd->OnMessage(WM_CHANNEL_NOTIFY, CHANNEL_NOTIFY_LINK, 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return PortRequests() == 2; }));
    wnd->OnTimer(CRTRunWnd::kTimer1);
    clock.AdvanceSeconds(1);
    wnd->OnTimer(CRTRunWnd::kTimer1);
    ASSERT_TRUE(qvtest::WaitFor([&] { return PortRequests() == 3; }));

    // Another channel's grant moves nothing.
    hub.Send(GrantOf(4242, true));
    ASSERT_TRUE(HubSettled("one"));
    EXPECT_EQ(wnd->RTClient()->Port(), firstPort);
    EXPECT_EQ(wnd->DynamicPort(), firstPort);

    const int secondPort = firstPort == 4243 ? 4244 : 4243;
    hub.Send(GrantOf(secondPort));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->RTClient()->Port() == secondPort; }));
    EXPECT_EQ(wnd->DynamicPort(), secondPort);
    EXPECT_EQ(wnd->RTClient()->Tunnel()->ServerPort(), secondPort);

    // Granted: no more requests. A grant nobody asked for moves nothing and is not given back,
    // whether it names another port or the port in use.
    clock.AdvanceSeconds(2);
    wnd->OnTimer(CRTRunWnd::kTimer1);
    hub.Send(GrantOf(4245));
    hub.Send(GrantOf(secondPort));
    ASSERT_TRUE(HubSettled("two"));
    EXPECT_EQ(wnd->RTClient()->Port(), secondPort);
    EXPECT_EQ(wnd->DynamicPort(), secondPort);
    // While it ran no port was given back; Stop releases the port in use.
    ASSERT_TRUE(StopAndWaitForTheRelease());
    EXPECT_EQ(PortRequests(), 3u);
    EXPECT_EQ(hub.Count(HUB_CMD_PORT_RELEASE), 1u) << "a port was released while the channel ran";
}

// How a server that moved to another tunnel port names it after the link was lost: it sends a
// grant of the port it held and then one of the new, or it answers each request once, the
// first with the port it held.
enum class EMoveNotice { TwoGrants, EachRequestOnce };

class RTRunWndServerMoves : public RTRunWndFrameClocked, public ::testing::WithParamInterface<EMoveNotice> {};

// A grant of the port the link dials changes nothing and the request goes on; a grant of the
// new port then takes the link there at once, where it comes up. No port is given back while
// the channel runs, nor the one left, nor a late grant of it; Stop releases the new one.
TEST_P(RTRunWndServerMoves, AGrantOfTheOldPortThenOfTheNewMovesTheLinkAtOnceAndReleasesNothing)
{
    const bool eachRequestOnce = GetParam() == EMoveNotice::EachRequestOnce;
    ASSERT_NO_FATAL_FAILURE(StartDynamicUp());
    const int oldPort = server.UdpPort();
    hub.SetAnswerRequests(false);
    server.Stop();
    ASSERT_TRUE(server.Start(true));
    const int newPort = server.UdpPort();
    ASSERT_NE(newPort, oldPort);
    if (eachRequestOnce)
        hub.AnswerNextRequestsWith({static_cast<std::uint32_t>(oldPort), static_cast<std::uint32_t>(newPort)});
    const std::size_t sent = hub.Sent();

    // The old port refuses the link: it is down, and the port is asked for.
    ASSERT_TRUE(Until([&] { return wnd->downs >= 1; }, 30));
    ASSERT_TRUE(qvtest::WaitFor([&] { return PortRequests() == 2; }));
    if (eachRequestOnce)
        ASSERT_TRUE(qvtest::WaitFor([&] { return hub.Sent() > sent; }));
    else
        hub.Send(GrantOf(oldPort));
    ASSERT_TRUE(HubSettled("old port granted"));
    EXPECT_EQ(wnd->RTClient()->Port(), oldPort);
    EXPECT_TRUE(wnd->Comeback().IsPortWanted()) << "a grant of the port the link dials ended the request";

    if (eachRequestOnce) {
        clock.AdvanceSeconds(1);
        wnd->OnTimer(CRTRunWnd::kTimer1);
    } else {
        hub.Send(GrantOf(newPort));
    }
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->RTClient()->Port() == newPort; }))
        << PortRequests() << " requests; releases: " << hub.Count(HUB_CMD_PORT_RELEASE);
    const std::size_t requests = PortRequests();
    EXPECT_EQ(requests, eachRequestOnce ? 3u : 2u);
    EXPECT_EQ(wnd->DynamicPort(), newPort);
    EXPECT_EQ(wnd->RTClient()->Tunnel()->ServerPort(), newPort);
    EXPECT_FALSE(wnd->Comeback().IsPortWanted());
    ASSERT_TRUE(Until([&] { return wnd->LinkState() == 1 && wnd->RTClient()->IsTransportUp(); }, 20));

    // A late grant of the port left moves nothing.
    hub.Send(GrantOf(oldPort));
    ASSERT_TRUE(HubSettled("late"));
    EXPECT_EQ(wnd->RTClient()->Port(), newPort);
    EXPECT_EQ(wnd->LinkState(), 1);

    ASSERT_TRUE(StopAndWaitForTheRelease());
    EXPECT_EQ(PortRequests(), requests) << "asked again after the move";
    EXPECT_EQ(hub.Count(HUB_CMD_PORT_RELEASE), 1u) << "a port was released while the channel ran";
    EXPECT_EQ(hub.Count(HUB_CMD_PORT_RELEASE, static_cast<std::uint32_t>(newPort)), 1u);
}

INSTANTIATE_TEST_SUITE_P(Notices, RTRunWndServerMoves,
                         ::testing::Values(EMoveNotice::TwoGrants, EMoveNotice::EachRequestOnce),
                         [](const ::testing::TestParamInfo<EMoveNotice>& info) {
                             return info.param == EMoveNotice::TwoGrants ? "TwoGrants" : "EachRequestOnce";
                         });

// A kind that cannot close its endpoint keeps the window running as it was: nothing is asked
// of the gateway, reported, released or dropped. The next Stop stops it whole.
TEST_F(RTRunWndFrameClocked, AStopWhoseEndpointDoesNotCloseLeavesTheWindowAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(StartDynamicUp());
    wnd->closeOk = false;
    wnd->Stop();
    EXPECT_EQ(wnd->closes, 1);
    EXPECT_TRUE(wnd->IsRunning());
    EXPECT_EQ(wnd->closeRequests, 0);
    EXPECT_EQ(wnd->LinkState(), 1);
    EXPECT_EQ(wnd->ControlText(IDC_LINK_STATE), "1");
    EXPECT_TRUE(wnd->RTClient()->IsTransportUp());
    EXPECT_TRUE(wnd->Control(IDC_STOP)->isEnabled());
    EXPECT_FALSE(wnd->Control(IDC_START)->isEnabled());

    wnd->closeOk = true;
    ASSERT_TRUE(StopAndWaitForTheRelease());
    EXPECT_EQ(wnd->closes, 2);
    EXPECT_FALSE(wnd->IsRunning());
    EXPECT_EQ(wnd->closeRequests, 1);
    EXPECT_EQ(wnd->LinkState(), 0);
    EXPECT_EQ(hub.Count(HUB_CMD_PORT_RELEASE), 1u) << "the refused Stop released the port";
}

// A server that answers a port request only at Start: after a loss the link is rebuilt to its
// port as before, at most once in 30 s, while the port is asked for in vain.
TEST_F(RTRunWndFrameClocked, AServerThatAnswersOnlyAtStartIsRebuiltToTheOldPortAtMostOnceIn30s)
{
    ASSERT_NO_FATAL_FAILURE(StartDynamicUp());
    const int port = server.UdpPort();
    hub.SetAnswerRequests(false);
    // The guard of the Start has passed.
    Until([] { return false; }, static_cast<int>(CRTComeback::kRebuildGuard) + 1);
    ASSERT_EQ(wnd->LinkState(), 1);
    ASSERT_EQ(wnd->rebuilds, 0);

    // The server's process ends: the link is down once its datagrams are refused, and is
    // rebuilt to the same port at once.
    server.Stop();
    ASSERT_TRUE(Until([&] { return wnd->downs >= 1; }, 20));
    EXPECT_EQ(wnd->rebuilds, 1);
    EXPECT_EQ(wnd->RTClient()->Port(), port);
    // The port is asked for as well, each second, in vain.
    EXPECT_TRUE(wnd->Comeback().IsPortWanted());
    EXPECT_TRUE(qvtest::WaitFor([&] { return PortRequests() >= 2; }));
    clock.AdvanceSeconds(1);
    wnd->OnTimer(CRTRunWnd::kTimer1);
    EXPECT_TRUE(qvtest::WaitFor([&] { return PortRequests() >= 3; }));
    // The rebuilt link is refused in turn: down again within the guard, not rebuilt again.
    ASSERT_TRUE(Until([&] { return wnd->downs >= 2; }, 20));
    EXPECT_EQ(wnd->rebuilds, 1);

    // Back on its ports: the rebuilt link reaches it, and the request is over.
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Until([&] { return wnd->LinkState() == 1 && wnd->RTClient()->IsTransportUp(); }, 40));
    EXPECT_EQ(wnd->rebuilds, 1);
    EXPECT_EQ(wnd->RTClient()->Port(), port);
    EXPECT_EQ(wnd->RTClient()->Tunnel()->ServerPort(), port);
    EXPECT_FALSE(wnd->Comeback().IsPortWanted());
    EXPECT_EQ(wnd->openRequests, (std::vector<std::int32_t>{11, 11}));
    wnd->Stop();
}

TEST_F(RTRunWndFrame, NoGrantInSixtyOneReadsLeavesTheChannelStopped)
{
    hub.SetAnswerRequests(false);
    qvsys::CScriptedMessageBoxes boxes;
    wnd->Start();
    EXPECT_EQ(waits, CRTHubLink::kNegotiationAttempts);
    EXPECT_EQ(boxes.LastText(), "动态端口申请失败!");
    EXPECT_FALSE(wnd->IsRunning());
    EXPECT_EQ(wnd->opens, 0);
}

TEST_F(RTRunWndFrame, FixedStartOpensOnceOnLinkUpAndIgnoresLinkNoticesWhileStopped)
{
    wnd->SetControlChecked(IDC_DYNLINK, false);
    // A link-down notice while stopped is not stored.
    wnd->OnMessage(WM_CHANNEL_NOTIFY, CHANNEL_NOTIFY_LINK, 7);
    EXPECT_EQ(wnd->LinkState(), 0);
    wnd->Start();
    ASSERT_TRUE(wnd->IsRunning());
    EXPECT_FALSE(wnd->IsDynamic());
    EXPECT_FALSE((wnd->RTClient()->Tunnel() != nullptr));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->LinkState() == 1; }));
    wnd->OnMessage(WM_CHANNEL_NOTIFY, CHANNEL_NOTIFY_LINK, 1);
    EXPECT_EQ(wnd->openRequests, std::vector<std::int32_t>{11});
    // Another state counts as down; the next 1 opens again.
    wnd->OnMessage(WM_CHANNEL_NOTIFY, CHANNEL_NOTIFY_LINK, 4);
    EXPECT_EQ(wnd->LinkState(), 4);
    wnd->OnMessage(WM_CHANNEL_NOTIFY, CHANNEL_NOTIFY_LINK, 0);
    wnd->OnMessage(WM_CHANNEL_NOTIFY, CHANNEL_NOTIFY_LINK, 1);
    EXPECT_EQ(wnd->openRequests, (std::vector<std::int32_t>{11, 11}));
    wnd->Test();
    EXPECT_EQ(wnd->openRequests.back(), 10);

    const std::uint8_t data[] = {1, 2, 3};
    wnd->OnPortReply(0, "GW-0001", module->m_guid, 13, 0, {}, 3, data);
    EXPECT_EQ(wnd->gatewayData, std::string("\x01\x02\x03", 3));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ControlText(IDC_RX_BYTES) == "3"; }));
    wnd->OnPortReply(0, "GW-0001", module->m_guid, 10, -2, "busy", 0, nullptr);
    EXPECT_NE(wnd->ControlText(IDC_RESPONSE).find("报文标识:10; 错误码=-2 "), std::string::npos);
    wnd->StopMapping();
    EXPECT_FALSE(wnd->IsRunning());
}

// A link that retries logs the same two lines again and again: the run window keeps each
// once, with its count, and the line before them stays in view.
TEST_F(RTRunWndFrame, RepeatedLinkLinesAreShownOnceWithTheirCount)
{
    CRTClientWnd& rt = *wnd->RTClient();
    rt.Log().Post("映射服务", "设备关闭网络连接 ErrCode=0");
    for (int i = 0; i < 12; ++i) {
        rt.Log().Post("映射服务", "尝试连接到设备 127.0.0.1:1");
        rt.Log().Post("映射服务", "网络连接断开!");
        // The window takes the lines between the tries, as the refusals come a second apart.
        wnd->OnMessage(WM_CHANNEL_NOTIFY, CHANNEL_NOTIFY_LOG, 0);
    }
    const auto lines = wnd->ListLines(IDC_LOG_LIST);
    const auto count = [&](const std::string& part) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_EQ(count("设备关闭网络连接"), 1);
    EXPECT_EQ(count("尝试连接到设备"), 1);
    EXPECT_EQ(count("网络连接断开!"), 1);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines.back().find("网络连接断开! (x12)"), std::string::npos) << lines.back();
}

// A burst of replies is counted whole; the labels show the first at once and the rest
// together a moment later, not once per reply.
TEST_F(RTRunWndFrame, CountersOfABurstAreShownTogether)
{
    wnd->SetControlChecked(IDC_DYNLINK, false);
    wnd->Start();
    ASSERT_TRUE(wnd->IsRunning());
    const std::uint8_t data[] = {1, 2, 3};
    wnd->OnPortReply(0, "GW-0001", module->m_guid, 13, 0, {}, 3, data);
    EXPECT_EQ(wnd->ControlText(IDC_RX_BYTES), "3");
    for (int i = 0; i < 99; ++i)
        wnd->OnPortReply(0, "GW-0001", module->m_guid, 13, 0, {}, 3, data);
    EXPECT_EQ(module->m_nRxBytes, 300u);
    EXPECT_EQ(wnd->ControlText(IDC_RX_BYTES), "3");
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ControlText(IDC_RX_BYTES) == "300"; }));
    EXPECT_EQ(wnd->ControlText(IDC_RX_PACKETS), "100");
    wnd->StopMapping();
}

TEST_F(RTRunWndFrame, QuestionMarkShowsTheLinkWindowWithItsCountersAndLines)
{
    wnd->SetControlChecked(IDC_DYNLINK, false);
    wnd->Start();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->LinkState() == 1; }));
    EXPECT_EQ(wnd->LinkView(), nullptr);

    wnd->Click(IDC_SHOW_LINK);
    CRTClientView* view = wnd->LinkView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowTitle(), QStringLiteral("编程链路"));
    const auto lines = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < view->List()->count(); ++i)
            out.push_back(qvtext::QStringToGbk(view->List()->item(i)->text()));
        return out;
    };
    const auto hasLine = [&](const std::string& head, const std::string& text) {
        for (const std::string& line : lines())
            if (line.rfind(head, 0) == 0 && line.find(text) != std::string::npos)
                return true;
        return false;
    };
    // The login went out and its answer came back: both show, with the link's counters.
    EXPECT_TRUE(hasLine("链路发送-> ", "请求登录编程服务器..."));
    EXPECT_TRUE(hasLine("链路接收-> ", "服务器 登录成功! 设备状态:1"));
    EXPECT_EQ(view->List()->currentRow(), view->List()->count() - 1);
    EXPECT_EQ(view->CounterText(CRTClientView::IDC_FRAMES_SENT), std::to_string(wnd->RTClient()->Counters().framesSent));
    EXPECT_EQ(view->CounterText(CRTClientView::IDC_FRAMES_RECEIVED), "1");
    EXPECT_EQ(view->CounterText(CRTClientView::IDC_BUS_RECEIVED), "0");

    // New lines and counts follow while it is shown, also after the link emptied its list.
    wnd->RTClient()->RequestTcpClose(module->m_strBoxSn, module->m_guid, 12);
    ASSERT_TRUE(qvtest::WaitFor([&] { return hasLine("链路发送-> ", "请求关闭TCP端口"); }));
    ASSERT_TRUE(qvtest::WaitFor([&] {
        return view->CounterText(CRTClientView::IDC_FRAMES_SENT) == std::to_string(wnd->RTClient()->Counters().framesSent) &&
               view->CounterText(CRTClientView::IDC_BYTES_SENT) == std::to_string(wnd->RTClient()->Counters().bytesSent);
    }));
    for (int i = 0; i < 140; ++i)
        wnd->RTClient()->Log().Show("test", "line " + std::to_string(i));
    ASSERT_TRUE(qvtest::WaitFor([&] { return hasLine("test-> ", "line 139"); }));
    const auto& held = wnd->RTClient()->Log().Lines();
    EXPECT_EQ(lines(), std::vector<std::string>(held.begin(), held.end()));

    // Closing only hides it; "?" brings the same window back.
    view->close();
    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(wnd->IsRunning());
    wnd->Click(IDC_SHOW_LINK);
    EXPECT_EQ(wnd->LinkView(), view);
    EXPECT_TRUE(view->isVisible());
    wnd->Stop();
}

// A run window stays on screen while its channel runs: Return and keypad Enter press none of
// its buttons (neither 启动 when stopped nor 停止 when running) and Escape does not close it.
TEST_F(RTRunWndFrame, ReturnAndEscapeLeaveTheWindowAsItWas)
{
    qvtest::ExpectDialogKeys({"stopped",
                              [&]() -> std::unique_ptr<QDialog> {
                                  auto stopped = std::make_unique<CProbeRunWnd>(*module);
                                  stopped->Create();
                                  return stopped;
                              },
                              QString(), false});

    wnd->SetControlChecked(IDC_DYNLINK, false);
    wnd->Start();
    ASSERT_TRUE(wnd->IsRunning());
    ASSERT_TRUE(qvtest::ShowActive(*wnd));
    qvtest::CButtonPresses presses(*wnd);
    qvtest::PressKey(*wnd, Qt::Key_Return);
    qvtest::PressKey(*wnd, Qt::Key_Enter, Qt::KeypadModifier);
    qvtest::PressKey(*wnd, Qt::Key_Escape);
    EXPECT_EQ(presses.Pressed().toStdString(), "");
    EXPECT_TRUE(wnd->isVisible());
    EXPECT_TRUE(wnd->IsRunning());
}

// A server given by name: the Start waits for its lookup off the window's thread, and the
// port negotiation follows the answer. A Stop meanwhile drops the Start, and a window closed
// meanwhile hears nothing.
TEST_F(RTRunWndFrame, AStartWaitsForItsServersNameWithoutHoldingTheWindow)
{
    CRTRunWnd::SetWait({});
    qvtest::CHeldNames names({{"prog.plant", "127.0.0.1"}, {"stop.plant", "127.0.0.1"}, {"close.plant", "127.0.0.1"}},
                             true);
    PortHubApp().m_progServers[0].m_strAddr = "prog.plant";
    wnd->Start();
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(qvtest::WaitFor([&] { return turned && names.Waiting() == 1; }));
    EXPECT_FALSE(wnd->IsRunning());
    wnd->Start();  // a second Start meanwhile adds nothing
    names.Release();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->IsRunning(); }));
    EXPECT_TRUE(wnd->IsDynamic());
    EXPECT_EQ(wnd->DynamicPort(), server.UdpPort());
    EXPECT_EQ(hub.Count(HUB_CMD_PORT_REQUEST), 1u);
    ASSERT_TRUE(StopAndWaitForTheRelease());

    // Another server's name each time: the hub socket stays open to the server it has.
    for (const std::string name : {"stop.plant", "close.plant"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(qvtest::WaitFor([&] { return names.Waiting() == 0; }));
        names.Hold();
        PortHubApp().m_progServers[0].m_strAddr = name;
        wnd->Start();
        ASSERT_TRUE(qvtest::WaitFor([&] { return names.Waiting() == 1; }));
        if (name == "close.plant")
            wnd.reset();
        else
            wnd->Stop();
        ASSERT_TRUE(names.ReleaseAndSettle(name));
        if (wnd) {
            EXPECT_FALSE(wnd->IsRunning());
            EXPECT_EQ(wnd->opens, 1);
        }
    }
    EXPECT_EQ(hub.Count(HUB_CMD_PORT_REQUEST), 1u);
}

TEST_F(RTRunWndFrame, StartWithoutAServerAsksForOne)
{
    PortHubApp().m_progServers.clear();
    auto other = std::make_unique<CProbeRunWnd>(*module);
    other->Create();
    qvsys::CScriptedMessageBoxes boxes;
    other->Start();
    EXPECT_EQ(boxes.LastText(), "请选择一个编程服务器!");
    EXPECT_FALSE(other->IsRunning());
}

TEST(RunWndFactory, RegisteredKindsGetTheirWindowOthersAnIdleOne)
{
    CModuleMgr mgr;
    auto udp = mgr.Create(kModuleUdp);
    auto can = mgr.Create(kModuleCan);
    int made = 0;
    RegisterChannelKindUi(kModuleUdp, {[&](CModule& m, QWidget*) -> std::unique_ptr<IChannelRunWnd> {
                                           ++made;
                                           auto w = std::make_unique<CProbeRunWnd>(m);
                                           w->Create();
                                           return w;
                                       },
                                       {}});
    EXPECT_NE(dynamic_cast<CProbeRunWnd*>(MakeRunWnd(*udp, nullptr).get()), nullptr);
    EXPECT_EQ(made, 1);
    auto idle = MakeRunWnd(*can, nullptr);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(dynamic_cast<CProbeRunWnd*>(idle.get()), nullptr);
    idle->StopMapping();
    RegisterChannelKindUi(kModuleUdp, {});
    EXPECT_EQ(FindChannelKindUi(kModuleUdp), nullptr);
}

} // namespace
