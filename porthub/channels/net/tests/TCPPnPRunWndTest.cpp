// The TCP channel through the platform (kind 6) with nc as the local programs, against the
// fake platform and the hub peer over loopback.
#include "porthub/channels/frame/tests/PnPChannelFixture.h"

#include "common/sys/ServiceManager.h"
#include "common/wire/BinArchive.h"
#include "porthub/channels/net/TCPPnPRunWnd.h"
#include "porthub/channels/net/TCPPnPSetDlg.h"
#include "porthub/channels/net/VLSocketListen.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/model/ModuleTCPClient.h"
#include "porthub/core/shell/ServiceHelpers.h"
#include "common/text/qt/QtText.h"
#include "testpeers/FakePortOps.h"
#include "testpeers/LocalStream.h"
#include "tests/support/HeldNames.h"
#include "tests/support/TestTime.h"
#include "tests/support/FreePort.h"

#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace qvporthub {
namespace {

// The parts of a hub data body that the tests compare. Which fields get filled depends on
// subCommand: a 63 sets data and leaves conflict and timeout at -1, while another sub-command sets
// those two and leaves data empty.
struct THubOpen {
    std::int32_t subCommand = -1;
    std::int32_t conflict = -1;
    std::int32_t timeout = -1;
    std::string data;  // 63: the port data
};

THubOpen ReadHubBody(const std::vector<std::uint8_t>& payload)
{
    THubOpen out;
    // The archive is read strictly in sequence, so the serial number and the 16 guid bytes have to
    // be read to reach the sub-command, although nothing is done with them here.
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, payload.data(), static_cast<int>(payload.size()));
    std::string sn;
    std::uint8_t guid[16];
    ar.ReadStdString(sn);
    ar.ReadRaw(guid, 16);
    ar.ReadInt32(out.subCommand);
    // In a 63 the stored port data follows the sub-command directly. Reading the two integers
    // first would eat the start of that data.
    if (out.subCommand == 63) {
        std::int32_t packed = 0;
        out.data = ReadStoredPortData(ar, packed);
        return out;
    }
    ar.ReadInt32(out.conflict);
    ar.ReadInt32(out.timeout);
    return out;
}

