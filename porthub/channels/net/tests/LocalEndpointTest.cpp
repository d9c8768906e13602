// The local endpoints against real loopback clients.
#include "porthub/channels/net/VLSocketListen.h"
#include "porthub/channels/net/VLSocketMSListen.h"
#include "porthub/channels/net/VLUdpSocket.h"

#include "common/sys/FakeClock.h"
#include "common/sys/SockError.h"
#include "common/sys/ThreadOwner.h"
#include "porthub/channels/frame/ListenShortage.h"
#include "tests/support/DescriptorFill.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FreePort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qvporthub;

namespace {

// A plain non-blocking loopback client.
class TcpPeer {
public:
    explicit TcpPeer(unsigned port, int rcvbuf = 0)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (rcvbuf > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~TcpPeer()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void Write(const std::string& s) { ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size())); }
    // Reads what is there; false once the server closed.
    bool Pump()
    {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) {
                got.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0)
                closedByServer = true;
            return !closedByServer;
        }
    }
    bool WaitClosed()
    {
        return qvtest::WaitFor([&] { return !Pump(); });
    }
    void Close()
    {
        ::close(fd);
        fd = -1;
    }
    int fd = -1;
    bool connected = false;
    bool closedByServer = false;
    std::string got;
};

class SharedOwner : public IVLSocketOwner, public qvsys::CMsgTarget {
public:
    int OnLocalData(const std::uint8_t* data, int length) override
    {
        data_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        chunks.push_back(length);
        return length;
    }
    void OnLocalClientJoined() override { ++joined; }
    void OnLocalClientLeft() override { ++left; }
    bool IsChannelRunning() const override { return running; }
    qvsys::MsgTargetId LocalTarget() const override { return TargetId(); }
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override
    {
        if (code == WM_LOCAL_CLIENT_CLOSED && wParam == 0 && listener)
            listener->RemoveClient(static_cast<std::uint32_t>(lParam));
    }

    CVLSharedListen* listener = nullptr;
    bool running = true;
    int joined = 0;
    int left = 0;
    std::string data_;
    std::vector<int> chunks;
};

std::unique_ptr<CVLSocketListen> Listen(SharedOwner& owner)
{
    auto l = std::make_unique<CVLSocketListen>(owner);
    EXPECT_TRUE(l->Create(0, SOCK_STREAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
    EXPECT_TRUE(l->Listen(32));
    owner.listener = l.get();
    return l;
}

TEST(SharedListen, ClientOfAStoppedChannelIsClosedAndNeverListed)
{
    SharedOwner owner;
    owner.running = false;
    auto listener = Listen(owner);
    TcpPeer peer(listener->LocalPort());
    EXPECT_TRUE(peer.WaitClosed());
    EXPECT_EQ(listener->ClientCount(), 0u);
    EXPECT_EQ(owner.joined, 0);
}

TEST(SharedListen, DataBothWaysAndACloseRemovesTheClient)
{
    SharedOwner owner;
    auto listener = Listen(owner);
    TcpPeer a(listener->LocalPort());
    TcpPeer b(listener->LocalPort());
    ASSERT_TRUE(qvtest::WaitFor([&] { return listener->ClientCount() == 2; }));
    EXPECT_EQ(owner.joined, 2);
    a.Write("hello");
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.data_ == "hello"; }));

    listener->Broadcast("echo", 4);
    ASSERT_TRUE(qvtest::WaitFor([&] { a.Pump(); b.Pump(); return a.got == "echo" && b.got == "echo"; }));

    a.Close();
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.left == 1; }));
    EXPECT_EQ(listener->ClientCount(), 1u);
    EXPECT_EQ(listener->DropAllClients(), 1);
    EXPECT_TRUE(b.WaitClosed());
}

