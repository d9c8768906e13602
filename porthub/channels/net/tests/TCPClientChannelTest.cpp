// The TCP channel end to end: nc as the local program, the fake programming server as the
// gateway's side, the fake platform for the port-state reports.
#include "porthub/channels/net/TCPClientRunWnd.h"
#include "porthub/channels/net/TCPClientSetDlg.h"
#include "porthub/channels/net/VLSocketListen.h"
#include "porthub/channels/net/tests/ChannelFixture.h"

#include "common/sys/FakeClock.h"
#include "common/sys/ServiceManager.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/model/ModuleTCPClient.h"
#include "porthub/core/shell/ModalRunner.h"

#include <QLineEdit>

#include <algorithm>

namespace qvchantest {
namespace {

// Fixes the kind to the TCP channel, so a test chooses only between the fixed port (false) and a
// port asked of the hub (true). The server, hub and state the tests use come from ChannelTest.
class TCPClientChannel : public ChannelTest {
protected:
    CTCPClientRunWnd& MakeWnd(bool dynamic)
    {
        return MakeTcpChannel<CModuleTCPClient, CTCPClientRunWnd>(kModuleTcpClient, dynamic);
    }
};

TEST_F(TCPClientChannel, FixedModeCarriesALocalClientsBytesBothWays)
{
    CTCPClientRunWnd& wnd = MakeWnd(false);
    const auto& m = static_cast<const CModuleTCPClient&>(wnd.Module());
    wnd.Click(IDC_START);
    ASSERT_TRUE(wnd.IsRunning());
    ASSERT_TRUE(WaitFor([&] { return !Reports().empty(); }));
    // Read by index because later reports are added behind it; the stop at the end of the test is
    // looked for at the back instead.
    const StateReport open = Reports()[0];
    EXPECT_EQ(open.state, PORT_STATE_OPEN);
    EXPECT_EQ(open.addr, kGatewayAddr);
    EXPECT_EQ(open.port, server.TcpPort());

    // Link up: exactly one open 11 with conflict, timeout, 0 and both addresses.
    ASSERT_TRUE(WaitFor([&] { return wnd.LinkState() == 1 && ServerOps(11).size() == 1; }));
    // A copy, not a reference: the archive below is handed a raw pointer into its values, which
    // must stay alive while the fields are read.
    const auto op11 = ServerOps(11)[0];
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, op11.values.data(), static_cast<int>(op11.values.size()));
    // Each number starts at a value other than the one expected (zero at -1 for 0, timeout at 0
    // for 300), so a read that leaves its variable untouched fails the compare. The reads must
    // keep the order in which the fields were written.
    std::int32_t conflict = -1, timeout = 0, zero = -1, tarPort = 0, bindPort = -1;
    std::string tar, bind;
    ar.ReadInt32(conflict);
    ar.ReadInt32(timeout);
    ar.ReadInt32(zero);
    ar.ReadStdString(tar);
    ar.ReadInt32(tarPort);
    ar.ReadStdString(bind);
    ar.ReadInt32(bindPort);
    // These two checks together fix the body's length: a shorter body fails a read, a longer one
    // leaves bytes over.
    EXPECT_FALSE(ar.HasReadFailure());
    EXPECT_EQ(ar.Remaining(), 0);
    EXPECT_EQ(conflict, CTCPClientRunWnd::TCP_CONFLICT_CLIENT_PRESENT);
    EXPECT_EQ(timeout, 300);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(tar, "192.168.1.10");
    EXPECT_EQ(tarPort, 102);
    EXPECT_EQ(bind, "0.0.0.0");
    EXPECT_EQ(bindPort, 0);