// Takes the port on all local addresses, so a listener that wants it on one of them fails as well.
// Returns a descriptor the caller has to close, or -1 when bind or listen fails.
int ListeningSocket(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int FreePort()
{
    return qvtest::FreePort(SOCK_STREAM);
}

// A service manager with one service whose stop runs a hook.
class CScriptedS7 final : public qvsys::IServiceManager {
public:
    qvsys::ServiceResult Open() override { return qvsys::ServiceResult::Ok; }
    qvsys::ServiceResult Query(const std::string&, qvsys::ServiceStatus& status) override
    {
        // The state follows the flag at once, so a caller that asks again after Stop or Start sees
        // the change on its first query, with no pending state in between.
        status.state = running ? qvsys::ServiceState::Running : qvsys::ServiceState::Stopped;
        return qvsys::ServiceResult::Ok;
    }
    qvsys::ServiceResult Start(const std::string&) override
    {
        ++starts;
        running = true;
        return qvsys::ServiceResult::Ok;
    }
    qvsys::ServiceResult Stop(const std::string&) override
    {
        ++stops;
        // The flag drops before the hook runs, and the hook runs inside Stop. Whatever the hook
        // frees is therefore already free when the caller gets its result.
        running = false;
        // The hook is optional, and calling an empty std::function throws.
        if (onStop)
            onStop();
        return qvsys::ServiceResult::Ok;
    }
    bool running = true;
    int starts = 0;
    int stops = 0;
    std::function<void()> onStop;
};

class TCPPnPRunWndTest : public PnPChannelFixture {
protected:
    // Builds a stopped channel that is ready for Start. The base fixture goes first, and the
    // module comes before the window, because the window is constructed on it.
    void SetUp() override
    {
        PnPChannelFixture::SetUp();
        std::unique_ptr<CModule> made = PortHubApp().m_pModuleMgr->Create(kModuleTcpPnP);
        // Ownership moves from the base pointer to the derived one. The cast is not checked: it
        // relies on the manager making a CModuleTCPPnP for kModuleTcpPnP.
        module.reset(static_cast<CModuleTCPPnP*>(made.release()));
        module->m_strBoxSn = "QV10010001";
        module->SetGuid(qvsys::TGuid::New());
        module->m_nListenPort = FreePort();
        module->m_params.m_strTcpTarAddr = "192.168.1.10";
        module->m_params.m_nTcpTarPort = 502;
        wnd = std::make_unique<CTCPPnPRunWnd>(*module);
        wnd->Create();
        // Waits around service control return at once in these tests. The former function is kept,
        // since the setting outlives this fixture and TearDown has to put it back.
        previousSleep = SetServiceSleep([](std::uint32_t) {});
    }
    void TearDown() override
    {
        // The comma makes both calls the loop body: each nc is killed and then waited for, so no
        // process is still running when its QProcess is destroyed.
        for (auto& nc : clients)
            nc->kill(), nc->waitForFinished(qvtest::PatientMs(5000));
        clients.clear();
        // The window goes while the module it was built on and the base fixture are still there.
        wnd.reset();
        SetServiceSleep(previousSleep);
        PnPChannelFixture::TearDown();
    }
    // Returns once the nc process runs, which may be before the channel has accepted its
    // connection, so tests wait for a 60 or for ClientCount before relying on it. The reference
    // stays good when more programs are added, because the vector moves only the pointers.
    QProcess& Connect()
    {
        auto nc = std::make_unique<QProcess>();
        nc->start("nc", {"127.0.0.1", QString::number(module->m_nListenPort)});
        EXPECT_TRUE(nc->waitForStarted(qvtest::PatientMs(5000)));
        clients.push_back(std::move(nc));
        return *clients.back();
    }
    // Parses the hub's whole list of data packets again on every call and keeps those with the
    // given sub-command, in order of arrival. Counts and indexes therefore run from the start of
    // the test: [2] is the third such body, not the third since the last check.
    std::vector<THubOpen> HubBodies(std::int32_t subCommand) const
    {
        std::vector<THubOpen> out;
        for (const auto& r : HubGot(HUB_CMD_PNP_DATA))
            if (THubOpen body = ReadHubBody(r.payload); body.subCommand == subCommand)
                out.push_back(body);
        return out;
    }
    bool WaitHubBodies(std::int32_t subCommand, std::size_t count)
    {
        // Waits for at least count bodies, so a surplus passes here. Where the exact number
        // matters, the test compares the size itself.
        return qvtest::WaitFor([&] { return HubBodies(subCommand).size() >= count; });
    }

    // Members are destroyed in reverse order, so the window, declared after the module, also goes
    // before it without TearDown's help.
    std::unique_ptr<CModuleTCPPnP> module;
    std::unique_ptr<CTCPPnPRunWnd> wnd;
    std::vector<std::unique_ptr<QProcess>> clients;
    ServiceSleepFn previousSleep;
};

// Follows the 60s and 63s of two programs on one channel. Each connection sends a 60 with the
// client bit set, each write a 63, and a reply goes to both programs. Only the last program to
// leave sends another 60, this time with the bit clear, which makes three in all.
TEST_F(TCPPnPRunWndTest, TwoLocalProgramsShareTheChannelThroughTheHub)
{
    wnd->Click(IDC_START);
    ASSERT_TRUE(module->m_bRunning);
    ASSERT_TRUE(WaitHub(HUB_CMD_PNP_ANNOUNCE));
    ASSERT_TRUE(WaitPortOp(PORTOP_PNP_LINK));
    ASSERT_TRUE(WaitPortOp(61));
    const auto open = PortOps(61)[0];
    EXPECT_EQ(Ints(open.values, 3), (std::vector<std::int32_t>{0, 300, 0}));  // conflict bit 1 clear

    QProcess& first = Connect();
    ASSERT_TRUE(WaitHubBodies(60, 1));
    EXPECT_EQ(HubBodies(60)[0].conflict & CTCPPnPRunWnd::kClientPresent, CTCPPnPRunWnd::kClientPresent);
    QProcess& second = Connect();
    ASSERT_TRUE(WaitHubBodies(60, 2));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ControlText(CTCPPnPRunWnd::IDC_CLIENTS) == "2"; }));

    first.write("one\n");
    // The first write has to reach the hub before the second is made. The two programs are
    // separate processes, so without this wait the order of the 63s would be open.
    ASSERT_TRUE(WaitHubBodies(63, 1));
    second.write("two\n");
    ASSERT_TRUE(WaitHubBodies(63, 2));
    const auto data = HubBodies(63);
    EXPECT_EQ(data[0].data, "one\n");
    EXPECT_EQ(data[1].data, "two\n");
    const auto packets = HubGot(HUB_CMD_PNP_DATA);
    EXPECT_EQ(packets.back().words[1], 1u);  // the second data packet
    // The counters follow within a tenth of a second.
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ControlText(IDC_TX_PACKETS) == "2"; }));

    const std::string reply = "from the gateway";
    // Handed straight to the window instead of coming through the hub. The call names no local
    // program, so both have to receive the bytes.
    wnd->OnPortReply(1, module->m_strBoxSn, module->m_guid, 63, 0, {}, static_cast<std::int32_t>(reply.size()),
                     reinterpret_cast<const std::uint8_t*>(reply.data()));
    QByteArray gotFirst, gotSecond;
    ASSERT_TRUE(qvtest::WaitFor([&] {
        // Each read empties the pipe, so the pieces are added up over the polls. The 16 below is
        // the length of the reply.
        gotFirst += first.readAllStandardOutput();
        gotSecond += second.readAllStandardOutput();
        return gotFirst.size() >= 16 && gotSecond.size() >= 16;
    }));
    EXPECT_EQ(gotFirst.toStdString(), reply);
    EXPECT_EQ(gotSecond.toStdString(), reply);

    first.kill();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ClientCount() == 1; }));
    EXPECT_EQ(HubBodies(60).size(), 2u);  // not the last one: no open
    second.kill();
    ASSERT_TRUE(WaitHubBodies(60, 3));
    EXPECT_EQ(HubBodies(60)[2].conflict & CTCPPnPRunWnd::kClientPresent, 0);
    EXPECT_EQ(wnd->ControlText(CTCPPnPRunWnd::IDC_CLIENTS), "0");

    wnd->Click(IDC_TEST);  // nobody connected: nothing
    wnd->Click(IDC_STOP);
    EXPECT_FALSE(module->m_bRunning);
    ASSERT_TRUE(WaitPortOp(62));
    // The 60s counted above were all read from hub packets. The port operations hold the 61 and
    // the 62 of this run but no 60.
    EXPECT_TRUE(PortOps(60).empty());
}

