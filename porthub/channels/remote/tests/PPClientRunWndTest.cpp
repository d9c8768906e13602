// The remote-programming channel end to end over loopback: the platform session against the
// fake platform (gateway cards), the RT link against the fake programming server, the
// stand-in launcher started from the program folder, and local clients on the relay.
#include "common/sys/FakeClock.h"
#include "common/text/Gbk.h"
#include "common/sys/Process.h"
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/sys/ServiceManager.h"
#include "common/sys/TcpKernelQueue.h"
#include "common/wire/BinArchive.h"
#include "porthub/channels/frame/tests/LinkSeconds.h"
#include "porthub/channels/remote/PPClientRunWnd.h"
#include "porthub/channels/remote/PPClientThreadPing.h"
#include "porthub/channels/remote/PPRelayPath.h"
#include "porthub/channels/remote/PPVSocketListen.h"
#include "porthub/core/links/PortOpData.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/links/RTClientSocket.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/model/DaemonQuitLink.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/ModulePPClient.h"
#include "porthub/core/shell/ServiceHelpers.h"
#include "testpeers/FakeHubPeer.h"
#include "testpeers/LoopbackServer.h"
#include "testpeers/LoopbackTcp.h"
#include "testpeers/FakePlatform.h"
#include "testpeers/FakePortOps.h"
#include "testpeers/FakeProgServer.h"
#include "testpeers/LocalStream.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/HeldNames.h"
#include "tests/support/TestClock.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <QTimer>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <stop_token>
#include <thread>

namespace qvporthub {
namespace {

const char* kCardsJson =
    R"({"osknd":1,"ptype":2,"sver":"3.1","netcards":[{"name":"eth0","addr":"0.0.0.0","mask":"x"},)"
    R"({"name":"br-lan","addr":"192.168.1.1","mask":"255.255.255.0","gateway":"","mac":"aa"}]})";

// Services that run and stop as asked; every stop is recorded in order.
struct TServices : qvsys::IServiceManager {
    qvsys::ServiceResult Open() override { return qvsys::ServiceResult::Ok; }
    qvsys::ServiceResult Query(const std::string& name, qvsys::ServiceStatus& s) override
    {
        std::lock_guard guard(lock);
        s.state = std::find(stops.begin(), stops.end(), name) == stops.end() ? qvsys::ServiceState::Running
                                                                             : qvsys::ServiceState::Stopped;
        return qvsys::ServiceResult::Ok;
    }
    qvsys::ServiceResult Start(const std::string&) override { return qvsys::ServiceResult::Ok; }
    qvsys::ServiceResult Stop(const std::string& name) override
    {
        std::lock_guard guard(lock);
        stops.push_back(name);
        return qvsys::ServiceResult::Ok;
    }
    std::mutex lock;
    std::vector<std::string> stops;
};

struct TOpen {
    std::int32_t sub = -1;
    std::uint32_t flags = 0, timeout = 0, zero = 1, port = 0, bindPort = 9;
    std::string target, bind, text;
    std::string data;
};

TOpen ReadPortOp(const std::vector<std::uint8_t>& body)
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, body.data(), static_cast<int>(body.size()));
    std::string sn;
    std::uint8_t guid[16];
    TOpen op;
    ar.ReadString(sn);
    ar.ReadRaw(guid, 16);
    ar.ReadInt32(op.sub);
    if (op.sub == 13) {
        std::uint32_t packed = 0, rawLength = 0, stored = 0;
        ar.ReadUInt32(packed);
        ar.ReadUInt32(rawLength);
        ar.ReadUInt32(stored);
        op.data.resize(stored);
        ar.ReadRaw(op.data.data(), static_cast<int>(stored));
        if (packed != 0) {
            // As the gateway reads it: the key off the stream's head, then inflated.
            const auto& key = PortHubApp().m_scrambleKey;
            PortDataBody::Unscramble(reinterpret_cast<std::uint8_t*>(op.data.data()), op.data.size(),
                                     std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
            std::string raw;
            if (PortDataBody::Inflate(op.data.data(), op.data.size(), rawLength, raw) != Z_OK)
                raw = "<inflate failed>";
            op.data = std::move(raw);
        }
        return op;
    }
    ar.ReadUInt32(op.flags);
    ar.ReadUInt32(op.timeout);
    ar.ReadUInt32(op.zero);
    ar.ReadString(op.target);
    ar.ReadUInt32(op.port);
    ar.ReadString(op.bind);
    ar.ReadUInt32(op.bindPort);
    ar.ReadString(op.text);
    return op;
}

int FreePort()
{
    return qvtest::FreePort(SOCK_STREAM);
}

// The gateway's answer to local data (13): the same bytes back as 73.
qvpeers::FakePortReply EchoOf(const qvpeers::FakePortOp& op)
{
    qvpeers::FakePortReply echo;
    echo.sn = op.sn;
    echo.guid = op.guid;
    echo.subCommand = 73;
    echo.data = op.data;
    return echo;
}

int NoAnswer(const std::string&, std::string& text, std::stop_token)
{
    text = "Err: Timeout";
    return -5;
}

class PPClientChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        CPortHubState& app = PortHubApp();
        app.SetExeDir(dir.path());
        std::filesystem::create_directories(dir.path() / "orvane");
        std::filesystem::copy_file(QV_STARTORVANE, dir.path() / "orvane" / "startorvane");
        relayPort = FreePort();
        ::setenv("QVPORTHUB_RELAY_PORT", std::to_string(relayPort).c_str(), 1);
        ::setenv("QV_STARTORVANE_NOTE", (dir.path() / "launch.txt").c_str(), 1);

        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(hub.Start());
        TProgServer s;
        s.m_strName = "PS1";
        s.m_strAddr = "127.0.0.1";
        s.m_nPort = server.TcpPort();
        s.m_nHubPort = hub.Port();
        app.m_progServers = {s};

        ASSERT_TRUE(platform.Start());
        app.m_platformServer = TServerAddr{"127.0.0.1", platform.Port()};
        platform.SetPortScrambleKey(std::string(app.m_scrambleKey.begin(), app.m_scrambleKey.end()));
        platform.SetPortScript([](qvpeers::ConnId, const qvpeers::FakePortOp& op)
                                   -> std::optional<std::vector<qvpeers::FakePortReply>> {
            if (op.subCommand != 101 || op.values.size() < 4 || op.values[0] != 2)
                return std::nullopt;
            qvpeers::FakePortReply reply;
            reply.sn = op.sn;
            reply.guid = op.guid;
            reply.subCommand = 101;
            reply.code = 9000;
            reply.text = kCardsJson;
            return std::vector<qvpeers::FakePortReply>{reply};
        });
        session.Create();
        app.m_pRMClientWnd = &session;
        session.Logon("Root", "admin", "pw");
        ASSERT_TRUE(qvtest::WaitFor([&] { return session.m_bLoggedOn; }));

        auto services = std::make_unique<TServices>();
        scm = services.get();
        qvsys::SetServiceManager(std::move(services));
        SetServiceSleep([](std::uint32_t) {});

