#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/sys/FakeClock.h"
#include "common/sys/SockError.h"
#include "fieldgate/relay/RxHub.h"
#include "testpeers/FakeAccessServer.h"
#include "testpeers/FakeGatewayClient.h"
#include "tests/support/DescriptorFill.h"
#include "tests/support/HeldNames.h"
#include "tests/support/TestClock.h"
#include "tests/support/TestSupport.h"

using namespace qvfieldgate;
using qvpeers::CFakeAccessServer;
using qvpeers::CFakeGatewayClient;

namespace {

class TestHost : public IRxHubHost {
public:
    void AddLog(int, const std::string& source, const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (source == "RxHub")
            m_logs.push_back(text);
        const std::string up = "上行数据:Len=";
        if (text.rfind(up, 0) == 0)
            m_upBytes[source] += std::stol(text.substr(up.size()));
    }
    // The lengths of the "上行数据" lines logged for one device ("IP:port"), summed.
    long UpBytes(const std::string& device) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = m_upBytes.find(device);
        return it == m_upBytes.end() ? 0 : it->second;
    }
    void PushRxNotify(std::unique_ptr<TRxSocketHMNotify> record) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_notes.push_back(*record);
    }
    void AccessServer(std::string& host, int& port) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        host = m_host;
        port = m_port;
        ++m_serverAsks;
    }
    void SendKeepAlive(int value) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_keepAlives.push_back(value);
    }

    // How often the relay has asked where the platform is: once per device, after its notice.
    int ServerAsks() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_serverAsks;
    }
    void SetServer(const std::string& host, int port)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_host = host;
        m_port = port;
    }
    int CountNotes(int kind, int port) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<int>(std::count_if(m_notes.begin(), m_notes.end(), [&](const TRxSocketHMNotify& n) {
            return n.kind == kind && n.port == port && n.ip == "127.0.0.1";
        }));
    }
    int CountKind(int kind) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<int>(std::count_if(m_notes.begin(), m_notes.end(),
                                              [&](const TRxSocketHMNotify& n) { return n.kind == kind; }));
    }
    bool HasLog(const std::string& text) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::find(m_logs.begin(), m_logs.end(), text) != m_logs.end();
    }
    int CountLogs(const std::string& text) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<int>(std::count(m_logs.begin(), m_logs.end(), text));
    }
    int CountLogsStartingWith(const std::string& prefix) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<int>(std::count_if(m_logs.begin(), m_logs.end(),
                                              [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    std::vector<int> KeepAlives() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_keepAlives;
    }

private:
    mutable std::mutex m_lock;
    std::string m_host = "127.0.0.1";
    int m_port = 0;
    int m_serverAsks = 0;
    std::vector<TRxSocketHMNotify> m_notes;
    std::vector<std::string> m_logs;
    std::vector<int> m_keepAlives;
    std::map<std::string, long> m_upBytes;
};

// The relay's queue of a direction is a pipe: at least the kernel's default size.
constexpr std::size_t kSmallestPipe = 64 * 1024;

std::string RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng());
    return s;
}

class RxHubTest : public ::testing::Test {
protected:
    void StartServer(CFakeAccessServer::Mode mode = CFakeAccessServer::Mode::Echo)
    {
        m_server = std::make_unique<CFakeAccessServer>(mode);
        ASSERT_TRUE(m_server->Start());
        m_host.SetServer("127.0.0.1", m_server->Port());
    }
    void StartHub(CFakeAccessServer::Mode mode = CFakeAccessServer::Mode::Echo, unsigned tickMs = 1000)
    {
        StartServer(mode);
        m_hub = std::make_unique<RxHub>(m_host);
        m_hub->SetHousekeepingMs(tickMs);
        m_hub->Start(0);
        ASSERT_TRUE(qvtest::WaitFor([&] { return m_hub->RunResult() == RxHub::kRunListening; }));
    }
    // A gateway connected through the relay, its platform connection made.
    void Connect(CFakeGatewayClient& client, int serverIndex)
    {
        ASSERT_TRUE(client.Connect(m_hub->ListenPort()));
        ASSERT_TRUE(qvtest::WaitFor([&] { return m_server->Accepted() > serverIndex; }));
        ASSERT_TRUE(qvtest::WaitFor([&] { return m_host.CountNotes(RX_NOTIFY_UP, client.LocalPort()) == 1; }));
    }