    NetCat nc({"127.0.0.1", QString::number(m.m_nListenPort)});
    ASSERT_TRUE(nc.Started());
    ASSERT_TRUE(WaitFor([&] { return ServerOps(10).size() == 1; }));
    const auto op10 = ServerOps(10)[0];
    ASSERT_GE(op10.values.size(), 4u);
    // Only the flag's own bit is compared, in the first byte of the body, so other bits of that
    // byte may be set without failing the test.
    EXPECT_EQ(op10.values[0] & CTCPClientRunWnd::TCP_CONFLICT_CLIENT_PRESENT, CTCPClientRunWnd::TCP_CONFLICT_CLIENT_PRESENT);
    EXPECT_EQ(wnd.ControlText(CTCPClientRunWnd::IDC_ACTIVE_CLIENTS), "1");

    nc.Write("hello");
    ASSERT_TRUE(WaitFor([&] { return ServerOps(13).size() == 1; }));
    // Three four-byte numbers, low byte first (0, 5 and 5), come before the five bytes of "hello",
    // which travel unpacked.
    const std::vector<std::uint8_t> body = {0, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(ServerOps(13)[0].values, body);
    ASSERT_TRUE(WaitFor([&] { return nc.Out() == "hello"; }));
    // The counters take the program's bytes alone: 5, not the 17 of the body with its 12 bytes in
    // front.
    EXPECT_EQ(m.m_nTxBytes, 5u);
    EXPECT_EQ(m.m_nRxBytes, 5u);

    wnd.Click(IDC_STOP);
    EXPECT_FALSE(wnd.IsRunning());
    // The listener is gone by the time Click returns, so this needs no wait. The close request and
    // the stop report reach other peers over sockets and are polled for.
    EXPECT_EQ(wnd.Listener(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return ServerOps(12).size() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return Reports().size() >= 2 && Reports().back().state == PORT_STATE_STOP; }));
}

TEST_F(TCPClientChannel, GatewayDataReachTheClientsInTheOrderTheyCamePackedOrNot)
{
    CTCPClientRunWnd& wnd = MakeWnd(false);
    const auto& m = static_cast<const CModuleTCPClient&>(wnd.Module());
    wnd.Click(IDC_START);
    ASSERT_TRUE(WaitFor([&] { return wnd.LinkState() == 1; }));
    NetCat nc({"127.0.0.1", QString::number(m.m_nListenPort)});
    ASSERT_TRUE(nc.Started());
    ASSERT_TRUE(WaitFor([&] { return wnd.ClientCount() == 1; }));

    // Packed replies large enough to be unpacked away from the window's thread, small raw
    // ones between them, and a packed one whose stream does not check out: every good one
    // comes out in its place, the bad one is logged and skipped without holding up the rest.
    const std::string key(state.m_scrambleKey.begin(), state.m_scrambleKey.end());
    // Whole lines are added until the text reaches 20000 bytes. The number n stands in every line,
    // so two pieces that changed places would show in the compare, and the repeated wording packs
    // well.
    const auto text = [](int n) {
        std::string t;
        for (int i = 0; t.size() < 20000; ++i)
            t += "piece " + std::to_string(n) + " line " + std::to_string(i % 97) + "\n";
        return t;
    };
    // The replies carry this gateway's number and this channel's guid, under the same sub-command
    // 13 that the channel's own data goes out with.
    qvpeers::FakePortReply head;
    head.sn = kSn;
    head.guid = m.m_guid.ToBytes();
    head.subCommand = 13;
    head.text = "OK";
    // The flags after each text are packed and damaged, so text(2) is the one that must drop out.
    // What the client should end up with is text 1, "raw one", text 3, "raw two" and text 4, in
    // that order.
    const std::string want = server.SendDataReplies(head,
                                                    {{text(1), true, false},
                                                     {"raw one", false, false},
                                                     {text(2), true, true},
                                                     {text(3), true, false},
                                                     {"raw two", false, false},
                                                     {text(4), true, false}},
                                                    key);
    // Waiting for at least the wanted size lets surplus bytes end the wait too; the exact compare
    // that follows then fails on them.
    ASSERT_TRUE(WaitFor([&] { return nc.Out().size() >= want.size(); })) << nc.Out().size() << " of " << want.size();
    EXPECT_TRUE(nc.Out() == want);
    const auto lines = wnd.ListLines(IDC_LOG_LIST);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("解码错误") != std::string::npos; }));
}