// A scan's burst as large as the kind's backlog, each connection closed at once: while the
// channel runs every one is taken, joined and, once closed, removed; while it does not, each
// is closed and none listed.
TEST(SharedListen, ABurstOfQuickConnectsIsTakenWhole)
{
    constexpr int kBurst = 32;
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "running" : "stopped");
        SharedOwner owner;
        owner.running = running;
        auto listener = Listen(owner);
        std::vector<std::unique_ptr<TcpPeer>> peers;
        for (int i = 0; i < kBurst; ++i) {
            peers.push_back(std::make_unique<TcpPeer>(listener->LocalPort()));
            ASSERT_TRUE(peers.back()->connected);
        }
        if (running) {
            for (auto& peer : peers)
                peer->Close();
            ASSERT_TRUE(qvtest::WaitFor([&] { return owner.joined == kBurst && owner.left == kBurst; }))
                << owner.joined << " joined, " << owner.left << " left";
        } else {
            for (auto& peer : peers)
                ASSERT_TRUE(peer->WaitClosed());
            EXPECT_EQ(owner.joined, 0);
        }
        EXPECT_EQ(listener->ClientCount(), 0u);
    }
}

// Read in batches, handed on in chunks of the kind's receive size.
TEST(SharedListen, WaitingBytesComeInFullChunksNeverPastTheReceiveSize)
{
    SharedOwner owner;
    auto listener = Listen(owner);
    TcpPeer peer(listener->LocalPort());
    ASSERT_TRUE(qvtest::WaitFor([&] { return listener->ClientCount() == 1; }));
    // All of it waits in the socket before the first notice is handled.
    std::string sent;
    for (int i = 0; sent.size() < 150000; ++i)
        sent += std::to_string(i) + ' ';
    peer.Write(sent);
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.data_.size() == sent.size(); }));
    EXPECT_TRUE(owner.data_ == sent);
    EXPECT_EQ(listener->BatchSize(), CVLListenBase::kBatchBytes);
    const int most = listener->BufferSize();
    EXPECT_EQ(most, 7168);
    ASSERT_FALSE(owner.chunks.empty());
    EXPECT_EQ(owner.chunks.front(), most);
    for (int n : owner.chunks)
        EXPECT_LE(n, most);
}

TEST(SharedListen, AClientIsClosedOnlyAfterTakingNothingForThirtySeconds)
{
    qvsys::CFakeClock clock;
    qvsys::CScopedClock useClock(clock);
    SharedOwner owner;
    auto listener = Listen(owner);
    std::vector<std::uint32_t> stalled;
    listener->SetStallHandler([&](const CVLStreamClient& c, std::uint64_t) { stalled.push_back(c.Id()); });
    // Two readers that stop reading: one pauses just short of the limit, one never reads again.
    TcpPeer pause(listener->LocalPort(), 4096);
    TcpPeer gone(listener->LocalPort(), 4096);
    ASSERT_TRUE(qvtest::WaitFor([&] { return listener->ClientCount() == 2; }));
    CVLStreamClient* pauseClient = listener->ClientAt(0);
    const std::uint32_t goneId = listener->ClientAt(1)->Id();

    // More than a bounded queue would have taken: a burst is never a reason to cut.
    std::string sent(8u << 20, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 7 + i / 4099);
    listener->Broadcast(sent.data(), static_cast<int>(sent.size()));
    EXPECT_EQ(listener->ClientCount(), 2u);
    const std::size_t queued = pauseClient->Queued();
    ASSERT_GT(queued, 0u);
    // Both readers' kernels take what their buffers hold first: what they still took after
    // the clock moved would be progress.
    std::uint64_t last = 0;
    auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(qvtest::WaitFor([&] {
        const auto now = std::chrono::steady_clock::now();
        const std::uint64_t left = pauseClient->Undelivered() + listener->ClientAt(1)->Undelivered();
        if (left != last) {
            last = left;
            since = now;
        }
        return now - since >= std::chrono::milliseconds(300);
    }));

    clock.Advance(CVLStreamClient::kStallMs - 1);
    qvtest::WaitFor([] { return false; }, std::chrono::milliseconds(250));
    EXPECT_EQ(owner.left, 0);
    // The paused reader takes something: its clock starts over.
    ASSERT_TRUE(qvtest::WaitFor([&] { pause.Pump(); return pauseClient->Queued() < queued; }));
    clock.Advance(1);
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.left == 1; }));
    EXPECT_EQ(stalled, std::vector<std::uint32_t>{goneId});
    EXPECT_TRUE(gone.WaitClosed());
    ASSERT_TRUE(qvtest::WaitFor([&] { pause.Pump(); return pause.got.size() == sent.size(); }));
    EXPECT_TRUE(pause.got == sent);
    EXPECT_EQ(owner.left, 1);
}