    // First: the relay's thread reads it until the hub has gone.
    qvtest::TestClock m_clock;
    TestHost m_host;
    std::unique_ptr<CFakeAccessServer> m_server;
    std::unique_ptr<RxHub> m_hub;
};

} // namespace

TEST_F(RxHubTest, EachDeviceGetsItsOwnConnectionBytesIntactBothWays)
{
    StartHub();
    constexpr int kDevices = 3;
    CFakeGatewayClient clients[kDevices];
    for (int i = 0; i < kDevices; ++i)
        Connect(clients[i], i);
    EXPECT_EQ(kDevices, m_server->Accepted());
    EXPECT_EQ(kDevices, m_hub->DeviceCount());

    // Every device at once: single bytes first, then a megabyte in uneven pieces; each
    // ends its stream and still gets every byte back before the relay ends it too.
    std::vector<std::thread> senders;
    std::vector<std::string> payloads, echoes(kDevices);
    for (int i = 0; i < kDevices; ++i)
        payloads.push_back(RandomBytes((1u << 20) + 37 * i, 7 + i));
    for (int i = 0; i < kDevices; ++i) {
        senders.emplace_back([&, i] {
            const std::string& p = payloads[i];
            std::size_t pos = 0;
            for (; pos < 64; ++pos)
                clients[i].SendAll(&p[pos], 1);
            std::mt19937 rng(i);
            while (pos < p.size()) {
                const std::size_t k = std::min<std::size_t>(p.size() - pos, 1 + rng() % 70000);
                clients[i].SendAll(p.data() + pos, k);
                pos += k;
            }
            clients[i].ShutdownWrite();
        });
    }
    for (int i = 0; i < kDevices; ++i)
        echoes[i] = clients[i].ReceiveExact(payloads[i].size());
    for (auto& t : senders)
        t.join();
    for (int i = 0; i < kDevices; ++i) {
        EXPECT_TRUE(echoes[i] == payloads[i]) << "device " << i;
        // Every read from the device has its line, with the length it read.
        EXPECT_EQ(static_cast<long>(payloads[i].size()),
                  m_host.UpBytes("127.0.0.1:" + std::to_string(clients[i].LocalPort())));
        EXPECT_TRUE(clients[i].WaitEnd());
        EXPECT_TRUE(qvtest::WaitFor([&] { return m_host.CountNotes(RX_NOTIFY_DOWN, clients[i].LocalPort()) == 1; }));
    }
    EXPECT_TRUE(m_host.HasLog("TCP监视器准备就绪,进入工作状态."));
    EXPECT_EQ(0, m_hub->DeviceCount());
}

TEST_F(RxHubTest, SingleBytesPassBothWays)
{
    StartHub(CFakeAccessServer::Mode::Sink, 20);
    CFakeGatewayClient client;
    Connect(client, 0);
    for (int i = 0; i < 30; ++i) {
        // Now and then a quiet spell of housekeeping rounds, which give idle pipes back.
        if (i % 10 == 5) {
            const std::uint32_t from = m_hub->Ticks();
            ASSERT_TRUE(qvtest::WaitFor([&] { return m_hub->Ticks() >= from + 3; }));
        }
        const char c = static_cast<char>('a' + i % 26);
        ASSERT_TRUE(client.SendAll(&c, 1));
        ASSERT_TRUE(qvtest::WaitFor([&] { return m_server->ReceivedCount(0) == static_cast<unsigned>(i + 1); }));
        // Reads from the platform side of 1 to 27 bytes are passed on as well.
        m_server->Send(0, std::string(1, c));
        EXPECT_EQ(std::string(1, c), client.ReceiveExact(1));
    }
    m_server->Send(0, std::string(27, 'z'));
    EXPECT_EQ(std::string(27, 'z'), client.ReceiveExact(27));
    EXPECT_EQ(30u, m_server->Received(0).size());
}