        auto created = app.m_pModuleMgr->Create(kModulePPClient);
        created->m_strBoxSn = "GW-7";
        created->SetGuid(qvsys::TGuid::New());
        module = static_cast<CModulePPClient*>(app.m_pModuleMgr->Add(std::move(created)));
        MakeWindow();
        previousWait = CRTRunWnd::SetWait([](int, int) {});
    }
    // The channel's window (again), as the start-up makes it.
    void MakeWindow()
    {
        module->DestroyRunWnd();
        auto window = std::make_unique<CPPClientRunWnd>(*module);
        wnd = window.get();
        wnd->Create();
        module->AttachRunWnd(std::move(window));
        wnd->PingThread().SetPingFunction(&NoAnswer);
    }
    void TearDown() override
    {
        CPortHubState& app = PortHubApp();
        if (module) {
            module->DestroyRunWnd();
            app.m_pModuleMgr->Remove(module);
        }
        CRTRunWnd::SetWait(previousWait);
        if (app.m_pAutoRun)
            app.m_pAutoRun->m_nPlatVer = 0;
        app.m_pRMClientWnd = nullptr;
        session.Shutdown();
        app.m_progServers.clear();
        qvsys::SetServiceManager(nullptr);
        SetServiceSleep({});
        StopLauncher();
        for (int fd : fds)
            ::close(fd);
        ::unsetenv("QVPORTHUB_RELAY_PORT");
        ::unsetenv("QV_STARTORVANE_NOTE");
    }
    // The stand-in launcher connects to the relay as the adapter's tunnel would, trying
    // again about twice a second while the gate is shut: its connection may come after a
    // test's own client and replace it. A test with a client of its own stops it first.
    bool StopLauncher()
    {
        return qvsys::TerminateProgram(dir.path() / "orvane" / "startorvane", std::chrono::milliseconds(500));
    }
    std::vector<TOpen> PortOps()
    {
        std::vector<TOpen> out;
        for (const auto& f : server.Frames())
            if (f.header.command == 102)
                out.push_back(ReadPortOp(f.body));
        return out;
    }
    std::string Launches()
    {
        std::ifstream in(dir.path() / "launch.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void GetCards()
    {
        wnd->Click(CPPClientRunWnd::IDC_REFRESH);
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ControlText(CPPClientRunWnd::IDC_GATEWAY_ADDR) == "192.168.1.1"; }));
    }
    // Started in fixed mode with the gateway's cards.
    void ClickStartFixed()
    {
        qvsys::CScriptedMessageBoxes boxes;
        GetCards();
        wnd->SetControlText(CPPClientRunWnd::IDC_ADAPTER_ADDR, "10.1.1.10");
        wnd->SetControlChecked(IDC_DYNLINK, false);
        wnd->Click(IDC_START);
        ASSERT_TRUE(wnd->IsRunning()) << boxes.LastText();
    }
    // The same, and the RT link up.
    void StreamReachesTheGatewayWholeAndInOrder(const std::string& stream);
    void StartFixed()
    {
        ASSERT_NO_FATAL_FAILURE(ClickStartFixed());
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->LinkState() == 1; }, std::chrono::seconds(15)));
    }
    // Started on the tunnel (the dynamic port from the hub), and the RT link up.
    void StartDynamic()
    {
        qvsys::CScriptedMessageBoxes boxes;
        GetCards();
        wnd->SetControlText(CPPClientRunWnd::IDC_ADAPTER_ADDR, "10.1.1.10");
        wnd->SetControlChecked(IDC_DYNLINK, true);
        wnd->Click(IDC_START);
        ASSERT_TRUE(wnd->IsRunning()) << boxes.LastText();
        ASSERT_TRUE(wnd->IsDynamic());
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->LinkState() == 1; }, std::chrono::seconds(20)));
    }
    // Dynamic, on the tunnel, with the grant really waited for: the link is up when it returns.
    void StartDynamicOnTheTunnel()
    {
        server.SetAnswerPort(true);
        hub.SetGrantPort(static_cast<std::uint32_t>(server.UdpPort()));
        CRTRunWnd::SetWait({});
        ASSERT_NO_FATAL_FAILURE(StartDynamic());
        ASSERT_TRUE(StopLauncher());
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->RTClient()->IsTransportUp(); }));
    }
    // With the link down: a client is closed at once (end of stream or reset, not left
    // waiting), and what it sent is neither counted nor sent.
    void ExpectAClientNowIsClosedUnread()
    {
        // The window shuts the door when it hears of the loss, a posted notice after the
        // link's own state; this thread blocks in recv below and would not hear it then.
        ASSERT_TRUE(qvtest::WaitFor([&] { return !wnd->Listener()->IsGateOpen(); }));
        const std::uint32_t txBefore = module->m_nTxBytes;
        const std::size_t sentBefore = LocalDataSent().size();
        const int early = qvpeers::ConnectLoopback(relayPort);
        fds.push_back(early);
        const timeval patience = qvtest::PatientTimeval(5000);
        ::setsockopt(early, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ::send(early, "lost?", 5, MSG_NOSIGNAL);
        char byte = 0;
        const ssize_t got = ::recv(early, &byte, 1, 0);
        EXPECT_TRUE(got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) << got << " " << errno;
        EXPECT_EQ(wnd->ClientCount(), 0);
        EXPECT_EQ(module->m_nTxBytes, txBefore);
        EXPECT_EQ(LocalDataSent().size(), sentBefore);
    }
    // With the link back: a new client's 1 MiB reaches the server whole and in order.
    void ExpectANewClientsStreamArrivesWhole()
    {
        // The window opens the door when it hears the link is back, a posted notice after the
        // link's own state: a client that came before would be turned away.
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->Listener()->IsGateOpen(); }));
        const std::size_t before = LocalDataSent().size();
        const int fd = qvpeers::ConnectLoopback(relayPort);
        fds.push_back(fd);
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ClientCount() == 1; }, std::chrono::seconds(15)));
        const std::string stream = qvpeers::RandomBytes(1u << 20, 3);
        std::thread writer([&] { qvpeers::SendAll(fd, stream); });
        const bool whole = qvtest::WaitFor([&] { return LocalDataSent().size() >= before + stream.size(); },
                                           std::chrono::seconds(30));
        if (!whole)
            ::shutdown(fd, SHUT_RDWR);
        writer.join();
        ASSERT_TRUE(whole) << LocalDataSent().size() - before;
        EXPECT_TRUE(LocalDataSent().substr(before) == stream);
    }
    // The local data that reached the server (sub-command 13), joined.
    std::string LocalDataSent()
    {
        std::string all;
        for (const TOpen& op : PortOps())
            if (op.sub == 13)
                all += op.data;
        return all;
    }

    // First: the relay's and the tunnel's threads read it until TearDown has ended them.
    qvtest::TestClock testClock;
    qvtest::TempDir dir;
    int relayPort = 0;
    qvpeers::CFakeProgServer server;
    qvpeers::CFakeHubPeer hub;
    qvpeers::CFakePlatform platform;
    CRMClientWnd session;
    TServices* scm = nullptr;
    CModulePPClient* module = nullptr;
    CPPClientRunWnd* wnd = nullptr;
    CRTRunWnd::WaitFn previousWait;
    std::vector<int> fds;
};