TEST(SharedListen, QueuedDataDrainInOrder)
{
    SharedOwner owner;
    auto listener = Listen(owner);
    TcpPeer peer(listener->LocalPort(), 4096);
    ASSERT_TRUE(qvtest::WaitFor([&] { return listener->ClientCount() == 1; }));
    std::string sent;
    for (int i = 0; i < 64; ++i) {
        std::string chunk(40000, static_cast<char>('a' + i % 26));
        sent += chunk;
        listener->Broadcast(chunk.data(), static_cast<int>(chunk.size()));
    }
    ASSERT_TRUE(qvtest::WaitFor([&] { peer.Pump(); return peer.got.size() == sent.size(); }));
    EXPECT_TRUE(peer.got == sent);
    EXPECT_EQ(owner.left, 0);
}

// Corked, the listener keeps what it is given (its queue flow still told past the high-water
// mark); uncorked, it writes it in order.
TEST(SharedListen, CorkedDataWaitsForTheUncorkAndKeepsItsOrder)
{
    SharedOwner owner;
    auto listener = Listen(owner);
    std::vector<bool> flow;
    listener->SetQueueFlowHandler([&](bool full) { flow.push_back(full); });
    TcpPeer peer(listener->LocalPort());
    ASSERT_TRUE(qvtest::WaitFor([&] { return listener->ClientCount() == 1; }));
    listener->Cork(true);
    std::string sent;
    for (int i = 0; i < 40; ++i) {
        std::string chunk(40000, static_cast<char>('a' + i % 26));
        sent += chunk;
        listener->Broadcast(chunk.data(), static_cast<int>(chunk.size()));
    }
    EXPECT_EQ(listener->ClientAt(0)->Queued(), sent.size());
    EXPECT_EQ(flow, std::vector<bool>{true});
    listener->Cork(false);
    ASSERT_TRUE(qvtest::WaitFor([&] { peer.Pump(); return peer.got.size() == sent.size(); }));
    EXPECT_TRUE(peer.got == sent);
    EXPECT_EQ(flow, (std::vector<bool>{true, false}));
    EXPECT_EQ(owner.left, 0);
}

class MSOwner : public IVLSocketMSOwner {
public:
    int OnVisitorData(std::int32_t uid, const std::uint8_t* data, int length) override
    {
        visitorData.emplace_back(uid, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
        return length;
    }
    int SendSessionClose(std::int32_t uid) override
    {
        closes.push_back(uid);
        return 0;
    }
    void LogClientMessage(const std::string& text) override { clientLog.push_back(text); }
    void LogDeviceMessage(const std::string& text) override { deviceLog.push_back(text); }
    bool IsChannelRunning() const override { return true; }

    std::vector<std::pair<std::int32_t, std::string>> visitorData;
    std::vector<std::int32_t> closes;
    std::vector<std::string> clientLog;
    std::vector<std::string> deviceLog;
};

// The listener and its clients are the UI thread's: a call from another thread is a race
// the thread checks stop at once.
TEST(SharedListenDeathTest, HoldingReadingFromAnotherThreadAborts)
{
    if (!qvsys::CThreadOwner::Checking())
        GTEST_SKIP() << "thread checks are on in debug and sanitizer builds";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SharedOwner owner;
    auto listener = Listen(owner);
    EXPECT_DEATH(
        {
            std::thread other([&] { listener->HoldReading(true); });
            other.join();
        },
        "wrong thread: CVLListenBase::HoldReading");
}

TEST(MSListen, SessionsGetTheirOwnUidsAndEndBySweepOrByTheGateway)
{
    MSOwner owner;
    CVLSocketMSListen listener(owner);
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen(1024));
    TcpPeer a(listener.LocalPort());
    ASSERT_TRUE(qvtest::WaitFor([&] { return listener.GetSessionCount() == 1; }));
    TcpPeer b(listener.LocalPort());
    ASSERT_TRUE(qvtest::WaitFor([&] { return listener.GetSessionCount() == 2; }));
    ASSERT_EQ(owner.clientLog.size(), 2u);
    EXPECT_EQ(owner.clientLog[0].rfind("访问者接入. UID=1 Addr=127.0.0.1:", 0), 0u) << owner.clientLog[0];
    EXPECT_EQ(owner.clientLog[1].rfind("访问者接入. UID=2 Addr=127.0.0.1:", 0), 0u);