// Short reads go through the program and long ones through the pipe: a device that
// alternates requests and bulk transfers gets every byte back in order, and every read
// still has its line.
TEST_F(RxHubTest, ShortAndBulkTrafficTakeTurnsOnOneDevice)
{
    StartHub();
    CFakeGatewayClient client;
    Connect(client, 0);
    std::size_t total = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i) {
            const std::string ask = RandomBytes(1 + (i * 211 + round) % 4100, 100 * round + i);
            ASSERT_TRUE(client.SendAll(ask));
            ASSERT_EQ(ask, client.ReceiveExact(ask.size()));
            total += ask.size();
        }
        const std::string bulk = RandomBytes((1u << 20) + 4095 * round, 31 + round);
        std::thread sender([&] { client.SendAll(bulk); });
        const std::string back = client.ReceiveExact(bulk.size());
        sender.join();
        ASSERT_TRUE(back == bulk) << "round " << round;
        total += bulk.size();
    }
    EXPECT_TRUE(qvtest::WaitFor(
        [&] { return m_host.UpBytes("127.0.0.1:" + std::to_string(client.LocalPort())) == static_cast<long>(total); }));
}

// Small writes towards a server that stops reading, each read by the relay on its own:
// once the full socket takes only part of one, the rest waits in the pipe ahead of later
// bytes, and nothing is lost or reordered when the server reads again.
TEST_F(RxHubTest, SmallWritesToAStalledServerArriveWholeAndInOrder)
{
    StartHub(CFakeAccessServer::Mode::Sink);
    CFakeGatewayClient client;
    Connect(client, 0);
    const std::string device = "127.0.0.1:" + std::to_string(client.LocalPort());
    m_server->HoldReading(true);
    const std::string payload = RandomBytes(16u << 20, 5);
    constexpr std::size_t kPiece = 4000;
    std::size_t pos = 0;
    // A piece at a time until the relay has had to queue one.
    while (m_hub->PeakQueued() == 0 && pos + kPiece <= payload.size()) {
        ASSERT_TRUE(client.SendAll(payload.data() + pos, kPiece));
        pos += kPiece;
        ASSERT_TRUE(qvtest::WaitFor([&] { return m_host.UpBytes(device) == static_cast<long>(pos); }));
    }
    ASSERT_GT(m_hub->PeakQueued(), 0u);
    std::thread sender([&] { client.SendAll(payload.data() + pos, payload.size() - pos); });
    m_server->HoldReading(false);
    sender.join();
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_server->ReceivedCount(0) == payload.size(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(m_server->Received(0) == payload);
}

TEST_F(RxHubTest, ClosingEitherSideClosesTheOther)
{
    StartHub(CFakeAccessServer::Mode::Sink);
    CFakeGatewayClient byDevice, byServer;
    Connect(byDevice, 0);
    Connect(byServer, 1);

    byDevice.Close();
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_server->PeerEnded(0) && m_server->IsClosed(0); }));
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_host.CountNotes(RX_NOTIFY_DOWN, byDevice.LocalPort()) == 1; }));

    m_server->Send(1, "bye");
    m_server->Close(1);
    EXPECT_EQ("bye", byServer.ReceiveExact(3));
    EXPECT_TRUE(byServer.WaitEnd());   // the server's end is passed on at once
    byServer.Close();
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_host.CountNotes(RX_NOTIFY_DOWN, byServer.LocalPort()) == 1; }));
    // The line follows the notice from the loop's thread: it may come a moment later.
    EXPECT_TRUE(qvtest::WaitFor(
        [&] { return m_host.HasLog("设备关闭连接. Addr=127.0.0.1:" + std::to_string(byServer.LocalPort())); }));
    EXPECT_EQ(0, m_hub->DeviceCount());
}