// A local program that writes faster than the channel reads: its bytes reach the hub in
// chunks no larger than the receive size, whole and in order.
TEST_F(TCPPnPRunWndTest, ALocalStreamGoesInChunksOfTheReceiveSize)
{
    wnd->Click(IDC_START);
    ASSERT_TRUE(module->m_bRunning);
    QProcess& program = Connect();
    ASSERT_TRUE(WaitHubBodies(60, 1));
    // 131072 bytes, four times the 32768 expected below. Random content makes a lost, repeated or
    // swapped chunk show in the comparison.
    const std::string sent = qvpeers::RandomBytes(128u << 10);
    program.write(sent.data(), static_cast<qint64>(sent.size()));
    const CPortHubState& app = PortHubApp();
    const std::string key(app.m_scrambleKey.begin(), app.m_scrambleKey.end());
    std::string got;
    std::size_t largest = 0;
    ASSERT_TRUE(qvtest::WaitFor([&] {
        // Each poll walks the full packet list from the beginning, so both results start over.
        // Otherwise the same chunks would be added again on every poll.
        got.clear();
        largest = 0;
        for (const auto& r : HubGot(HUB_CMD_PNP_DATA)) {
            qvpeers::FakePortOp op;
            // The same hub command also carries the 60 of the connection, which must not be mixed
            // into the stream.
            if (!qvpeers::ReadFakePortOp(r.payload, key, op) || op.subCommand != 63)
                continue;
            EXPECT_TRUE(op.dataOk);
            got.append(op.data.begin(), op.data.end());
            largest = std::max(largest, op.data.size());
        }
        return got.size() >= sent.size();
    })) << got.size();
    EXPECT_TRUE(got == sent);
    // An exact match, not just an upper bound: at least one read has to fill the receive size
    // completely.
    EXPECT_EQ(largest, 32768u);
}