    a.Write("GET /a");
    b.Write("GET /b");
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.visitorData.size() == 2; }));
    for (const auto& [uid, text] : owner.visitorData)
        EXPECT_EQ(text, uid == 1 ? "GET /a" : "GET /b");

    listener.SendToSession(2, "to-b", 4);
    ASSERT_TRUE(qvtest::WaitFor([&] { b.Pump(); return b.got == "to-b"; }));
    EXPECT_EQ(listener.SendToSession(9, "x", 1), -1);

    // An unknown uid changes nothing; a known one is closed without telling the gateway.
    listener.CloseSession(7);
    EXPECT_TRUE(owner.deviceLog.empty());
    listener.CloseSession(2);
    EXPECT_EQ(owner.deviceLog.size(), 1u);
    EXPECT_EQ(owner.deviceLog[0].rfind("断开访问. UID=2", 0), 0u);
    EXPECT_TRUE(b.WaitClosed());
    EXPECT_TRUE(owner.closes.empty());

    // A visitor that leaves stays listed until the sweep.
    a.Close();
    ASSERT_TRUE(qvtest::WaitFor([&] { return listener.FindSession(1)->m_bClosed != 0; }));
    EXPECT_EQ(listener.GetSessionCount(), 1);
    listener.SweepClosedSessions();
    EXPECT_EQ(listener.GetSessionCount(), 0);
    EXPECT_EQ(owner.closes, std::vector<std::int32_t>{1});
    EXPECT_EQ(owner.clientLog.back().rfind("访问者关闭. UID=1", 0), 0u);
}

TEST(MSListen, UidsWrapAfterTenMillionAndOne)
{
    MSOwner owner;
    CVLSocketMSListen listener(owner);
    EXPECT_EQ(listener.NextUid(), 1);
    listener.SetUidCounter(10000000);
    EXPECT_EQ(listener.NextUid(), 10000001);
    EXPECT_EQ(listener.NextUid(), 1);
}

// Sends to a session whose program does not read until about `target` bytes wait in its
// queue (the socket buffers take theirs first), never past it.
void QueueUpTo(CVLSocketMSListen& listener, std::int32_t uid, std::size_t target)
{
    const std::string chunk(16u << 10, 'q');
    const CVLSocketMSClient* session = listener.FindSession(uid);
    ASSERT_NE(session, nullptr);
    for (int i = 0; i < 8192 && session->Queued() + chunk.size() <= target; ++i)
        ASSERT_EQ(listener.SendToSession(uid, chunk.data(), static_cast<int>(chunk.size())),
                  static_cast<int>(chunk.size()));
    ASSERT_GT(session->Queued() + chunk.size(), target);
}

std::size_t QueuedInAll(const CVLSocketMSListen& listener)
{
    std::size_t total = 0;
    for (std::size_t i = 0; i < listener.ClientCount(); ++i)
        total += listener.ClientAt(i)->Queued();
    return total;
}