TEST_F(RxHubTest, ServerThatNeverAnswersStallsNoOtherDeviceAndTimesOut)
{
    qvpeers::CBlackHoleListener hole;
    ASSERT_TRUE(hole.Start());
    StartHub();
    m_hub->SetConnectTimeoutMs(500);
    m_host.SetServer("127.0.0.1", hole.Port());
    CFakeGatewayClient stuck;
    ASSERT_TRUE(stuck.Connect(m_hub->ListenPort()));
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_host.CountNotes(RX_NOTIFY_UP, stuck.LocalPort()) == 1; }));
    // The relay asks for the platform after the device's notice: the hole must be what it got.
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_host.ServerAsks() == 1; }));
    ASSERT_TRUE(stuck.SendAll("held"));

    m_host.SetServer("127.0.0.1", m_server->Port());
    CFakeGatewayClient fine;
    Connect(fine, 0);
    ASSERT_TRUE(fine.SendAll("ping"));
    EXPECT_EQ("ping", fine.ReceiveExact(4));

    // The unanswered connect ends at its bound: the device is closed and announced gone.
    EXPECT_TRUE(stuck.WaitEnd());
    EXPECT_TRUE(qvtest::WaitFor([&] { return m_host.CountNotes(RX_NOTIFY_DOWN, stuck.LocalPort()) == 1; }));
    EXPECT_EQ(1, m_server->Accepted());
}

// A device-access server given by name: the loop takes devices while the name is looked up,
// and the answer sends each of them on to the server.
TEST_F(RxHubTest, APlatformNameIsLookedUpOffTheLoop)
{
    qvtest::CHeldNames names({{"rx.plant", "127.0.0.1"}}, true);
    StartHub();
    m_host.SetServer("rx.plant", m_server->Port());
    CFakeGatewayClient first, second;
    ASSERT_TRUE(first.Connect(m_hub->ListenPort()));
    ASSERT_TRUE(qvtest::WaitFor([&] { return names.Waiting() == 1; }));
    ASSERT_TRUE(second.Connect(m_hub->ListenPort()));
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_host.CountNotes(RX_NOTIFY_UP, second.LocalPort()) == 1; }));
    EXPECT_EQ(0, m_server->Accepted());
    names.Release();
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_server->Accepted() == 2; }));
    for (CFakeGatewayClient* client : {&first, &second}) {
        ASSERT_TRUE(client->SendAll("ping"));
        EXPECT_EQ("ping", client->ReceiveExact(4));
    }
}

// The relay's stop does not wait for a name lookup that is never answered.
TEST_F(RxHubTest, StopDoesNotWaitForAPlatformName)
{
    qvtest::CHeldNames names({{"rx.plant", "127.0.0.1"}}, true);
    StartHub();
    m_host.SetServer("rx.plant", m_server->Port());
    CFakeGatewayClient client;
    ASSERT_TRUE(client.Connect(m_hub->ListenPort()));
    ASSERT_TRUE(qvtest::WaitFor([&] { return names.Waiting() == 1; }));
    m_hub->Stop();
    EXPECT_TRUE(client.WaitEnd());
    EXPECT_EQ(names.Waiting(), 1);
    EXPECT_EQ(0, m_server->Accepted());
}

TEST_F(RxHubTest, RefusedPlatformConnectClosesTheDevice)
{
    StartHub();
    const int deadPort = m_server->Port();
    m_server->Stop();
    m_host.SetServer("127.0.0.1", deadPort);
    CFakeGatewayClient client;
    ASSERT_TRUE(client.Connect(m_hub->ListenPort()));
    EXPECT_TRUE(client.WaitEnd());
    EXPECT_TRUE(qvtest::WaitFor([&] { return m_host.CountNotes(RX_NOTIFY_DOWN, client.LocalPort()) == 1; }));
}