TEST_F(TCPClientChannel, DynamicModeTakesTheGrantForThisChannelOnly)
{
    // A grant for another channel comes ahead of ours. Taking it would show in the port compared
    // after the start.
    hub.SetForeignGrantFirst(true);
    CRTRunWnd::SetWait({});
    CTCPClientRunWnd& wnd = MakeWnd(true);
    wnd.Click(IDC_START);
    ASSERT_TRUE(wnd.IsRunning());
    // Read straight after the click: the request and the wait for its grant run inside the start
    // itself.
    EXPECT_EQ(wnd.DynamicPort(), server.UdpPort());
    const auto sent = hub.Received();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].command, HUB_CMD_PORT_REQUEST);
    ASSERT_TRUE(WaitFor([&] { return !Reports().empty(); }));
    EXPECT_EQ(Reports()[0].state, PORT_STATE_OPEN_DYNAMIC);
    EXPECT_EQ(Reports()[0].port, server.UdpPort());
}

TEST_F(TCPClientChannel, NoGrantStopsAfterSixtyOneReads)
{
    hub.SetAnswerRequests(false);
    int reads = 0;
    // The hook stands in for the pause between two reads of the hub's answer, so the test counts
    // the tries.
    CRTRunWnd::SetWait([&](int, int) { ++reads; });
    CTCPClientRunWnd& wnd = MakeWnd(true);
    // Must exist before the click: it takes the message box that would otherwise wait for a user,
    // and keeps its text.
    qvsys::CScriptedMessageBoxes boxes;
    wnd.Click(IDC_START);
    EXPECT_EQ(reads, 61);
    EXPECT_EQ(boxes.LastText(), "动态端口申请失败!");
    EXPECT_FALSE(wnd.IsRunning());
    EXPECT_EQ(wnd.Listener(), nullptr);
}

TEST_F(TCPClientChannel, APortInUseIsRefused)
{
    CTCPClientRunWnd& wnd = MakeWnd(false);
    auto& m = static_cast<CModuleTCPClient&>(wnd.Module());
    // Holds the channel's own port with a listening socket, so the start fails when it creates its
    // listener.
    qvsys::CAsyncSocket taken;
    ASSERT_TRUE(taken.Create(static_cast<unsigned>(m.m_nListenPort)));
    ASSERT_TRUE(taken.Listen());
    qvsys::CScriptedMessageBoxes boxes;
    wnd.Click(IDC_START);
    EXPECT_EQ(boxes.LastText(), "Create Listen Object Failed! Port=" + std::to_string(m.m_nListenPort));
    EXPECT_FALSE(wnd.IsRunning());
    EXPECT_EQ(wnd.Listener(), nullptr);
}

// A service manager whose one service stops and starts on request.
class ScriptedServices final : public qvsys::IServiceManager {
public:
    qvsys::ServiceResult Open() override { return qvsys::ServiceResult::Ok; }
    // The answer follows the running flag, so a caller that stops the service sees it stopped at
    // its next query.
    qvsys::ServiceResult Query(const std::string&, qvsys::ServiceStatus& status) override
    {
        status.state = running ? qvsys::ServiceState::Running : qvsys::ServiceState::Stopped;
        return qvsys::ServiceResult::Ok;
    }
    qvsys::ServiceResult Start(const std::string& name) override
    {
        calls.push_back("start " + name);
        running = true;
        return qvsys::ServiceResult::Ok;
    }
    qvsys::ServiceResult Stop(const std::string& name) override
    {
        calls.push_back("stop " + name);
        running = false;
        return qvsys::ServiceResult::Ok;
    }
    bool running = true;
    // Kept in the order they came, as verb and name, so the first and last entries show what was
    // done first and what was done last.
    std::vector<std::string> calls;
};