TEST_F(TCPPnPRunWndTest, AnOpenReplyWithCodeOneDropsTheLocalPrograms)
{
    wnd->Click(IDC_START);
    Connect();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ClientCount() == 1; }));
    // Code 0 leaves the program connected and code 1 drops it. Both counts are checked without
    // waiting, so the clean-up has to be finished when OnPortReply returns.
    wnd->OnPortReply(0, module->m_strBoxSn, module->m_guid, 60, 0, "ok", 0, nullptr);
    EXPECT_EQ(wnd->ClientCount(), 1);
    wnd->OnPortReply(0, module->m_strBoxSn, module->m_guid, 60, 1, "gone", 0, nullptr);
    EXPECT_EQ(wnd->ClientCount(), 0);
    // Only the connections go; the listener itself stays.
    ASSERT_NE(wnd->Listener(), nullptr);
    EXPECT_EQ(wnd->Listener()->ClientCount(), 0u);
    bool logged = false;
    for (const std::string& line : wnd->ListLines(IDC_LOG_LIST))
        logged |= line.find("客户端访问记录:网络异常,清理访问客户端!") != std::string::npos;
    EXPECT_TRUE(logged);
    wnd->Click(IDC_STOP);
}

// Start runs twice against an occupied port: first without the Step7 option, where it fails with a
// message, then with the option set, where stopping the service releases the port in time for the
// listener.
TEST_F(TCPPnPRunWndTest, ATakenPortFailsUnlessTheStep7ServiceFreesIt)
{
    int blocker = ListeningSocket(module->m_nListenPort);
    ASSERT_GE(blocker, 0);
    wnd->Click(IDC_START);
    EXPECT_FALSE(module->m_bRunning);
    EXPECT_EQ(boxes.LastText(), "Create Listen Object Failed! Port=" + std::to_string(module->m_nListenPort));
    EXPECT_EQ(boxes.Asked().back().caption, "错误");
    EXPECT_EQ(wnd->Listener(), nullptr);

    auto scripted = std::make_unique<CScriptedS7>();
    // The manager is about to be handed over, so a plain pointer is kept for reading the counters.
    // It must not be used after the previous manager is put back.
    CScriptedS7* s7 = scripted.get();
    s7->onStop = [&] {
        if (blocker >= 0)
            ::close(blocker);
        // The hook runs again when the mapping stops. Without the -1 it would close the same
        // number a second time, and by then that number may belong to another socket.
        blocker = -1;
    };
    auto previous = qvsys::SetServiceManager(std::move(scripted));
    wnd->SetControlChecked(CTCPPnPRunWnd::IDC_STEP7, true);
    wnd->Click(IDC_START);
    EXPECT_TRUE(module->m_bRunning);
    EXPECT_EQ(s7->stops, 1);
    EXPECT_EQ(s7->starts, 1);  // running again once the listener holds the port
    wnd->Click(IDC_STOP);
    // Stopping the mapping takes the service through a further stop and start, so both counters go
    // from 1 to 2.
    EXPECT_EQ(s7->stops, 2);
    EXPECT_EQ(s7->starts, 2);
    // The hook refers to locals of this test, so the scripted manager must not stay installed
    // after it.
    qvsys::SetServiceManager(std::move(previous));
}