TEST_F(RxHubTest, SlowDeviceHoldsThePlatformBackAndLosesNothing)
{
    StartHub(CFakeAccessServer::Mode::Sink);
    CFakeGatewayClient client;
    Connect(client, 0);
    constexpr std::uint64_t kBytes = 24u << 20;
    m_server->SendPattern(0, kBytes);
    // The device reads nothing yet: the relay's queue fills to its mark and stops there.
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_hub->PeakQueued() >= kSmallestPipe; }));
    std::size_t got = 0;
    bool same = true;
    while (got < kBytes) {
        const std::string part = client.ReceiveExact(std::min<std::uint64_t>(kBytes - got, 1u << 20));
        ASSERT_FALSE(part.empty());
        for (std::size_t i = 0; i < part.size() && same; ++i)
            same = static_cast<std::uint8_t>(part[i]) == CFakeAccessServer::Pattern(got + i);
        got += part.size();
    }
    EXPECT_TRUE(same);
    EXPECT_LE(m_hub->PeakQueued(), RxHub::kHighWater);
}

TEST_F(RxHubTest, SlowServerHoldsTheDeviceBackAndLosesNothing)
{
    StartHub(CFakeAccessServer::Mode::Sink);
    CFakeGatewayClient client;
    Connect(client, 0);
    m_server->HoldReading(true);
    const std::string payload = RandomBytes(24u << 20, 99);
    std::thread sender([&] { client.SendAll(payload); });
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_hub->PeakQueued() >= kSmallestPipe; }));
    m_server->HoldReading(false);
    sender.join();
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_server->ReceivedCount(0) == payload.size(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(m_server->Received(0) == payload);
    EXPECT_LE(m_hub->PeakQueued(), RxHub::kHighWater);
}

TEST_F(RxHubTest, IdleDeviceIsClosedAndAnnouncedTrafficKeepsItOpen)
{
    qvsys::CFakeClock& clock = m_clock.Fake(1700000000);
    StartHub(CFakeAccessServer::Mode::Echo, 20);
    CFakeGatewayClient client;
    Connect(client, 0);
    const auto waitTicks = [&](int n) {
        const std::uint32_t from = m_hub->Ticks();
        return qvtest::WaitFor([&] { return m_hub->Ticks() >= from + n; });
    };
    clock.AdvanceSeconds(590);
    ASSERT_TRUE(client.SendAll("x"));
    EXPECT_EQ("x", client.ReceiveExact(1));
    clock.AdvanceSeconds(590);   // 590 s since the last traffic
    ASSERT_TRUE(waitTicks(2));
    EXPECT_EQ(1, m_hub->DeviceCount());

    clock.SetTime64(clock.WallMs() / 1000 - 5000);   // set back: times ahead count as now
    ASSERT_TRUE(waitTicks(2));
    EXPECT_EQ(1, m_hub->DeviceCount());
    clock.AdvanceSeconds(600);
    EXPECT_TRUE(client.WaitEnd());
    EXPECT_TRUE(qvtest::WaitFor([&] { return m_host.CountNotes(RX_NOTIFY_DOWN, client.LocalPort()) == 1; }));
}

TEST_F(RxHubTest, StopClosesDevicesQuietlyWithOneKeepAliveEach)
{
    StartHub();
    CFakeGatewayClient a, b;
    Connect(a, 0);
    Connect(b, 1);
    m_hub->Stop();
    EXPECT_TRUE(a.WaitEnd());
    EXPECT_TRUE(b.WaitEnd());
    EXPECT_EQ(0, m_host.CountKind(RX_NOTIFY_DOWN));
    EXPECT_EQ((std::vector<int>{120, 120}), m_host.KeepAlives());
    EXPECT_TRUE(m_host.HasLog("启动退出逻辑..."));
    EXPECT_TRUE(m_host.HasLog("清理接入设备通知发送完毕."));
    EXPECT_EQ(0, m_hub->RunResult());
    CFakeGatewayClient late;
    EXPECT_FALSE(late.Connect(m_hub->ListenPort(), 500));
}