TEST_F(TCPClientChannel, AStartThatStillCannotListenGivesTheServiceBack)
{
    auto owned = std::make_unique<ScriptedServices>();
    // Taken before ownership moves to the service manager slot; valid until the previous manager
    // is put back at the end of the test.
    ScriptedServices* services = owned.get();
    auto previous = qvsys::SetServiceManager(std::move(owned));
    CTCPClientRunWnd& wnd = MakeWnd(false);
    auto& m = static_cast<CModuleTCPClient&>(wnd.Module());
    wnd.SetControlChecked(CTCPClientRunWnd::IDC_S7_SERVICE, true);
    {
        // The port stays taken by someone other than the service.
        qvsys::CAsyncSocket taken;
        ASSERT_TRUE(taken.Create(static_cast<unsigned>(m.m_nListenPort)));
        ASSERT_TRUE(taken.Listen());
        qvsys::CScriptedMessageBoxes boxes;
        wnd.Click(IDC_START);
        EXPECT_FALSE(wnd.IsRunning());
        // The flag alone would prove little, since it was true before the click. The calls show
        // that the service was stopped first and started again last.
        EXPECT_TRUE(services->running);
        EXPECT_EQ(services->calls.front(), "stop s7oiehsx");
        EXPECT_EQ(services->calls.back(), "start s7oiehsx");
    }
    // On a free port the service is not touched.
    services->calls.clear();
    // The socket that held the port closed with the block above, so the same window can now listen
    // at the first try.
    wnd.Click(IDC_START);
    EXPECT_TRUE(wnd.IsRunning());
    EXPECT_TRUE(services->calls.empty());
    wnd.Click(IDC_STOP);
    qvsys::SetServiceManager(std::move(previous));
}

TEST_F(TCPClientChannel, AnOpenReplyWithCodeOneDropsTheLocalClients)
{
    CTCPClientRunWnd& wnd = MakeWnd(false);
    auto& m = static_cast<CModuleTCPClient&>(wnd.Module());
    wnd.Click(IDC_START);
    ASSERT_TRUE(WaitFor([&] { return wnd.LinkState() == 1; }));
    NetCat a({"127.0.0.1", QString::number(m.m_nListenPort)});
    ASSERT_TRUE(a.Started());
    ASSERT_TRUE(WaitFor([&] { return wnd.ClientCount() == 1; }));
    // Replies are passed straight to the window's handler. Code 0 comes first as the
    // counter-check: the same sub-command 10 leaves the client alone, so it is the code 1 that
    // drops it.
    wnd.OnPortReply(0, kSn, m.m_guid, 10, 0, "OK", 0, nullptr);
    EXPECT_EQ(wnd.ClientCount(), 1);
    wnd.OnPortReply(0, kSn, m.m_guid, 10, 1, "gone", 0, nullptr);
    EXPECT_EQ(wnd.ClientCount(), 0);
    // Only the clients go; the listener itself stays and can still be asked for its count.
    EXPECT_EQ(wnd.Listener()->ClientCount(), 0u);
    // Time, sub-command with code, and text of each reply without data.
    const auto lines = wnd.ListLines(IDC_LIST_2);
    // The last reply's three lines are read from the end, because earlier replies have put their
    // own lines in the same list.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3].rfind("设备响应:", 0), 0u);
    EXPECT_EQ(lines[lines.size() - 2], "报文标识:10; 错误码=1 \r\n");
    EXPECT_EQ(lines.back(), "响应结果:gone \r\n");
}