TEST_F(PPClientChannel, StartWaitsForGatewayInformationThenCardsFillTheAddresses)
{
    qvsys::CScriptedMessageBoxes boxes;
    wnd->Click(IDC_START);
    EXPECT_EQ(boxes.LastText(), "等待获取网关设备信息.Q1...");
    EXPECT_FALSE(wnd->IsRunning());
    GetCards();
    EXPECT_EQ(wnd->ControlText(CPPClientRunWnd::IDC_ADAPTER_MASK), "255.255.255.0");
    EXPECT_EQ(wnd->GatewayInfo().m_strSver, "3.1");
    const auto lines = wnd->ListLines(IDC_LIST_2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Net:br-lan IP:192.168.1.1 Mask:255.255.255.0");
    // Text that is not JSON keeps the old cards; the addresses are refilled from them.
    wnd->SetControlText(CPPClientRunWnd::IDC_GATEWAY_ADDR, "");
    wnd->OnGatewayText(9000, "{not json");
    EXPECT_EQ(wnd->ControlText(CPPClientRunWnd::IDC_GATEWAY_ADDR), "192.168.1.1");
    EXPECT_EQ(wnd->GatewayInfo().m_cards.size(), 2u);
    // An adapter address that is no dotted IPv4 address never reaches the launcher.
    wnd->SetControlText(CPPClientRunWnd::IDC_ADAPTER_ADDR, "10.1.1.10; rm -rf /");
    wnd->Click(IDC_START);
    EXPECT_FALSE(wnd->IsRunning());
    EXPECT_EQ(Launches(), "");
}

TEST_F(PPClientChannel, AnAddressThatIsNotDottedIsRefusedWithItsReasonInTheLog)
{
    qvsys::CScriptedMessageBoxes boxes;
    GetCards();
    wnd->SetControlChecked(IDC_DYNLINK, false);
    const auto logged = [&](const std::string& text) {
        for (const std::string& line : wnd->ListLines(IDC_LOG_LIST))
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    };
    struct Case {
        int id;
        const char* value;
        const char* line;
    } cases[] = {
        {CPPClientRunWnd::IDC_ADAPTER_ADDR, "10.1.1.10; rm -rf /", "虚拟网卡地址不是有效的IPv4地址: 10.1.1.10; rm -rf /"},
        {CPPClientRunWnd::IDC_ADAPTER_MASK, "255.255.0", "虚拟网卡子网掩码不是有效的IPv4地址: 255.255.0"},
        {CPPClientRunWnd::IDC_GATEWAY_ADDR, "gw.local", "网关网口IP地址不是有效的IPv4地址: gw.local"},
    };
    for (const Case& c : cases) {
        wnd->SetControlText(CPPClientRunWnd::IDC_ADAPTER_ADDR, "10.1.1.10");
        wnd->SetControlText(CPPClientRunWnd::IDC_ADAPTER_MASK, "255.255.255.0");
        wnd->SetControlText(CPPClientRunWnd::IDC_GATEWAY_ADDR, "192.168.1.1");
        wnd->SetControlText(c.id, c.value);
        wnd->Click(IDC_START);
        EXPECT_FALSE(wnd->IsRunning()) << c.value;
        EXPECT_TRUE(qvtest::WaitFor([&] { return logged(c.line); })) << c.value;
        EXPECT_TRUE(logged("本地服务-> ")) << c.value;
    }
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(Launches(), "");
    {
        std::lock_guard guard(scm->lock);
        EXPECT_TRUE(scm->stops.empty());
    }

    // An empty field stays refused without a word.
    wnd->SetControlText(CPPClientRunWnd::IDC_GATEWAY_ADDR, "192.168.1.1");
    wnd->SetControlText(CPPClientRunWnd::IDC_ADAPTER_ADDR, " ");
    const std::size_t before = wnd->ListLines(IDC_LOG_LIST).size();
    wnd->Click(IDC_START);
    EXPECT_FALSE(wnd->IsRunning());
    EXPECT_FALSE(qvtest::WaitFor([&] { return wnd->ListLines(IDC_LOG_LIST).size() != before; },
                                 std::chrono::milliseconds(200)));
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(PPClientChannel, PingReportShowsEachLineOfItsText)
{
    wnd->QueuePingResult(0, std::string("Err: -1\r\n") + CPPClientThreadPing::kIcmpNotAvailable);
    ASSERT_TRUE(qvtest::WaitFor([&] { return !wnd->ControlText(CPPClientRunWnd::IDC_PING).empty(); }));
    EXPECT_EQ(wnd->ControlText(CPPClientRunWnd::IDC_PING),
              std::string("网络建立中,请稍后... CT:1\nErr: -1\n") + CPPClientThreadPing::kIcmpNotAvailable);
}

TEST_F(PPClientChannel, StartLaunchesRelaysAndStops)
{
    qvsys::CScriptedMessageBoxes boxes;
    ASSERT_NO_FATAL_FAILURE(ClickStartFixed());
    {
        std::lock_guard guard(scm->lock);
        EXPECT_EQ(scm->stops, (std::vector<std::string>{"tinc.toorvbridge", "tinc.toorvrouter"}));
    }
    ASSERT_TRUE(qvtest::WaitFor([&] { return !Launches().empty(); }));
    EXPECT_EQ(Launches(), "bridge 10.1.1.10 255.255.255.0 192.168.1.1\n");

    // Link up: the gate opens and 71 goes out with the adapter flag.
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->LinkState() == 1; }));
    ASSERT_TRUE(qvtest::WaitFor([&] { return !PortOps().empty(); }));
    const TOpen first = PortOps()[0];
    EXPECT_EQ(first.sub, 71);
    EXPECT_EQ(first.flags, 4u);
    EXPECT_GE(first.timeout, 180u);
    EXPECT_EQ(first.zero, 0u);
    EXPECT_EQ(first.target, "127.0.0.1");
    EXPECT_EQ(first.port, 665u);
    EXPECT_EQ(first.bind, "");
    EXPECT_EQ(first.bindPort, 0u);
    EXPECT_EQ(first.text, "");

    // The launcher's connection: 70 with the client flag.
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ClientCount() == 1; }));
    ASSERT_TRUE(qvtest::WaitFor([&] { return PortOps().size() >= 2; }));
    EXPECT_EQ(PortOps()[1].sub, 70);
    EXPECT_EQ(PortOps()[1].flags, 6u);

    // A second connection replaces the first; its bytes go out as 13. The launcher takes its
    // connection closed within its first moments for a shut gate and comes back, replacing the
    // test's in turn (on a slow machine before the bytes are read): it goes first, and two
    // clients of the test's own play the first and the second.
    ASSERT_TRUE(StopLauncher());
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ClientCount() == 0; }));
    const int replaced = qvpeers::ConnectLoopback(relayPort);
    fds.push_back(replaced);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ClientCount() == 1 && PortOps().back().sub == 70; }));
    const std::size_t opsBefore = PortOps().size();
    const int fd = qvpeers::ConnectLoopback(relayPort);
    fds.push_back(fd);
    ASSERT_TRUE(qvtest::WaitFor([&] { return PortOps().size() >= opsBefore + 2; }));
    EXPECT_EQ(wnd->ClientCount(), 1);
    const timeval patience = qvtest::PatientTimeval(5000);
    ::setsockopt(replaced, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    char byte = 0;
    const ssize_t got = ::recv(replaced, &byte, 1, 0);
    EXPECT_TRUE(got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) << got << " " << errno;
    ASSERT_EQ(::send(fd, "hello", 5, 0), 5);
    ASSERT_TRUE(qvtest::WaitFor([&] {
        for (const auto& op : PortOps())
            if (op.sub == 13 && op.data == "hello")
                return true;
        return false;
    }));
    // Gateway bytes reach the client.
    const std::uint8_t reply[] = {'o', 'k'};
    wnd->OnPortReply(0, module->m_strBoxSn, module->m_guid, 73, 0, "", 2, reply);
    char buf[8] = {};
    ASSERT_EQ(::recv(fd, buf, sizeof buf, 0), 2);
    EXPECT_EQ(std::string(buf, 2), "ok");
    // The gateway's drop order empties the count.
    wnd->OnPortReply(0, module->m_strBoxSn, module->m_guid, 70, 1, "", 0, nullptr);
    EXPECT_EQ(wnd->ClientCount(), 0);

    wnd->Click(IDC_STOP);
    EXPECT_FALSE(wnd->IsRunning());
    EXPECT_EQ(wnd->Listener(), nullptr);
    // The close request left before the link went down.
    EXPECT_TRUE(qvtest::WaitFor([&] { return PortOps().back().sub == 72; }));
}

// Short reads go straight to the link while it is idle, the rest through the window, which
// joins them; when the server stops reading the link backs up. Every byte still arrives
// once, in order, and is counted.
// The client's stream against a server that stops reading: held, then whole and in order,
// in chunks of the receive size at most. Text piles up while the link is held and is
// packed on the packer's threads, several reads a job; noise goes raw from the window.
void PPClientChannel::StreamReachesTheGatewayWholeAndInOrder(const std::string& stream)
{
    server.SetTcpReceiveBuffer(65536);
    ASSERT_NO_FATAL_FAILURE(StartFixed());
    ASSERT_TRUE(StopLauncher());
    const int fd = qvpeers::ConnectLoopback(relayPort);
    fds.push_back(fd);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ClientCount() == 1; }, std::chrono::seconds(15)));
    // Small pieces first (one read each while the link is idle), then the rest at once
    // against a server that does not read.
    std::thread writer([&] {
        std::size_t at = 0;
        for (int i = 0; i < 200; ++i, at += 100) {
            ASSERT_TRUE(qvpeers::SendAll(fd, stream.substr(at, 100)));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        server.PauseTcpReading(-1);
        ASSERT_TRUE(qvpeers::SendAll(fd, stream.substr(at)));
    });
    // A failed wait below must end the writer before the test returns: the server reads
    // again and the client socket is shut, so its send ends.
    struct WriterEnd {
        std::function<void()> end;
        ~WriterEnd() { end(); }
    } writerEnd{[&] {
        if (!writer.joinable())
            return;
        server.PauseTcpReading(0);
        ::shutdown(fd, SHUT_RDWR);
        writer.join();
    }};
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->Relay().IsLinkHeld(); }, std::chrono::seconds(20)))
        << LocalDataSent().size() << " bytes reached the server, " << wnd->RTClient()->PortSender().PendingBytes()
        << " wait on the link, " << wnd->RTClient()->PortSender().Direct().FramesSent() << " frames went straight; log: "
        << ::testing::PrintToString(wnd->ListLines(IDC_LOG_LIST)) << ::testing::PrintToString(wnd->ListLines(IDC_LIST_2));
    server.PauseTcpReading(0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return LocalDataSent().size() >= stream.size(); }, std::chrono::seconds(30)))
        << LocalDataSent().size() << " of " << stream.size() << " bytes reached the server; link held "
        << wnd->Relay().IsLinkHeld() << ", " << wnd->RTClient()->PortSender().PendingBytes() << " bytes waiting on the link";
    writer.join();
    EXPECT_TRUE(LocalDataSent() == stream);
    // Joined only up to the relay's receive size: no chunk larger than a gateway expects.
    std::size_t largest = 0;
    for (const TOpen& op : PortOps())
        if (op.sub == 13)
            largest = std::max(largest, op.data.size());
    EXPECT_EQ(largest, static_cast<std::size_t>(CPPVSocketListen::kReceiveFixed));
    wnd->Click(IDC_STOP);
    EXPECT_EQ(module->m_nTxBytes, stream.size());
}