// Another program listening on a free port of every address, as a program that holds the
// relay's port does; -1 on failure.
static int HoldAnyPort(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t len = sizeof(a);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// Another program on the port: the relay says which port and why, keeps trying, and takes
// the port once it is free.
TEST_F(RxHubTest, TakenPortIsNamedAndTakenOnceFree)
{
    int port = 0;
    const int holder = HoldAnyPort(port);
    ASSERT_GE(holder, 0);

    StartServer();
    RxHub hub(m_host);
    hub.SetBindRetryMs(100);
    hub.SetHousekeepingMs(50);   // its rounds tell the test how long the loop has run
    hub.Start(port);
    const std::string taken = "绑定TCP监听对象失败! Port=" + std::to_string(port) + " Error=Address already in use";
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_host.HasLog(taken); }));
    EXPECT_EQ(RxHub::kRunWaitingForPort, hub.RunResult());
    // Tried again and again, said once.
    const std::uint32_t ticks = hub.Ticks();
    ASSERT_TRUE(qvtest::WaitFor([&] { return hub.Ticks() > ticks + 10; }));
    EXPECT_EQ(1, m_host.CountLogs(taken));
    EXPECT_FALSE(m_host.HasLog("TCP监视器准备就绪,进入工作状态."));
    // A relay stopped while it waits ends as one that listened.
    {
        TestHost other;
        RxHub waiting(other);
        waiting.Start(port);
        ASSERT_TRUE(qvtest::WaitFor([&] { return waiting.RunResult() == RxHub::kRunWaitingForPort; }));
        waiting.Stop();
        EXPECT_EQ(0, waiting.RunResult());
    }

    ::close(holder);
    ASSERT_TRUE(qvtest::WaitFor([&] { return hub.RunResult() == RxHub::kRunListening; }, qvtest::Patient(std::chrono::seconds(5))));
    EXPECT_TRUE(m_host.HasLog("TCP监视器准备就绪,进入工作状态."));
    EXPECT_EQ(port, hub.ListenPort());
    CFakeGatewayClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.SendAll("ping"));
    EXPECT_EQ("ping", client.ReceiveExact(4));
    hub.Stop();
    EXPECT_EQ(0, hub.RunResult());
}

// While the relay waits for its port, a try that fails at another step (no descriptor left
// for its socket) is said once as well, however often it is tried, and the port's reason is
// not said again when it comes back.
TEST_F(RxHubTest, EachListenerFailureIsSaidOnceWhileTheRelayWaitsForItsPort)
{
    if (const char* why = qvtest::CDescriptorFill::Unusable())
        GTEST_SKIP() << why;
    int port = 0;
    const int holder = HoldAnyPort(port);
    ASSERT_GE(holder, 0);

    RxHub hub(m_host);
    hub.SetLoopCount(1);
    hub.SetBindRetryMs(20);
    hub.SetHousekeepingMs(20);   // its rounds tell the test how long the loop has run
    hub.Start(port);
    const std::string taken = "绑定TCP监听对象失败! Port=" + std::to_string(port) + " Error=Address already in use";
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_host.HasLog(taken); }));
    const auto rounds = [&](std::uint32_t n) {
        const std::uint32_t from = hub.Ticks();
        return qvtest::WaitFor([&] { return hub.Ticks() >= from + n; });
    };
    {
        qvtest::CDescriptorFill fill;
        ASSERT_TRUE(fill.Full());
        // A try under way as the table filled gives its socket back afterwards: taken too.
        std::vector<int> late;
        const bool tried = qvtest::WaitFor([&] {
            for (int fd; (fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0)) >= 0;)
                late.push_back(fd);
            return m_host.HasLog("初始化TCP监视器失败!");
        }) && rounds(10);
        for (int fd : late)
            ::close(fd);
        fill.Free();
        ASSERT_TRUE(tried);
    }
    ASSERT_TRUE(rounds(10));
    EXPECT_EQ(1, m_host.CountLogs("初始化TCP监视器失败!"));
    EXPECT_EQ(1, m_host.CountLogs(taken));
    EXPECT_EQ(RxHub::kRunWaitingForPort, hub.RunResult());

    ::close(holder);
    ASSERT_TRUE(qvtest::WaitFor([&] { return hub.RunResult() == RxHub::kRunListening; }));
    EXPECT_EQ(1, m_host.CountLogs("TCP监视器准备就绪,进入工作状态."));
    hub.Stop();
}