TEST_F(TCPClientChannel, AClientThatComesBeforeTheLinkStaysAndIsServedOnceTheLinkIsUp)
{
    // No server yet: the client's open request cannot go. It is lost as a request, but the
    // client has lost nothing: it stays, counted, its bytes waiting in its own socket. The
    // clock stands still until the server is back, so no failed redial in between closes the
    // waiting client (that is the link's rule for a server that stays away).
    qvsys::CFakeClock& clock = testClock.Fake();
    server.Stop();
    CTCPClientRunWnd& wnd = MakeWnd(false);
    auto& m = static_cast<CModuleTCPClient&>(wnd.Module());
    wnd.Click(IDC_START);
    ASSERT_TRUE(wnd.IsRunning());
    // The first attempt is refused before the client comes.
    ASSERT_TRUE(WaitFor([&] { return AnyLineHas(wnd.ListLines(IDC_LOG_LIST), "网络连接断开!"); }));
    NetCat nc({"127.0.0.1", QString::number(m.m_nListenPort)});
    ASSERT_TRUE(nc.Started());
    ASSERT_TRUE(WaitFor([&] { return AnyLineHas(wnd.ListLines(IDC_LOG_LIST), "客户端访问记录:接入!"); }));
    EXPECT_EQ(wnd.ClientCount(), 1);
    EXPECT_EQ(wnd.Listener()->ClientCount(), 1u);
    nc.Write("early");

    // The server has to be back before the clock moves, or the redial that falls due would be
    // refused like the first.
    ASSERT_TRUE(server.Start());
    clock.Advance(1100);  // the next redial is due
    ASSERT_TRUE(WaitFor([&] { return wnd.LinkState() == 1 && ServerOps(11).size() == 1; }));
    // The bytes written before the link existed arrive in one data request, in the same layout as
    // those sent over a live link.
    ASSERT_TRUE(WaitFor([&] { return ServerOps(13).size() == 1; }));
    const std::vector<std::uint8_t> body = {0, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0, 'e', 'a', 'r', 'l', 'y'};
    EXPECT_EQ(ServerOps(13)[0].values, body);
    ASSERT_TRUE(WaitFor([&] { return nc.Out() == "early"; }));
    EXPECT_EQ(wnd.ClientCount(), 1);
}

TEST_F(TCPClientChannel, SettingsWhileStoppedShowTheStoredValues)
{
    CTCPClientRunWnd& wnd = MakeWnd(false);
    auto& m = static_cast<CModuleTCPClient&>(wnd.Module());
    // Runs in place of the dialog's modal loop, so it must be in scope before the click that opens
    // the settings.
    CScopedModalRunner runner([](QDialog& dialog) {
        auto& dlg = dynamic_cast<CTCPClientSetDlg&>(dialog);
        dlg.SetText(IDC_TCP_TIMEOUT, "77x");
        dlg.SetChecked(IDC_TCP_CLOSE_SAME, true);
        dlg.SetText(IDC_TCP_LISTEN_PORT, "abc");
        dlg.accept();
        return dialog.result();
    });
    wnd.Click(IDC_SETTINGS);
    // Numbers are read from their leading digits: "77x" gives 77, and "abc", which has none, gives
    // 0.
    EXPECT_EQ(m.m_nTimeout, 77);
    EXPECT_EQ(m.m_nListenPort, 0);
    // The box for closing on the same address sets the lowest bit; the mask leaves the other
    // conflict bits out of the check.
    EXPECT_EQ(m.m_nConflict & 1, 1);
    // The run window's own controls must follow the stored values once the dialog is accepted,
    // without a start.
    EXPECT_EQ(wnd.ControlText(IDC_TIMEOUT), "77");
    EXPECT_TRUE(wnd.IsControlChecked(CTCPClientRunWnd::IDC_CLOSE_SAME));
    EXPECT_TRUE(state.m_pModuleMgr->IsDirty());
}

TEST_F(TCPClientChannel, SettingsRefuseAnEmptyGateway)
{
    CModuleTCPClient& m = AddChannel<CModuleTCPClient>(kModuleTcpClient);
    m.m_nTimeout = 300;
    CTCPClientSetDlg dlg(0, m);
    // Two blanks count as no gateway chosen.
    dlg.SetText(CChannelSetDlg::IDC_SN, "  ");
    // Changed along with the gateway so that a partial save would show: the refusal must leave 300
    // in the module, not 5.
    dlg.SetText(IDC_TCP_TIMEOUT, "5");
    qvsys::CScriptedMessageBoxes boxes;
    dlg.accept();
    EXPECT_EQ(boxes.LastText(), "请选择设备!");
    EXPECT_EQ(m.m_nTimeout, 300);
    EXPECT_EQ(m.m_strBoxSn, kSn);
}

} // namespace
} // namespace qvchantest