TEST_F(PPClientChannel, LocalStreamReachesTheGatewayWholeAndInOrder)
{
    std::mt19937 rng(11);
    std::string noise(8u << 20, '\0');
    for (char& c : noise)
        c = static_cast<char>(rng());
    StreamReachesTheGatewayWholeAndInOrder(noise);
}

TEST_F(PPClientChannel, LocalTextReachesTheGatewayWholeAndInOrder)
{
    std::mt19937 rng(12);
    const char* words[] = {"DB1.DBW", "12", "write", "ok", "station 3", "\r\n", "=", "0x3F"};
    std::string text;
    while (text.size() < (24u << 20))
        text += words[rng() % std::size(words)];
    StreamReachesTheGatewayWholeAndInOrder(text);
}

// A chunk handed to the window while the link was busy is not overtaken by the next one
// once the link is idle again before the window has sent the first.
TEST_F(PPClientChannel, ChunksWaitingForTheWindowAreNotOvertaken)
{
    ASSERT_NO_FATAL_FAILURE(StartFixed());
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->RTClient()->PortSender().Direct().IsOpen(); }));
    auto chunk = [](const char* text) {
        auto c = std::make_unique<TPPChunk>();
        c->m_bytes.assign(text, text + std::strlen(text));
        return c;
    };
    // The listener's thread, played here: the first goes to the window while the link is
    // busy; the link is idle again before the window has run.
    wnd->RTClient()->PortSender().Direct().Shut();
    wnd->Relay().QueueLocalChunk(chunk("first"));
    wnd->RTClient()->OnTransportProgress();
    ASSERT_TRUE(wnd->RTClient()->PortSender().Direct().IsOpen());
    wnd->Relay().QueueLocalChunk(chunk("second"));
    ASSERT_TRUE(qvtest::WaitFor([&] { return LocalDataSent().size() >= 11; }));
    EXPECT_EQ(LocalDataSent(), "firstsecond");
    // Nothing waits now: the next goes straight to the link, once the peer has acknowledged
    // what went (the direct way never writes behind bytes in flight).
    const int linkFd = wnd->RTClient()->Socket()->Handle();
    ASSERT_TRUE(qvtest::WaitFor([&] {
        std::size_t inFlight = 0;
        return wnd->RTClient()->PortSender().Direct().IsOpen() && qvsys::ReadTcpUnacked(linkFd, inFlight) &&
               inFlight == 0;
    }));
    const std::uint32_t framesBefore = wnd->RTClient()->PortSender().Direct().FramesSent();
    wnd->Relay().QueueLocalChunk(chunk("third"));
    EXPECT_EQ(wnd->RTClient()->PortSender().Direct().FramesSent(), framesBefore + 1);
}

// Packed replies are unpacked off the thread that read them, in their place among the rest; one
// whose stream does not unpack is dropped alone, with the link's decoding error.
TEST_F(PPClientChannel, APackedReplyThatDoesNotUnpackIsDroppedAloneAndSaidSo)
{
    const CPortHubState& app = PortHubApp();
    const std::string key(app.m_scrambleKey.begin(), app.m_scrambleKey.end());
    ASSERT_NO_FATAL_FAILURE(StartFixed());
    ASSERT_TRUE(StopLauncher());
    const int fd = qvpeers::ConnectLoopback(relayPort);
    fds.push_back(fd);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ClientCount() == 1; }, std::chrono::seconds(15)));
    const auto text = [](int n) {
        std::string t;
        for (int i = 0; t.size() < 3000; ++i)
            t += "block " + std::to_string(n) + " word " + std::to_string(i % 31) + "\n";
        return t;
    };
    qvpeers::FakePortReply head;
    head.sn = module->m_strBoxSn;
    head.guid = module->m_guid.ToBytes();
    head.subCommand = 73;
    const std::string want = server.SendDataReplies(
        head, {{text(1), true, false}, {"raw one", false, false}, {text(2), true, true}, {text(3), true, false},
               {text(4), true, false}},
        key);
    // Read on a thread of its own: the window's loop runs meanwhile.
    std::string got;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (got.size() < want.size()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, qvtest::PatientMs(10000)) <= 0)
                break;
            char buf[8192];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        done = true;
    });
    const bool finished = qvtest::WaitFor([&] { return done.load(); }, std::chrono::seconds(30));
    if (!finished)
        ::shutdown(fd, SHUT_RDWR);
    reader.join();
    EXPECT_TRUE(got == want) << got.size() << " of " << want.size() << " bytes";
    EXPECT_TRUE(qvtest::WaitFor([&] {
        for (const std::string& line : wnd->ListLines(IDC_LOG_LIST))
            if (line.find("解码错误") != std::string::npos)
                return true;
        return false;
    })) << ::testing::PrintToString(wnd->ListLines(IDC_LOG_LIST));
}

// The gateway's replies reach the client whole and in order, read off the link by the relay's
// own thread while nothing else comes; a reply without data between them goes through the
// window and keeps its place. When the server closes the link the client sees the end.
TEST_F(PPClientChannel, GatewayRepliesReachTheClientInOrderAndTheLinksEndClosesIt)
{
    const CPortHubState& app = PortHubApp();
    server.SetPortScrambleKey(std::string(app.m_scrambleKey.begin(), app.m_scrambleKey.end()));
    server.SetAnswerPort(true);
    server.SetPortScript([](const qvpeers::FakePortOp& op) -> std::optional<std::vector<qvpeers::FakePortReply>> {
        if (op.subCommand != 13)
            return std::vector<qvpeers::FakePortReply>{};
        const qvpeers::FakePortReply echo = EchoOf(op);
        std::vector<qvpeers::FakePortReply> replies;
        if (!op.data.empty() && op.data[0] == '!') {
            qvpeers::FakePortReply note = echo;
            note.subCommand = 70;
            note.data.clear();
            note.text = "note";
            replies.push_back(note);
        }
        replies.push_back(echo);
        return replies;
    });
    ASSERT_NO_FATAL_FAILURE(StartFixed());
    ASSERT_TRUE(StopLauncher());
    const int fd = qvpeers::ConnectLoopback(relayPort);
    fds.push_back(fd);
    const timeval patience = qvtest::PatientTimeval(20000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ClientCount() == 1; }, std::chrono::seconds(15)));

    // The client on a thread of its own: the window's loop runs meanwhile.
    std::size_t total = 0;
    std::string failure;
    std::atomic<bool> done{false};
    std::thread client([&] {
        std::mt19937 rng(5);
        for (int i = 0; i < 300 && failure.empty(); ++i) {
            // Mostly short exchanges; every 25th a large one the window unpacks, every 30th
            // with a note in front of its echo.
            std::string msg((i % 25 == 24) ? 40000 : 1 + rng() % 1500, '\0');
            for (char& c : msg)
                c = static_cast<char>('a' + rng() % 26);
            if (i % 30 == 5)
                msg[0] = '!';
            std::string back(msg.size(), '\0');
            std::size_t at = 0;
            ssize_t n = qvpeers::SendAll(fd, msg) ? 1 : -1;
            while (n > 0 && at < back.size()) {
                n = ::recv(fd, back.data() + at, back.size() - at, 0);
                at += n > 0 ? static_cast<std::size_t>(n) : 0;
            }
            if (back != msg)
                failure = "exchange " + std::to_string(i) + ": " + std::to_string(at) + " of " +
                          std::to_string(msg.size()) + " bytes came back" + (n > 0 ? ", different" : "");
            total += msg.size();
        }
        done = true;
    });
    const bool finished = qvtest::WaitFor([&] { return done.load(); }, std::chrono::seconds(60));
    if (!finished)
        ::shutdown(fd, SHUT_RDWR);
    client.join();
    ASSERT_TRUE(finished);
    ASSERT_EQ(failure, "");
    EXPECT_GT(wnd->RTClient()->PortReceiver().DirectReceive().FramesTaken(), 100u);
    ASSERT_TRUE(qvtest::WaitFor([&] {
        std::size_t notes = 0;
        for (const std::string& line : wnd->ListLines(IDC_LIST_2))
            notes += line.find("note") != std::string::npos;
        return notes == 10;
    }));

    server.CloseTcpClients();
    ASSERT_TRUE(qvtest::WaitFor([&] {
        for (const std::string& line : wnd->ListLines(IDC_LOG_LIST))
            if (line.find("链路中断") != std::string::npos)
                return true;
        return false;
    }));
    char byte = 0;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    wnd->Click(IDC_STOP);
    EXPECT_EQ(module->m_nRxBytes, total);
}