// Out of descriptors with gateways waiting: the listener pauses instead of spinning, says so
// once, and takes every waiting gateway once descriptors are free again.
TEST_F(RxHubTest, FullDescriptorTableNeitherSpinsNorLosesTheWaitingGateways)
{
    if (const char* why = qvtest::CDescriptorFill::Unusable())
        GTEST_SKIP() << why;
    StartServer();
    m_hub = std::make_unique<RxHub>(m_host);
    m_hub->SetLoopCount(1);
    m_hub->Start(0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_hub->RunResult() == RxHub::kRunListening; }));
    constexpr int kWaiting = 100;
    std::vector<int> waiting;
    for (int i = 0; i < kWaiting; ++i)
        waiting.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_GE(*std::min_element(waiting.begin(), waiting.end()), 0);

    // The table filled up to a lowered limit (the relay raised it at its start).
    auto fill = std::make_unique<qvtest::CDescriptorFill>();
    ASSERT_TRUE(fill->Full());
    const auto freeAll = [&] { fill.reset(); };
    sockaddr_in relay{};
    relay.sin_family = AF_INET;
    relay.sin_port = htons(static_cast<std::uint16_t>(m_hub->ListenPort()));
    relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int fd : waiting)
        EXPECT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&relay), sizeof(relay)));
    const bool short_ = qvtest::WaitFor([&] { return m_hub->AcceptShortages() > 0; });
    if (!short_)
        freeAll();
    ASSERT_TRUE(short_);

    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));   // the span the CPU time is measured over
    ::getrusage(RUSAGE_SELF, &after);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    const double cpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
    const std::uint64_t tries = m_hub->AcceptShortages();
    freeAll();
    EXPECT_LT(cpu, wall / 4) << "CPU seconds while out of descriptors";
    EXPECT_GE(tries, 2u);                                                  // looked at again...
    EXPECT_LE(tries, static_cast<std::uint64_t>(wall * 1000 / qvsys::kShortagePauseMs) + 5);   // ...after each pause
    const std::string shortage = "设备接入失败! Port=" + std::to_string(m_hub->ListenPort()) + " Error=Too many open files";
    EXPECT_EQ(1, m_host.CountLogs(shortage));

    ASSERT_TRUE(qvtest::WaitFor([&] { return m_hub->DeviceCount() == kWaiting; }));
    EXPECT_EQ(1, m_host.CountLogsStartingWith("设备接入恢复."));
    CFakeGatewayClient client;
    Connect(client, kWaiting);
    const std::string bytes = RandomBytes(1 << 20, 56);
    std::thread sender([&] { client.SendAll(bytes); });
    EXPECT_TRUE(client.ReceiveExact(bytes.size()) == bytes);
    sender.join();
    for (int fd : waiting)
        ::close(fd);
}

TEST(RxSlotTable, NextFitWrapsAndRunsOut)
{
    RxSlotTable slots;
    EXPECT_EQ(1, slots.Alloc());
    EXPECT_EQ(2, slots.Alloc());
    slots.Free(1);
    EXPECT_EQ(3, slots.Alloc());   // a freed id waits until the search comes round
    for (int id = 4; id <= RxSlotTable::kSlots; ++id)
        ASSERT_EQ(id, slots.Alloc());
    EXPECT_EQ(1, slots.Alloc());   // wrapped to the first free entry
    EXPECT_EQ(0, slots.Alloc());   // every id taken
    slots.Free(0);
    slots.Free(RxSlotTable::kSlots + 1);   // ignored
    slots.Free(500);
    EXPECT_EQ(500, slots.Alloc());
}