// A bind address given by name: the Start waits for its lookup off the window's thread, a
// Stop meanwhile drops it, the listener is bound to the address found, and a name that is not
// found fails as a bind to it does.
TEST_F(TCPPnPRunWndTest, ABindAddressGivenByNameIsLookedUpWithoutHoldingTheWindow)
{
    qvtest::CHeldNames names({{"bind.plant", "127.0.0.1"}}, true);
    // The blanks are dropped before the lookup: the name is held and released as "bind.plant".
    module->m_strBindAddr = " bind.plant ";
    wnd->Click(IDC_START);
    bool turned = false;
    // A zero timer fires only when the event loop gets its turn. Seeing it fire while one lookup
    // is waiting shows that Click did not block the thread.
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(qvtest::WaitFor([&] { return turned && names.Waiting() == 1; }));
    EXPECT_FALSE(module->m_bRunning);
    // The stop comes while the lookup is still open. The answer released afterwards must not start
    // the mapping.
    wnd->StopMapping();
    ASSERT_TRUE(names.ReleaseAndSettle("bind.plant"));
    EXPECT_FALSE(module->m_bRunning);
    EXPECT_EQ(wnd->Listener(), nullptr);

    wnd->Click(IDC_START);
    ASSERT_TRUE(qvtest::WaitFor([&] { return module->m_bRunning; })) << boxes.LastText();
    std::string address;
    unsigned port = 0;
    ASSERT_TRUE(wnd->Listener()->GetSockName(address, port));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, static_cast<unsigned>(module->m_nListenPort));
    wnd->Click(IDC_STOP);
    EXPECT_FALSE(module->m_bRunning);

    module->m_strBindAddr = "none.plant";
    wnd->Click(IDC_START);
    const std::string failed = "Create Listen Object Failed! Port=" + std::to_string(module->m_nListenPort);
    // The failure arrives after Click has returned, so the message is waited for. Its text is the
    // same as for an occupied port.
    ASSERT_TRUE(qvtest::WaitFor([&] { return boxes.LastText() == failed; }));
    EXPECT_FALSE(module->m_bRunning);
    EXPECT_EQ(wnd->Listener(), nullptr);
}

TEST_F(TCPPnPRunWndTest, TheSettingsDialogStoresEveryFieldAndNeedsAGateway)
{
    CTCPPnPSetDlg dlg(1, module.get());
    EXPECT_EQ(qvtext::QStringToGbk(dlg.windowTitle()), "TCP映射参数");
    EXPECT_TRUE(dlg.Control(CTCPPnPSetDlg::kIdListenPort)->isEnabled());  // no read-only mode
    auto edit = [&](int id) { return static_cast<QLineEdit*>(dlg.Control(id)); };
    EXPECT_EQ(edit(CTCPPnPSetDlg::kIdTarAddr)->text().toStdString(), "192.168.1.10");
    // A serial number of blanks alone counts as none: accept shows the message, and the same
    // dialog is then filled in and accepted again.
    edit(CTCPPnPSetDlg::kIdSn)->setText("  ");
    dlg.accept();
    EXPECT_EQ(boxes.LastText(), "请选择设备!");
    edit(CTCPPnPSetDlg::kIdSn)->setText("QV2");
    edit(CTCPPnPSetDlg::kIdListenPort)->setText("7001");
    edit(CTCPPnPSetDlg::kIdBindAddr)->setText(" 127.0.0.1 ");
    // Text that is no number is not refused; the port is stored as 0.
    edit(CTCPPnPSetDlg::kIdTarPort)->setText("abc");
    edit(CTCPPnPSetDlg::kIdTimeout)->setText("20");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(module->m_strBoxSn, "QV2");
    EXPECT_EQ(module->m_nListenPort, 7001);
    EXPECT_EQ(module->m_strBindAddr, "127.0.0.1");
    EXPECT_EQ(module->m_params.m_nTcpTarPort, 0);
    EXPECT_EQ(module->m_nTimeout, 20);
}

} // namespace
} // namespace qvporthub