// While the link is down the relay takes nobody: a client is closed at once and what it
// sends is never read; once the server is back a new client's stream reaches it whole.
TEST_F(PPClientChannel, AClientWhileTheLinkIsDownIsClosedAndNothingIsLost)
{
    server.SetAnswerPort(true);
    ASSERT_NO_FATAL_FAILURE(StartFixed());
    ASSERT_TRUE(StopLauncher());
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->RTClient()->IsTransportUp(); }));

    server.Stop();
    ASSERT_TRUE(qvtest::WaitFor([&] { return !wnd->RTClient()->IsTransportUp() && wnd->Relay().IsLinkHeld(); }));
    ASSERT_NO_FATAL_FAILURE(ExpectAClientNowIsClosedUnread());

    ASSERT_TRUE(server.Start());
    wnd->RTClient()->Socket()->SetLastAttempt(0);  // the next tick redials
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->RTClient()->IsTransportUp() && wnd->LinkState() == 1; },
                                std::chrono::seconds(15)));
    ExpectANewClientsStreamArrivesWhole();
}

// The same on the tunnel, whose link goes down after 31 s without a word from the server:
// that time passes on the channel's clock while the server is gone.
TEST_F(PPClientChannel, OnTheTunnelAClientWhileTheLinkIsDownIsClosedAndNothingIsLost)
{
    ASSERT_NO_FATAL_FAILURE(StartDynamicOnTheTunnel());

    qvsys::CFakeClock& clock = testClock.Fake();
    // Seconds on the channel's clock, the link seeing each.
    const auto until = [&](const std::function<bool()>& done, int seconds) {
        return LinkSecondsUntil(clock, *wnd->RTClient(), done, seconds);
    };

    server.Stop();
    const auto stopped = clock.TickMs();
    ASSERT_TRUE(until([&] { return !wnd->RTClient()->IsTransportUp() && wnd->Relay().IsLinkHeld(); }, 40));
    // The stopped server's port refuses the tunnel's next datagram (a keep-alive at most 11 s
    // away, nothing else being sent) and the link is down 3 s later: before the silence check,
    // which waits 31 s from the last answer, would have said so.
    EXPECT_LE(clock.TickMs() - stopped, 15000u);
    ASSERT_NO_FATAL_FAILURE(ExpectAClientNowIsClosedUnread());

    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(until([&] { return wnd->RTClient()->IsTransportUp() && wnd->LinkState() == 1; }, 90));
    ExpectANewClientsStreamArrivesWhole();
    EXPECT_EQ(server.TcpConnections(), 0u) << "not on the tunnel";
}

// Kind 7 follows a server that moved as every kind does: after the loss a grant of the port
// the link dials changes nothing and the request goes on; a grant of the new port takes the
// link there at once, and a new client's stream arrives whole. Nothing is released before Stop.
TEST_F(PPClientChannel, OnTheTunnelAGrantOfTheOldPortThenOfTheNewMovesTheLinkAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartDynamicOnTheTunnel());
    qvsys::CFakeClock& clock = testClock.Fake();
    const int oldPort = server.UdpPort();
    const auto bytes = module->m_guid.ToBytes();
    const std::vector<std::uint8_t> guid(bytes.begin(), bytes.end());
    const auto grant = [&](int port) {
        hub.Send(qvpeers::CFakeHubPeer::Grant(module->m_strBoxSn, guid, static_cast<std::uint32_t>(port)));
    };

    hub.SetAnswerRequests(false);
    server.Stop();
    ASSERT_TRUE(server.Start(true));
    const int newPort = server.UdpPort();
    ASSERT_NE(newPort, oldPort);
    ASSERT_TRUE(LinkSecondsUntil(clock, *wnd->RTClient(), [&] { return wnd->Comeback().IsPortWanted(); }, 40));
    grant(oldPort);
    // A link-state notice behind the grant: once its line shows, the grant has been read.
    hub.Send(qvpeers::CFakeHubPeer::LinkState(module->m_strBoxSn, guid, 0, "old-port-granted"));
    ASSERT_TRUE(qvtest::WaitFor([&] {
        for (const std::string& line : wnd->ListLines(IDC_LOG_LIST))
            if (line.find("信息:old-port-granted") != std::string::npos)
                return true;
        return false;
    }));
    EXPECT_EQ(wnd->RTClient()->Port(), oldPort);
    EXPECT_TRUE(wnd->Comeback().IsPortWanted()) << "a grant of the port the link dials ended the request";

    grant(newPort);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->RTClient()->Port() == newPort; }));
    EXPECT_EQ(wnd->DynamicPort(), newPort);
    ASSERT_TRUE(LinkSecondsUntil(
        clock, *wnd->RTClient(), [&] { return wnd->RTClient()->IsTransportUp() && wnd->LinkState() == 1; }, 40));
    ExpectANewClientsStreamArrivesWhole();

    wnd->Click(IDC_STOP);
    ASSERT_TRUE(qvtest::WaitFor([&] {
        const auto got = hub.Received();
        return !got.empty() && got.back().command == HUB_CMD_PORT_RELEASE &&
               qvpeers::CFakeHubPeer::PortNamed(got.back()) == static_cast<std::uint32_t>(newPort);
    }));
    EXPECT_EQ(hub.Count(HUB_CMD_PORT_RELEASE), 1u) << "a port was released while the channel ran";
}