// Two visitors that stop reading: each may queue up to its own mark; the one that passes it
// is no longer read itself (what it sends waits in its socket) until it has taken back to its
// low mark, while the other is read as before and the link is never held.
TEST(MSListen, AVisitorPastItsOwnMarkStopsOnlyItsOwnReading)
{
    MSOwner owner;
    CVLSocketMSListen listener(owner);
    const TVLQueueMarks& marks = listener.QueueMarks();
    std::vector<bool> flow;
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen(1024));
    listener.SetQueueFlowHandler([&](bool full) { flow.push_back(full); });
    TcpPeer a(listener.LocalPort(), 4096);
    TcpPeer b(listener.LocalPort(), 4096);
    ASSERT_TRUE(qvtest::WaitFor([&] { return listener.GetSessionCount() == 2; }));
    const auto said = [&](std::int32_t uid) {
        std::string out;
        for (const auto& [from, text] : owner.visitorData)
            if (from == uid)
                out += text;
        return out;
    };

    QueueUpTo(listener, 1, marks.clientHigh);
    QueueUpTo(listener, 2, marks.clientHigh);
    const std::string more(64u << 10, 'm');
    listener.SendToSession(1, more.data(), static_cast<int>(more.size()));
    EXPECT_TRUE(listener.FindSession(1)->IsOwnReadingHeld());
    EXPECT_FALSE(listener.FindSession(2)->IsOwnReadingHeld());

    // The first one's request waits; the second one's is read.
    a.Write("from a");
    b.Write("from b");
    ASSERT_TRUE(qvtest::WaitFor([&] { return said(2) == "from b"; }));
    EXPECT_FALSE(qvtest::WaitFor([&] { return !said(1).empty(); }, std::chrono::milliseconds(200)));

    // Once it took back to its low mark (its queue not yet empty) it is read again.
    std::size_t queuedAtRelease = 0;
    ASSERT_TRUE(qvtest::WaitFor([&] {
        a.Pump();
        if (!listener.FindSession(1)->IsOwnReadingHeld() && queuedAtRelease == 0)
            queuedAtRelease = listener.FindSession(1)->Queued() + 1;
        return said(1) == "from a";
    }));
    EXPECT_GT(queuedAtRelease, 1u);
    EXPECT_LE(queuedAtRelease - 1, marks.clientLow);
    EXPECT_GT(listener.FindSession(2)->Queued(), marks.clientLow);
    EXPECT_TRUE(flow.empty());
    EXPECT_FALSE(listener.IsQueueFull());
    // Everything reaches the reader in order.
    ASSERT_TRUE(qvtest::WaitFor([&] {
        a.Pump();
        return listener.FindSession(1)->Queued() == 0 && a.got.size() >= more.size() &&
               a.got.compare(a.got.size() - more.size(), more.size(), more) == 0;
    }));
    EXPECT_EQ(a.got.find('m'), a.got.size() - more.size());
}

// Visitors that all stop reading, each under its own mark: together past the common bound
// they hold the link, until visitors whose sessions the gateway ended have taken what waited
// for them and the rest is back at its low mark.
TEST(MSListen, AllVisitorsTogetherHoldTheLinkPastTheirCommonBound)
{
    MSOwner owner;
    CVLSocketMSListen listener(owner);
    const TVLQueueMarks& marks = listener.QueueMarks();
    std::vector<bool> flow;
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen(1024));
    listener.SetQueueFlowHandler([&](bool full) { flow.push_back(full); });
    const std::size_t each = marks.clientHigh - (256u << 10);
    const std::size_t count = marks.totalHigh / (each - (16u << 10)) + 1;
    std::vector<std::unique_ptr<TcpPeer>> peers;
    for (std::size_t i = 0; i < count; ++i) {
        peers.push_back(std::make_unique<TcpPeer>(listener.LocalPort(), 4096));
        ASSERT_TRUE(qvtest::WaitFor([&] { return listener.ClientCount() == peers.size(); }));
    }
    for (std::size_t i = 0; i < count; ++i) {
        QueueUpTo(listener, static_cast<std::int32_t>(i + 1), each);
        EXPECT_EQ(!flow.empty(), QueuedInAll(listener) > marks.totalHigh) << i;
    }
    EXPECT_EQ(flow, std::vector<bool>{true});
    for (std::size_t i = 0; i < listener.ClientCount(); ++i)
        EXPECT_LE(listener.ClientAt(i)->Queued(), marks.clientHigh);

    // A session the gateway ends still counts with what waits for its visitor; as each such
    // visitor takes it and is closed, the total comes back, and the link goes on at its low mark.
    for (std::int32_t uid = 1; uid <= static_cast<std::int32_t>(count) && flow.size() < 2; ++uid) {
        listener.CloseSession(uid);
        EXPECT_EQ(flow.size(), 1u) << uid;
        TcpPeer& visitor = *peers[static_cast<std::size_t>(uid - 1)];
        ASSERT_TRUE(qvtest::WaitFor([&] { return !visitor.Pump(); })) << uid;
        EXPECT_EQ(flow.size() == 2, QueuedInAll(listener) <= marks.totalLow) << uid;
    }
    EXPECT_EQ(flow, (std::vector<bool>{true, false}));
    EXPECT_GT(listener.GetSessionCount(), 0);
}