// The link reported down and back before the server answered the port request: the request
// is over, and its grant, for another port, coming late, moves nothing. The link and its
// client stay; the port granted in vain is not given back (no port is while the channel
// runs), and Stop releases the port in use.
TEST_F(PPClientChannel, ALinkBackBeforeTheGrantKeepsItsLinkAndClient)
{
    hub.SetGrantPort(static_cast<std::uint32_t>(server.UdpPort()));
    CRTRunWnd::SetWait({});  // the dynamic port's grant is really waited for
    ASSERT_NO_FATAL_FAILURE(StartDynamic());
    ASSERT_TRUE(StopLauncher());
    const int fd = qvpeers::ConnectLoopback(relayPort);
    fds.push_back(fd);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ClientCount() == 1; }, std::chrono::seconds(15)));
    const int port = wnd->RTClient()->Port();
    const auto received = [&](std::uint16_t command) {
        const auto got = hub.Received();
        return std::count_if(got.begin(), got.end(), [&](const qvpeers::THubRecord& r) { return r.command == command; });
    };

    hub.SetAnswerRequests(false);
    const auto requests = received(0);
    wnd->OnMessage(WM_CHANNEL_NOTIFY, CHANNEL_NOTIFY_LINK, 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return received(0) > requests; })) << "the port was not asked for";
    ASSERT_TRUE(wnd->Comeback().IsPortWanted());
    wnd->OnMessage(WM_CHANNEL_NOTIFY, CHANNEL_NOTIFY_LINK, 1);
    EXPECT_FALSE(wnd->Comeback().IsPortWanted());

    const auto bytes = module->m_guid.ToBytes();
    const std::vector<std::uint8_t> guid(bytes.begin(), bytes.end());
    const int other = port == 4243 ? 4244 : 4243;
    hub.Send(qvpeers::CFakeHubPeer::Grant(module->m_strBoxSn, guid, static_cast<std::uint32_t>(other)));
    hub.Send(qvpeers::CFakeHubPeer::LinkState(module->m_strBoxSn, guid, 0, "after-the-grant"));
    ASSERT_TRUE(qvtest::WaitFor([&] {
        for (const std::string& line : wnd->ListLines(IDC_LOG_LIST))
            if (line.find("信息:after-the-grant") != std::string::npos)
                return true;
        return false;
    }));
    EXPECT_EQ(wnd->RTClient()->Port(), port);
    EXPECT_EQ(wnd->DynamicPort(), port);
    EXPECT_TRUE(wnd->RTClient()->IsTransportUp());
    EXPECT_EQ(wnd->LinkState(), 1);
    EXPECT_EQ(wnd->ClientCount(), 1);

    // The client is still served.
    ASSERT_TRUE(qvpeers::SendAll(fd, "still here"));
    EXPECT_TRUE(qvtest::WaitFor([&] { return LocalDataSent().find("still here") != std::string::npos; }));
    EXPECT_EQ(wnd->ClientCount(), 1);

    // The release of the port in use is the last datagram of the Stop: once the peer has it,
    // it has all that went before.
    wnd->Click(IDC_STOP);
    ASSERT_TRUE(qvtest::WaitFor([&] {
        const auto got = hub.Received();
        return !got.empty() && got.back().command == HUB_CMD_PORT_RELEASE &&
               qvpeers::CFakeHubPeer::PortNamed(got.back()) == static_cast<std::uint32_t>(port);
    }));
    EXPECT_EQ(hub.Count(HUB_CMD_PORT_RELEASE), 1u) << "a port was released while the channel ran";
}

// A client that stops reading holds the link back: the relay's thread gives the replies it
// cannot pass on back to the link, which stops reading the server. Nothing piles up and
// every byte arrives in order once the client reads again.
TEST_F(PPClientChannel, AClientThatDoesNotReadHoldsTheLinkBackAndLosesNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartFixed());
    ASSERT_TRUE(StopLauncher());
    // A small buffer that does not grow: the client's kernel takes little before it stalls.
    const int fd = qvpeers::ConnectLoopback(relayPort, 32768);
    fds.push_back(fd);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ClientCount() == 1; }, std::chrono::seconds(15)));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->RTClient()->PortReceiver().DirectReceive().IsLent(); }));

    const CPortHubState& app = PortHubApp();
    const std::string key(app.m_scrambleKey.begin(), app.m_scrambleKey.end());
    std::string sent;
    for (int i = 0; i < 1200; ++i) {
        qvpeers::FakePortReply r;
        r.sn = module->m_strBoxSn;
        r.guid = module->m_guid.ToBytes();
        r.subCommand = 73;
        r.data.assign(8192, static_cast<std::uint8_t>('A' + i % 26));
        r.data[0] = static_cast<std::uint8_t>(i);
        r.packLarge = false;
        sent.append(r.data.begin(), r.data.end());
        server.SendTcpFrame(102, qvpeers::FakePortReplyBody(r, key));
    }
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->RTClient()->PortReceiver().IsReceiveHeld(); }));
    EXPECT_LE(wnd->Listener()->Worker().QueuedChunks(), CPPRelayPath::kRelayHighChunks + 2);

    // Read while the window's loop runs (it lets the link go again).
    std::string got(sent.size(), '\0');
    std::size_t at = 0;
    EXPECT_TRUE(qvtest::WaitFor([&] {
        const ssize_t n = ::recv(fd, got.data() + at, got.size() - at, MSG_DONTWAIT);
        at += n > 0 ? static_cast<std::size_t>(n) : 0;
        return n == 0 || at == got.size();
    }, std::chrono::seconds(60)));
    EXPECT_TRUE(got == sent) << at << " of " << sent.size() << " bytes";
    EXPECT_GT(wnd->RTClient()->PortReceiver().DirectReceive().FramesTaken(), 0u);
}

// The link goes while the gateway's bytes wait for a client that reads none: one line says
// how many it never got (it is reset), and the received counter keeps all that came.
TEST_F(PPClientChannel, ALostLinkSaysWhatTheClientNeverGot)
{
    server.SetAnswerPort(true);
    ASSERT_NO_FATAL_FAILURE(StartFixed());
    ASSERT_TRUE(StopLauncher());
    const int fd = qvpeers::ConnectLoopback(relayPort, 32768);
    fds.push_back(fd);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ClientCount() == 1; }, std::chrono::seconds(15)));
    const CPortHubState& app = PortHubApp();
    const std::string key(app.m_scrambleKey.begin(), app.m_scrambleKey.end());
    // It has spoken: the link's loss is then the stream's.
    ASSERT_EQ(::send(fd, "?", 1, 0), 1);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.PortDataBytes() >= 1; }));
    // Fewer chunks than hold the link (a held link would not see the server go): more than
    // the client's kernel and its socket take.
    constexpr int kReplies = 48;
    for (int i = 0; i < kReplies; ++i) {
        qvpeers::FakePortReply r;
        r.sn = module->m_strBoxSn;
        r.guid = module->m_guid.ToBytes();
        r.subCommand = 73;
        r.data.assign(8192, static_cast<std::uint8_t>('A' + i % 26));
        r.packLarge = false;
        server.SendTcpFrame(102, qvpeers::FakePortReplyBody(r, key));
    }
    ASSERT_TRUE(qvtest::WaitFor([&] {
        wnd->Relay().FoldDirectCounts();
        return module->m_nRxBytes >= kReplies * 8192u;
    }));

    server.CloseTcpClients();
    std::uint64_t lost = 0;
    ASSERT_TRUE(qvtest::WaitFor([&] {
        for (const std::string& line : wnd->ListLines(IDC_LOG_LIST))
            if (const std::size_t at = line.find("未送达数据"); at != std::string::npos)
                lost = std::strtoull(line.c_str() + at + std::string("未送达数据").size(), nullptr, 10);
        return lost > 0;
    })) << [&] {
        std::string all;
        for (const std::string& line : wnd->ListLines(IDC_LOG_LIST))
            all += qvtext::GbkToUtf8Lossy(line) + "\n";
        return all;
    }();
    const auto lines = wnd->ListLines(IDC_LOG_LIST);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("链路中断,关闭本地连接") != std::string::npos; }));
    std::uint64_t got = 0;
    ssize_t n = 0;
    char buf[65536];
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        got += static_cast<std::uint64_t>(n);
    EXPECT_TRUE(n < 0 && errno == ECONNRESET);
    wnd->Click(IDC_STOP);
    const auto after = wnd->ListLines(IDC_LOG_LIST);
    const auto told = [](const std::string& line) { return line.find("客户端访问记录:未送达数据") != std::string::npos; };
    EXPECT_EQ(std::count_if(after.begin(), after.end(), told), 1);
    EXPECT_EQ(got + lost, kReplies * 8192u);
    EXPECT_EQ(module->m_nRxBytes, kReplies * 8192u);
}