// Out of descriptors with connections waiting, each kind's listener (1, 6, 4) is told of them
// again only after a pause instead of at once, logs the spell once as it starts and once, with
// its count of failed accepts, when descriptors are free and it takes the waiting connections.
TEST(LocalListeners, OutOfDescriptorsTheyPauseLogOnceAndTakeTheQueueOnceFree)
{
    if (const char* why = qvtest::CDescriptorFill::Unusable())
        GTEST_SKIP() << why;
    SharedOwner shared;
    MSOwner ms;
    struct Kind {
        const char* name;
        std::function<std::unique_ptr<CVLListenBase>()> make;
    };
    const Kind kinds[] = {
        {"kind 1", [&] { return std::make_unique<CVLSocketListen>(shared); }},
        {"kind 6", [&] { return std::make_unique<CVLSocketPnPListen>(shared); }},
        {"kind 4", [&] { return std::make_unique<CVLSocketMSListen>(ms); }},
    };
    constexpr std::size_t kWaiting = 20;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<CVLListenBase> listener = kind.make();
        shared.listener = dynamic_cast<CVLSharedListen*>(listener.get());
        ASSERT_TRUE(listener->Create(0, SOCK_STREAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
        ASSERT_TRUE(listener->Listen(1024));
        std::vector<std::string> lines;
        listener->SetShortageLog([&](const std::string& line) { lines.push_back(line); });
        // Made before the table fills; they connect once it is full (a connect takes none).
        std::vector<int> peers;
        struct Closer {
            std::vector<int>& fds;
            ~Closer()
            {
                for (int fd : fds)
                    ::close(fd);
            }
        } closer{peers};
        for (std::size_t i = 0; i < kWaiting; ++i)
            peers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(listener->LocalPort()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        qvtest::CDescriptorFill fill;
        ASSERT_TRUE(fill.Full());
        for (int fd : peers)
            ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        ASSERT_TRUE(qvtest::WaitFor([&] { return !lines.empty(); }));
        const auto spellStart = std::chrono::steady_clock::now();
        EXPECT_EQ(lines[0], AcceptPausedLine(qvsys::WSAEMFILE));
        // A while of it on this thread's loop: a try per pause, and no further line.
        EXPECT_FALSE(qvtest::WaitFor([&] { return lines.size() > 1; }, std::chrono::milliseconds(1000)));
        EXPECT_EQ(listener->ClientCount(), 0u);

        fill.Free();
        const auto spellMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - spellStart).count();
        ASSERT_TRUE(qvtest::WaitFor([&] { return listener->ClientCount() == kWaiting && lines.size() == 2; }))
            << listener->ClientCount() << " " << lines.size();
        const std::string prefix = AcceptResumedLine(0).substr(0, AcceptResumedLine(0).find('0'));
        ASSERT_EQ(lines[1].rfind(prefix, 0), 0u) << lines[1];
        const unsigned long long failures = std::stoull(lines[1].substr(prefix.size()));
        EXPECT_EQ(lines[1], AcceptResumedLine(failures));
        EXPECT_GE(failures, 1u);
        EXPECT_LE(failures, static_cast<unsigned long long>(spellMs / qvsys::kShortagePauseMs + 3));
        shared.listener = nullptr;
    }
}

class UdpOwner : public IVLUdpOwner, public qvsys::CMsgTarget {
public:
    int OnLocalData(const std::uint8_t* data, int length) override
    {
        got.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        return length;
    }
    qvsys::MsgTargetId LocalTarget() const override { return TargetId(); }
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override
    {
        if (code != WM_LOCAL_UDP_SOCKET || !socket || static_cast<int>(wParam) != socket->Handle())
            return;
        if (lParam == qvsys::FD_WRITE)
            socket->SetWritable();
        else if (lParam == qvsys::FD_READ)
            results.push_back(socket->ReadDatagram());
    }
    CVLUdpBase* socket = nullptr;
    std::vector<std::string> got;
    std::vector<int> results;
};

// A UDP peer bound to an address of the loopback net.
struct UdpPeer {
    explicit UdpPeer(const char* addr = "127.0.0.1")
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = ::inet_addr(addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        timeval tv{qvtest::PatientMs(5000) / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~UdpPeer() { ::close(fd); }
    void SendTo(int toPort, const std::string& s)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(toPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd, s.data(), s.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    std::string Recv()
    {
        char buf[70000];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
    int fd;
    int port = 0;
};

int FreeUdpPort()
{
    return qvtest::FreePort(SOCK_DGRAM);
}

TEST(UdpEndpoint, AcceptsThePeersAddressAnswersTheLastSenderAndDropsOversize)
{
    UdpPeer peer;
    UdpPeer stranger("127.0.0.2");
    UdpOwner owner;
    const int local = FreeUdpPort();
    CVLUdpSocket sock("127.0.0.1", local, "127.0.0.1", 0, owner);
    owner.socket = &sock;
    EXPECT_EQ(sock.ReadDatagram(), -1);  // not open
    ASSERT_EQ(sock.Open(), 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return sock.IsWritable(); }));

    peer.SendTo(local, "one");
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.got.size() == 1; }));
    EXPECT_EQ(owner.got[0], "one");
    // Peer port 0: the answer goes to the last sender's port.
    EXPECT_EQ(sock.SendDatagram("back", 4), 4);
    EXPECT_EQ(peer.Recv(), "back");

    stranger.SendTo(local, "foreign");
    ASSERT_TRUE(qvtest::WaitFor([&] { return !owner.results.empty() && owner.results.back() == -9; }));

    peer.SendTo(local, std::string(CVLUdpSocket::kBufferSize + 1, 'x'));
    peer.SendTo(local, "after");
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.got.size() == 2; }));
    EXPECT_EQ(owner.got[1], "after");

    // The port is this socket's alone.
    UdpOwner other;
    CVLUdpSocket clash("127.0.0.1", local, "127.0.0.1", 0, other);
    EXPECT_EQ(clash.Open(), -3);
}

TEST(UdpEndpoint, FixedPeerPortAndEmptyPeerAddress)
{
    UdpPeer peer;
    UdpPeer answerHere;
    UdpOwner owner;
    const int local = FreeUdpPort();
    CVLUdpSocket sock({}, local, "127.0.0.1", answerHere.port, owner);
    owner.socket = &sock;
    ASSERT_EQ(sock.Open(), 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return sock.IsWritable(); }));
    peer.SendTo(local, "q");
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.got.size() == 1; }));
    sock.SendDatagram("a", 1);
    EXPECT_EQ(answerHere.Recv(), "a");

    UdpOwner bcastOwner;
    CVLCanUdpSocket can({}, FreeUdpPort(), {}, 5000, bcastOwner);
    EXPECT_EQ(can.PeerAddress().sin_addr.s_addr, htonl(INADDR_BROADCAST));
}

} // namespace