// A client that replaces another starts clean: of the replies that had come for the old
// client when the new one was accepted it gets none; its own stream comes back whole.
TEST_F(PPClientChannel, ANewClientGetsNothingThatCameForTheOneBefore)
{
    const CPortHubState& app = PortHubApp();
    const std::string key(app.m_scrambleKey.begin(), app.m_scrambleKey.end());
    server.SetPortScrambleKey(key);
    server.SetAnswerPort(true);
    server.SetPortScript([](const qvpeers::FakePortOp& op) -> std::optional<std::vector<qvpeers::FakePortReply>> {
        if (op.subCommand != 13)
            return std::vector<qvpeers::FakePortReply>{};
        const qvpeers::FakePortReply echo = EchoOf(op);
        return std::vector<qvpeers::FakePortReply>{echo};
    });
    ASSERT_NO_FATAL_FAILURE(StartFixed());
    ASSERT_TRUE(StopLauncher());
    const int a = qvpeers::ConnectLoopback(relayPort, 32768);
    fds.push_back(a);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ClientCount() == 1; }, std::chrono::seconds(15)));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->Listener()->Worker().HasSocket(); }));

    // Numbered replies for A, which reads none: the link's reading is soon held.
    constexpr int kReplies = 600;
    constexpr std::size_t kSize = 8192;
    const std::uint32_t before = wnd->RTClient()->Counters().bytesReceived;
    std::size_t frameSize = 0;
    for (int i = 0; i < kReplies; ++i) {
        qvpeers::FakePortReply r;
        r.sn = module->m_strBoxSn;
        r.guid = module->m_guid.ToBytes();
        r.subCommand = 73;
        r.data.assign(kSize, 'A');
        std::memcpy(r.data.data(), &i, sizeof i);
        r.packLarge = false;
        const std::vector<std::uint8_t> body = qvpeers::FakePortReplyBody(r, key);
        frameSize = body.size() + 28;
        server.SendTcpFrame(102, body);
    }
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->RTClient()->PortReceiver().IsReceiveHeld(); }));
    qvtest::WaitFor([] { return false; }, std::chrono::milliseconds(300));
    // Whole replies received by now (a heartbeat's few bytes may count one more).
    const int received = static_cast<int>((wnd->RTClient()->Counters().bytesReceived - before) / frameSize);
    ASSERT_GT(received, 0);

    const std::uint32_t clientA = wnd->Listener()->Worker().Client();
    const int b = qvpeers::ConnectLoopback(relayPort);
    fds.push_back(b);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->Listener()->Worker().Client() != clientA; }));
    // B takes what comes until nothing has come for a second.
    std::string got;
    auto lastData = std::chrono::steady_clock::now();
    ASSERT_TRUE(qvtest::WaitFor([&] {
        char buf[65536];
        const ssize_t n = ::recv(b, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            got.append(buf, static_cast<std::size_t>(n));
            lastData = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - lastData > std::chrono::seconds(1);
    }, std::chrono::seconds(60)));
    ASSERT_EQ(got.size() % kSize, 0u);
    for (std::size_t at = 0; at < got.size(); at += kSize) {
        int index = -1;
        std::memcpy(&index, got.data() + at, sizeof index);
        // None of what had come for A, the rest in order.
        ASSERT_GE(index, received - 1) << "reply " << index << " had come for A; " << received << " had";
        ASSERT_EQ(index, static_cast<int>(kReplies - (got.size() - at) / kSize)) << at;
    }

    const std::string own = qvpeers::RandomBytes(256u << 10, 9);
    ASSERT_TRUE(qvpeers::SendAll(b, own));
    std::string back;
    ASSERT_TRUE(qvtest::WaitFor([&] {
        char buf[65536];
        const ssize_t n = ::recv(b, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            back.append(buf, static_cast<std::size_t>(n));
        return back.size() >= own.size() || n == 0;
    }, std::chrono::seconds(30)));
    EXPECT_TRUE(back == own) << back.size();
}

// Connects count times to the port and at once ends each connection as `resets` says in turn
// (true: reset, false: a plain close).
void ConnectAndLeave(int port, int count, const std::vector<bool>& resets)
{
    for (int i = 0; i < count; ++i) {
        const int fd = qvpeers::ConnectLoopback(port);
        if (fd < 0)
            continue;
        if (resets[static_cast<std::size_t>(i) % resets.size()]) {
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::close(fd);
    }
}

// A burst of connections whose clients are gone by the time the relay takes them (a confused
// tool, or worse) replaces nobody and asks the gateway for nothing; the client that connects
// after the burst is served whole and stays.
TEST_F(PPClientChannel, ABurstOfConnectionsAlreadyGoneLeavesTheNextClientServed)
{
    server.SetAnswerPort(true);
    server.SetPortScript([](const qvpeers::FakePortOp& op) -> std::optional<std::vector<qvpeers::FakePortReply>> {
        if (op.subCommand != 13)
            return std::vector<qvpeers::FakePortReply>{};
        return std::vector<qvpeers::FakePortReply>{EchoOf(op)};
    });
    ASSERT_NO_FATAL_FAILURE(StartFixed());
    ASSERT_TRUE(StopLauncher());
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ClientCount() == 0; }));
    const auto opens = [&] {
        std::size_t n = 0;
        for (const qvpeers::FakePortOp& op : server.PortOps())
            n += op.subCommand == 70;
        return n;
    };
    struct Round {
        const char* name;
        std::vector<bool> resets;
    };
    constexpr int kBurst = 500;
    const Round rounds[] = {{"resets", {true}}, {"plain closes", {false}}, {"both in turn", {true, false}}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        const std::size_t opensBefore = opens();
        std::atomic<bool> burstDone{false};
        std::thread burst([&] {
            ConnectAndLeave(relayPort, kBurst, round.resets);
            burstDone = true;
        });
        const bool burstEnded = qvtest::WaitFor([&] { return burstDone.load(); });
        burst.join();
        ASSERT_TRUE(burstEnded);

        const int fd = qvpeers::ConnectLoopback(relayPort);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        const std::string stream = qvpeers::RandomBytes(10u << 20, 21);
        std::thread writer([&] { qvpeers::SendAll(fd, stream); });
        std::string back(stream.size(), '\0');
        std::size_t at = 0;
        const bool whole = qvtest::WaitFor([&] {
            const ssize_t n = ::recv(fd, back.data() + at, back.size() - at, MSG_DONTWAIT);
            at += n > 0 ? static_cast<std::size_t>(n) : 0;
            return n == 0 || at == back.size();
        }, std::chrono::seconds(60));
        if (!whole || at < back.size())
            ::shutdown(fd, SHUT_RDWR);
        writer.join();
        // A client displaced by a later connection would have seen its end before all came back.
        ASSERT_EQ(at, back.size());
        EXPECT_TRUE(back == stream);
        EXPECT_EQ(wnd->ClientCount(), 1);
        // Each connection taken as a client sends an open request as it joins and one as it
        // leaves: the stream's client one, the client before it one as it left. A connection
        // of the burst that the relay takes between its connect and its close is a client for
        // that moment (up to one in five when measured on a quiet machine, a little over half
        // on two cores busy with a build); one that is already gone sends none, so the burst
        // never costs two requests a connection.
        const std::size_t sent = opens() - opensBefore;
        EXPECT_LE(sent, 2u + kBurst * 3 / 2) << sent << " open requests: at most three in four of the burst may have been clients";
        ::shutdown(fd, SHUT_RDWR);
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ClientCount() == 0; }));
    }
}

// A server given by name: nothing of the Start (the VPN services, the launcher) happens
// before its lookup answers, the window goes on meanwhile, and the channel's stop then drops
// the Start. Asked again, the Start goes on once the name is found.
TEST_F(PPClientChannel, AStartWaitsForItsServersNameAndAStopMeanwhileDropsIt)
{
    qvsys::CScriptedMessageBoxes boxes;
    GetCards();
    qvtest::CHeldNames names({{"ps.plant", "127.0.0.1"}}, true);
    PortHubApp().m_progServers[0].m_strAddr = "ps.plant";
    wnd->SetControlText(CPPClientRunWnd::IDC_ADAPTER_ADDR, "10.1.1.10");
    wnd->SetControlChecked(IDC_DYNLINK, false);
    wnd->Click(IDC_START);
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(qvtest::WaitFor([&] { return turned && names.Waiting() == 1; }));
    wnd->StopMapping();
    ASSERT_TRUE(names.ReleaseAndSettle("ps.plant"));
    EXPECT_FALSE(wnd->IsRunning());
    {
        std::lock_guard guard(scm->lock);
        EXPECT_TRUE(scm->stops.empty());
    }
    EXPECT_EQ(Launches(), "");

    wnd->Click(IDC_START);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->IsRunning(); })) << boxes.LastText();
    ASSERT_TRUE(qvtest::WaitFor([&] { return !Launches().empty(); }));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->LinkState() == 1; }));
}

TEST_F(PPClientChannel, LauncherAlreadyRunningStopsTheStart)
{
    qvsys::CScriptedMessageBoxes boxes;
    GetCards();
    const pid_t pid = qvsys::StartProcess(dir.path() / "orvane" / "startorvane", {"bridge", "1.1.1.1", "2.2.2.2", "3.3.3.3"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return qvsys::IsProcessRunning(dir.path() / "orvane" / "startorvane"); }));
    wnd->SetControlText(CPPClientRunWnd::IDC_ADAPTER_ADDR, "10.1.1.10");
    wnd->SetControlChecked(IDC_DYNLINK, false);
    wnd->Click(IDC_START);
    EXPECT_FALSE(wnd->IsRunning());
    EXPECT_EQ(boxes.LastText(), "启动失败! Orvane已经运行...");
    qvsys::TerminateProcess(pid);
    // Missing launcher.
    std::filesystem::remove(dir.path() / "orvane" / "startorvane");
    wnd->Click(IDC_START);
    EXPECT_EQ(boxes.LastText(), "缺少文件!");
    EXPECT_FALSE(wnd->IsRunning());
}

// The run-time limit counts down once a second (timer 4) and stops the channel at zero.
// Timers are driven by hand here: nothing runs the event loop between the ticks.
TEST_F(PPClientChannel, RunTimeLimitCountsDownAndStopsAtZero)
{
    qvsys::CScriptedMessageBoxes boxes;
    GetCards();
    wnd->SetControlText(CPPClientRunWnd::IDC_ADAPTER_ADDR, "10.1.1.10");
    wnd->SetControlChecked(IDC_DYNLINK, false);
    wnd->SetControlText(CPPClientRunWnd::IDC_RUN_MINUTES, "2");
    wnd->Click(IDC_START);
    ASSERT_TRUE(wnd->IsRunning()) << boxes.LastText();
    EXPECT_EQ(wnd->RemainingSeconds(), 120);
    EXPECT_FALSE(wnd->Control(CPPClientRunWnd::IDC_REMAIN)->isHidden());
    EXPECT_EQ(wnd->ControlText(CPPClientRunWnd::IDC_REMAIN), "");

    wnd->OnTimer(CPPClientRunWnd::kTimerRunLimit);
    EXPECT_EQ(wnd->ControlText(CPPClientRunWnd::IDC_REMAIN), "01:59");
    for (int i = 0; i < 118; ++i)
        wnd->OnTimer(CPPClientRunWnd::kTimerRunLimit);
    EXPECT_EQ(wnd->ControlText(CPPClientRunWnd::IDC_REMAIN), "00:01");
    EXPECT_TRUE(wnd->IsRunning());
    wnd->OnTimer(CPPClientRunWnd::kTimerRunLimit);
    EXPECT_EQ(wnd->RemainingSeconds(), 0);
    EXPECT_FALSE(wnd->IsRunning());
    EXPECT_TRUE(wnd->Control(CPPClientRunWnd::IDC_REMAIN)->isHidden());
    // A tick after the stop changes nothing.
    wnd->OnTimer(CPPClientRunWnd::kTimerRunLimit);
    EXPECT_EQ(wnd->RemainingSeconds(), 0);

    // 0 minutes: no limit, the ticks leave the run alone and show nothing.
    StopLauncher();
    wnd->SetControlText(CPPClientRunWnd::IDC_RUN_MINUTES, "0");
    wnd->Click(IDC_START);
    ASSERT_TRUE(wnd->IsRunning()) << boxes.LastText();
    EXPECT_TRUE(wnd->Control(CPPClientRunWnd::IDC_REMAIN)->isHidden());
    for (int i = 0; i < 5; ++i)
        wnd->OnTimer(CPPClientRunWnd::kTimerRunLimit);
    EXPECT_TRUE(wnd->IsRunning());
    EXPECT_EQ(wnd->ControlText(CPPClientRunWnd::IDC_REMAIN), "");
}

// Unattended with autostart and a preset address: timer 2 starts the channel once the
// gateway information is there, or gives up after ten tries.
class PPClientAutostart : public PPClientChannel {
protected:
    void SetUp() override
    {
        PPClientChannel::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(PortHubApp().m_pAutoRun);
        PortHubApp().m_pAutoRun->m_nPlatVer = 1;
        module->m_bAutoStart = true;
        module->m_strPresetAddr = "10.1.1.10";
        module->m_bDynLink = false;
        MakeWindow();
        wnd->SetControlChecked(IDC_DYNLINK, false);
    }
};

TEST_F(PPClientAutostart, StartsOnceTheGatewayInformationIsThere)
{
    qvsys::CScriptedMessageBoxes boxes;
    EXPECT_EQ(wnd->ControlText(CPPClientRunWnd::IDC_ADAPTER_ADDR), "10.1.1.10");
    EXPECT_FALSE(wnd->Control(IDC_SETTINGS)->isEnabled());
    ASSERT_TRUE(wnd->HasTimer(CPPClientRunWnd::kTimerAutostart));
    // Before the cards a tick only counts.
    wnd->OnTimer(CPPClientRunWnd::kTimerAutostart);
    EXPECT_TRUE(wnd->HasTimer(CPPClientRunWnd::kTimerAutostart));
    GetCards();
    wnd->OnTimer(CPPClientRunWnd::kTimerAutostart);
    EXPECT_FALSE(wnd->HasTimer(CPPClientRunWnd::kTimerAutostart));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->IsRunning(); })) << boxes.LastText();
    ASSERT_TRUE(qvtest::WaitFor([&] { return !Launches().empty(); }));
    EXPECT_EQ(Launches(), "bridge 10.1.1.10 255.255.255.0 192.168.1.1\n");
    EXPECT_EQ(boxes.LastText(), "");
}

TEST_F(PPClientAutostart, GivesUpAfterTenTriesWithoutGatewayInformation)
{
    for (int i = 0; i < CPPClientRunWnd::kAutostartAttempts - 1; ++i)
        wnd->OnTimer(CPPClientRunWnd::kTimerAutostart);
    EXPECT_TRUE(wnd->HasTimer(CPPClientRunWnd::kTimerAutostart));
    wnd->OnTimer(CPPClientRunWnd::kTimerAutostart);
    EXPECT_FALSE(wnd->HasTimer(CPPClientRunWnd::kTimerAutostart));
    // Cards arriving later start nothing.
    GetCards();
    EXPECT_FALSE(qvtest::WaitFor([&] { return wnd->IsRunning(); }, std::chrono::milliseconds(300)));
    EXPECT_EQ(Launches(), "");
}

// The unattended close stops the channel and asks the main window to quit 3 s later.
TEST_F(PPClientAutostart, CloseStopsThenQuitsTheProgram)
{
    struct TMainWnd : qvsys::CMsgTarget {
        void OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM) override { codes.push_back(code); }
        std::vector<std::uint32_t> codes;
    } main;
    PortHubApp().m_hMainWnd = main.TargetId();
    qvsys::CScriptedMessageBoxes boxes;
    GetCards();
    wnd->OnTimer(CPPClientRunWnd::kTimerAutostart);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->IsRunning(); })) << boxes.LastText();

    boxes.Reply(qvsys::IDYES);
    wnd->close();
    EXPECT_EQ(boxes.LastText(), "您确认要退出吗?");
    EXPECT_FALSE(wnd->IsRunning());
    ASSERT_TRUE(wnd->HasTimer(CPPClientRunWnd::kTimerQuit));
    EXPECT_TRUE(main.codes.empty());
    wnd->OnTimer(CPPClientRunWnd::kTimerQuit);
    EXPECT_FALSE(wnd->HasTimer(CPPClientRunWnd::kTimerQuit));
    EXPECT_TRUE(qvtest::WaitFor([&] { return main.codes == std::vector<std::uint32_t>{WM_APP_QUIT}; }));
    PortHubApp().m_hMainWnd = 0;
}

} // namespace
} // namespace qvporthub
