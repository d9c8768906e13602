// The adapter relay over loopback: a local client as the adapter's tunnel, the run window as
// a recording owner, the gateway's bytes fed in as the window would.
#include "common/sys/FakeClock.h"
#include "common/sys/MsgTarget.h"
#include "common/sys/SockError.h"
#include "porthub/channels/remote/PPVSocketListen.h"
#include "testpeers/LocalStream.h"
#include "testpeers/LoopbackTcp.h"
#include "tests/support/DescriptorFill.h"
#include "tests/support/TestClock.h"
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qvporthub {
namespace {

class TOwner : public qvsys::CMsgTarget, public IPPRelayOwner {
public:
    void QueueLocalChunk(std::unique_ptr<TPPChunk> chunk) override
    {
        std::lock_guard guard(lock);
        local.append(chunk->m_bytes.begin(), chunk->m_bytes.end());
        ++chunks;
        asksAtChunk = asks.load();
    }
    // Asked once each round of the listener's loop, after the client's read is done.
    bool IsTunnelBusy() const override
    {
        ++asks;
        return busy.load();
    }
    bool IsLinkHeld() const override { return held.load(); }
    // The listener has come round its loop since the last chunk: what it does after taking a
    // read (the client's activity stamp) is done.
    bool RoundAfterChunk()
    {
        std::lock_guard guard(lock);
        return asks.load() > asksAtChunk;
    }
    qvsys::MsgTargetId RelayTarget() const override { return TargetId(); }
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override
    {
        if (code == WM_PP_ACCEPT_SHORTAGE)
            shortage.emplace_back(wParam, lParam);
        else
            events.push_back(code);
        if (code == WM_PP_CLIENT_LEFT)
            undelivered.push_back(static_cast<std::uint64_t>(lParam));
    }
    std::string Local()
    {
        std::lock_guard guard(lock);
        return local;
    }
    std::mutex lock;
    std::string local;
    int chunks = 0;
    std::atomic<bool> busy{false};
    std::atomic<bool> held{false};
    mutable std::atomic<long> asks{0};
    long asksAtChunk = 0;
    std::vector<std::uint32_t> events;   // UI thread
    std::vector<std::uint64_t> undelivered;  // UI thread: of each WM_PP_CLIENT_LEFT
    std::vector<std::pair<qvsys::WPARAM, qvsys::LPARAM>> shortage;  // UI thread
};

// Reads what is there within the timeout (stretched); "" with eof set when the peer closed.
std::string ReadSome(int fd, bool& eof, std::size_t want = 1, int timeoutMs = 5000)
{
    std::string out;
    eof = false;
    while (out.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, qvtest::PatientMs(timeoutMs)) <= 0)
            break;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            eof = true;
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

class PPRelay : public ::testing::Test {
protected:
    void SetUp() override
    {
        listen = std::make_unique<CPPVSocketListen>(false, &owner);
        ASSERT_EQ(listen->Open(0), 0);
        port = listen->LocalPort();
        listen->StartThread();
    }
    void TearDown() override
    {
        listen.reset();
        for (int fd : fds)
            ::close(fd);
    }
    int Client()
    {
        const int fd = qvpeers::ConnectLoopback(port);
        fds.push_back(fd);
        return fd;
    }
    std::size_t Count(std::uint32_t code)
    {
        return static_cast<std::size_t>(std::count(owner.events.begin(), owner.events.end(), code));
    }
    // A client that reads nothing, sent more gateway bytes than its socket takes (into
    // `sent`), once nothing moves any more; -1 when it did not come to that.
    int StalledClient(std::uint64_t& sent)
    {
        listen->SetGate(true);
        const int fd = qvpeers::ConnectLoopback(port, 64 << 10);
        fds.push_back(fd);
        if (!qvtest::WaitFor([&] { return Count(WM_PP_CLIENT_JOINED) == 1; }))
            return -1;
        const std::string piece(64 << 10, 'g');
        for (int i = 0; i < 128; ++i, sent += piece.size())
            listen->Enqueue(reinterpret_cast<const std::uint8_t*>(piece.data()),
                            static_cast<std::int32_t>(piece.size()));
        // The client's kernel has taken what it takes: nothing moves any more.
        std::uint64_t last = 0;
        auto since = std::chrono::steady_clock::now();
        const bool still = qvtest::WaitFor([&] {
            const auto now = std::chrono::steady_clock::now();
            if (const std::uint64_t queued = listen->Worker().QueuedBytes(); queued != last) {
                last = queued;
                since = now;
            }
            return last > 0 && now - since >= std::chrono::milliseconds(300);
        });
        return still ? fd : -1;
    }
    // What the client reads until its stream ends; reset: it ended by a reset.
    static std::uint64_t ReadToEnd(int fd, bool& reset)
    {
        std::uint64_t got = 0;
        for (;;) {
            char buf[65536];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                reset = n < 0 && errno == ECONNRESET;
                return got;
            }
            got += static_cast<std::uint64_t>(n);
        }
    }

    // First: the listener's thread reads it until the listener has gone.
    qvtest::TestClock testClock;
    TOwner owner;
    std::unique_ptr<CPPVSocketListen> listen;
    int port = 0;
    std::vector<int> fds;
};

TEST_F(PPRelay, GateClosedRefusesThenRelaysBothWays)
{
    EXPECT_EQ(listen->ReceiveSize(), 7168);
    bool eof = false;
    const int early = Client();
    ReadSome(early, eof);
    EXPECT_TRUE(eof);
    EXPECT_TRUE(owner.events.empty());

    listen->SetGate(true);
    const int fd = Client();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Count(WM_PP_CLIENT_JOINED) == 1; }));
    ASSERT_EQ(::send(fd, "hello", 5, 0), 5);
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.Local() == "hello"; }));
    listen->Enqueue(reinterpret_cast<const std::uint8_t*>("world"), 5);
    listen->Enqueue(nullptr, 0);
    EXPECT_EQ(ReadSome(fd, eof, 5), "world");

    // A second client replaces the first.
    const int second = Client();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Count(WM_PP_CLIENT_JOINED) == 2; }));
    EXPECT_EQ(Count(WM_PP_CLIENT_LEFT), 1u);
    EXPECT_EQ(owner.events, (std::vector<std::uint32_t>{WM_PP_CLIENT_JOINED, WM_PP_CLIENT_LEFT, WM_PP_CLIENT_JOINED}));
    ReadSome(fd, eof);
    EXPECT_TRUE(eof);
    listen->Enqueue(reinterpret_cast<const std::uint8_t*>("two"), 3);
    EXPECT_EQ(ReadSome(second, eof, 3), "two");

    // Dropped on request; without a client the request changes nothing.
    EXPECT_EQ(listen->DropClient(), 1);
    ASSERT_TRUE(qvtest::WaitFor([&] { return Count(WM_PP_CLIENT_LEFT) == 2; }));
    ReadSome(second, eof);
    EXPECT_TRUE(eof);
    EXPECT_EQ(listen->DropClient(), 0);
    // Gateway data with no client is dropped, not queued.
    listen->Enqueue(reinterpret_cast<const std::uint8_t*>("lost"), 4);
    EXPECT_EQ(listen->Worker().QueuedChunks(), 0u);
}

TEST_F(PPRelay, SilentClientClosedAfterSixtySeconds)
{
    qvsys::CFakeClock& clock = testClock.Fake(1700000000);
    listen->SetGate(true);
    const int fd = Client();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Count(WM_PP_CLIENT_JOINED) == 1; }));
    clock.AdvanceSeconds(60);
    listen->Wake();
    ASSERT_EQ(::send(fd, "x", 1, 0), 1);   // activity: the count starts again
    // The listener stamps the activity after it has handed the bytes over: the clock moves
    // only once it has, or the stamp would be taken at the later time.
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.Local() == "x" && owner.RoundAfterChunk(); }));
    clock.AdvanceSeconds(60);
    listen->Wake();
    EXPECT_FALSE(qvtest::WaitFor([&] { return Count(WM_PP_CLIENT_LEFT) == 1; }, std::chrono::milliseconds(200)));
    clock.AdvanceSeconds(1);
    listen->Wake();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Count(WM_PP_CLIENT_LEFT) == 1; }));
}

// Only what a client sends counts: one that takes the gateway's bytes all along and sends
// nothing is closed once it has been silent for more than 60 s since it joined.
TEST_F(PPRelay, ClientThatOnlyTakesGatewayBytesIsClosedAfterSixtySeconds)
{
    qvsys::CFakeClock& clock = testClock.Fake(1700000000);
    listen->SetGate(true);
    const int fd = Client();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Count(WM_PP_CLIENT_JOINED) == 1; }));
    // Two rounds of the listener's loop after now: the second began after the clock moved.
    // Each is woken, so that neither waits out its poll.
    const auto twoRounds = [&] {
        const long asks = owner.asks.load();
        listen->Wake();
        if (!qvtest::WaitFor([&] { return owner.asks.load() >= asks + 1; }))
            return false;
        listen->Wake();
        return static_cast<bool>(qvtest::WaitFor([&] { return owner.asks.load() >= asks + 2; }));
    };
    bool eof = false;
    for (const char* reply : {"first", "again"}) {
        clock.AdvanceSeconds(30);
        listen->Enqueue(reinterpret_cast<const std::uint8_t*>(reply), 5);
        ASSERT_EQ(ReadSome(fd, eof, 5), reply);
        ASSERT_TRUE(twoRounds());
    }
    // 60 s since it joined, the last reply taken just now: not yet.
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    EXPECT_EQ(Count(WM_PP_CLIENT_LEFT), 0u);
    clock.AdvanceSeconds(1);
    listen->Wake();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Count(WM_PP_CLIENT_LEFT) == 1; }));
    ReadSome(fd, eof);
    EXPECT_TRUE(eof);
}

// While the link holds the relay, the client's bytes wait unread in its socket: it has sent,
// and is not closed as silent however long the hold lasts. One that sends nothing is closed
// after 60 s, held or not.
TEST_F(PPRelay, AHeldClientWhoseBytesWaitIsNotTakenForSilent)
{
    qvsys::CFakeClock& clock = testClock.Fake(1700000000);
    listen->SetGate(true);
    const int fd = Client();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Count(WM_PP_CLIENT_JOINED) == 1; }));
    // Rounds of the listener's loop begun after now (each looks at the hold anew).
    const auto rounds = [&](long n) {
        const long asks = owner.asks.load();
        for (long i = 1; i <= n; ++i) {
            listen->Wake();
            if (!qvtest::WaitFor([&] { return owner.asks.load() >= asks + i; }))
                return false;
        }
        return true;
    };
    owner.held = true;
    ASSERT_TRUE(rounds(1));
    ASSERT_EQ(::send(fd, "held", 4, 0), 4);
    clock.AdvanceSeconds(CPPVSocketListen::kIdleSeconds + 1);
    ASSERT_TRUE(rounds(3));
    EXPECT_EQ(Count(WM_PP_CLIENT_LEFT), 0u);
    EXPECT_EQ(owner.Local(), "");
    owner.held = false;
    listen->Wake();
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.Local() == "held" && owner.RoundAfterChunk(); }));

    // Held again, and silent: closed after the limit all the same.
    owner.held = true;
    ASSERT_TRUE(rounds(2));
    clock.AdvanceSeconds(CPPVSocketListen::kIdleSeconds + 1);
    listen->Wake();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Count(WM_PP_CLIENT_LEFT) == 1; }));
    bool eof = false;
    ReadSome(fd, eof);
    EXPECT_TRUE(eof);
}

// A client dropped while the gateway's bytes wait for it is told by a reset, and the notice
// counts what it never got: with what it can still read, that is everything sent to it.
TEST_F(PPRelay, ADroppedClientIsResetAndItsLostBytesCounted)
{
    std::uint64_t sent = 0;
    const int fd = StalledClient(sent);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(listen->DropClient(), 1);
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.undelivered.size() == 1; }));
    bool reset = false;
    const std::uint64_t got = ReadToEnd(fd, reset);
    EXPECT_TRUE(reset);
    EXPECT_GT(owner.undelivered[0], 0u);
    EXPECT_EQ(owner.undelivered[0] + got, sent);
}

// The same while the worker is busy elsewhere (here in its drain notice, right after a
// write) as the client goes: its duplicate of the socket stays open meanwhile, and the
// kernel must not send on what was counted. The next client's count holds its own bytes
// only, though the worker still holds the chunks of the one before.
TEST_F(PPRelay, AClientDroppedWhileTheWorkerIsBusyGetsNothingAfterTheCount)
{
    std::uint64_t sent = 0;
    const int fd = StalledClient(sent);
    ASSERT_GE(fd, 0);
    CPPRelayWorker& worker = listen->Worker();
    ASSERT_GT(worker.QueuedChunks(), 1u);
    // Shared with the notice, which may still be returning when the test ends.
    struct Latch {
        std::mutex lock;
        std::condition_variable cv;
        bool held = false;
        bool open = false;
    };
    const auto latch = std::make_shared<Latch>();
    worker.SetDrainNotice([latch, test = std::this_thread::get_id()] {
        if (std::this_thread::get_id() == test)
            return;  // only the worker is held here
        std::unique_lock hold(latch->lock);
        latch->held = true;
        latch->cv.wait(hold, [&] { return latch->open; });
    });
    struct Release {
        std::shared_ptr<Latch> latch;
        ~Release()
        {
            std::lock_guard guard(latch->lock);
            latch->open = true;
            latch->cv.notify_all();
        }
    } release{latch};
    // The client reads, a buffer at a time, until the worker has written one more chunk
    // whole and stops in the notice: its socket holds unsent bytes again then.
    worker.ArmDrainNotice(worker.QueuedChunks() - 1);
    std::uint64_t got = 0;
    ASSERT_TRUE(qvtest::WaitFor([&] {
        char buf[65536];
        if (const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT); n > 0)
            got += static_cast<std::uint64_t>(n);
        std::lock_guard guard(latch->lock);
        return latch->held;
    }));
    EXPECT_EQ(listen->DropClient(), 1);
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.undelivered.size() == 1; }));
    bool reset = false;
    got += ReadToEnd(fd, reset);
    EXPECT_TRUE(reset);
    EXPECT_EQ(owner.undelivered[0] + got, sent);

    Client();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Count(WM_PP_CLIENT_JOINED) == 2; }));
    listen->Enqueue(reinterpret_cast<const std::uint8_t*>("next"), 4);
    EXPECT_EQ(listen->DropClient(), 1);
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.undelivered.size() == 2; }));
    EXPECT_EQ(owner.undelivered[1], 4u);
}

// The client also speaks now and then, as the adapter's tunnel does while it receives: the
// transfer spans more than two minutes of the relay's clock and is never cut as silent.
TEST_F(PPRelay, SlowClientGetsEveryByteOnceInOrder)
{
    qvsys::CFakeClock& clock = testClock.Fake(1700000000);
    listen->SetGate(true);
    const int fd = Client();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Count(WM_PP_CLIENT_JOINED) == 1; }));
    // More than the socket buffers hold: the worker waits on a full socket, gives a chunk
    // up for a while and resumes it where it stopped.
    std::string sent;
    for (int i = 0; i < 1200; ++i) {
        std::string chunk(15000, '\0');
        for (std::size_t j = 0; j < chunk.size(); ++j)
            chunk[j] = static_cast<char>((i * 7 + j) % 251);
        listen->Enqueue(reinterpret_cast<const std::uint8_t*>(chunk.data()), static_cast<std::int32_t>(chunk.size()));
        sent += chunk;
    }
    // Nothing is read for longer than the sender's patience.
    EXPECT_FALSE(qvtest::WaitFor([] { return false; }, std::chrono::milliseconds(1300)));
    bool eof = false;
    std::string got;
    std::string said;
    for (int quarter = 0; quarter < 3 && !eof; ++quarter) {
        got += ReadSome(fd, eof, sent.size() / 4, 10000);
        said += 'k';
        ASSERT_EQ(::send(fd, "k", 1, 0), 1);
        // Its words are stamped before the clock moves on (see the silent client).
        ASSERT_TRUE(qvtest::WaitFor([&] { return owner.Local() == said && owner.RoundAfterChunk(); }));
        clock.AdvanceSeconds(45);
        listen->Wake();
    }
    got += ReadSome(fd, eof, sent.size() - got.size(), 10000);
    EXPECT_FALSE(eof);
    EXPECT_EQ(Count(WM_PP_CLIENT_LEFT), 0u);
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
}

// Packed chunks are unpacked by the worker in their place among the others; one that does
// not unpack is dropped alone. The drain notice comes once, when the queue has gone down.
TEST_F(PPRelay, PackedChunksKeepTheirPlaceAndTheDrainNoticeComesOnce)
{
    listen->SetGate(true);
    const int fd = Client();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Count(WM_PP_CLIENT_JOINED) == 1; }));
    CPPRelayWorker& worker = listen->Worker();
    worker.SetUnpacker([](TPPChunk& chunk) {
        if (chunk.m_bytes.size() != static_cast<std::size_t>(chunk.m_nPackedRaw))
            return false;
        for (std::uint8_t& b : chunk.m_bytes)
            b = static_cast<std::uint8_t>(std::toupper(b));
        return true;
    });
    std::atomic<int> notices{0};
    worker.SetDrainNotice([&] { ++notices; });
    const auto bytes = [](const char* text) { return reinterpret_cast<const std::uint8_t*>(text); };
    worker.Enqueue(bytes("ab"), 2);
    worker.EnqueuePacked(bytes("cd"), 2, 2);
    worker.EnqueuePacked(bytes("xyz"), 3, 99);
    worker.Enqueue(bytes("ef"), 2);
    bool eof = false;
    EXPECT_EQ(ReadSome(fd, eof, 6), "abCDef");

    // Nothing waits (once the worker has counted off what it wrote): the notice comes at once.
    ASSERT_TRUE(qvtest::WaitFor([&] { return worker.QueuedChunks() == 0; }));
    worker.ArmDrainNotice(0);
    EXPECT_EQ(notices.load(), 1);
    // More than the socket takes while the client does not read: it comes once all is out.
    const std::string block(15000, 'q');
    for (int i = 0; i < 1200; ++i)
        worker.Enqueue(bytes(block.c_str()), static_cast<std::int32_t>(block.size()));
    worker.ArmDrainNotice(0);
    EXPECT_EQ(notices.load(), 1);
    EXPECT_EQ(ReadSome(fd, eof, block.size() * 1200, 10000).size(), block.size() * 1200);
    ASSERT_TRUE(qvtest::WaitFor([&] { return notices.load() == 2; }));
    EXPECT_FALSE(qvtest::WaitFor([&] { return notices.load() > 2; }, std::chrono::milliseconds(100)));
}

TEST_F(PPRelay, CloseEndsTheClientAndBusyTunnelHoldsReading)
{
    listen->SetGate(true);
    const int fd = Client();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Count(WM_PP_CLIENT_JOINED) == 1; }));
    owner.busy = true;
    ASSERT_EQ(::send(fd, "abc", 3, 0), 3);
    // Reading goes on after at most ten short waits, even while the tunnel stays busy.
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.Local() == "abc"; }));
    owner.busy = false;
    listen->Close();
    EXPECT_FALSE(listen->IsRunning());
    bool eof = false;
    ReadSome(fd, eof);
    EXPECT_TRUE(eof);
    EXPECT_LT(qvpeers::ConnectLoopback(port), 0);
}

// CPU time of this process so far, user and system.
std::chrono::microseconds ProcessCpu()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const auto us = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    return us(u.ru_utime) + us(u.ru_stime);
}

// Out of descriptors with a hundred connections waiting: the listener tries again only every
// kShortagePauseMs instead of spinning on the listen socket that stays readable, tells the
// window once, and once descriptors are free takes the queue and serves a client whole.
TEST_F(PPRelay, OutOfDescriptorsItPausesTellsOnceAndServesOnceTheyAreFree)
{
    listen->SetGate(true);
    // Made before the table fills; they connect once it is full (a connect takes none).
    std::vector<int> waiting;
    for (int i = 0; i < 100; ++i) {
        waiting.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_GE(waiting.back(), 0);
        fds.push_back(waiting.back());
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (const char* why = qvtest::CDescriptorFill::Unusable())
        GTEST_SKIP() << why;
    qvtest::CDescriptorFill fill;
    ASSERT_TRUE(fill.Full());
    for (int fd : waiting)
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return !owner.shortage.empty(); }));
    const auto spellStart = std::chrono::steady_clock::now();
    EXPECT_EQ(owner.shortage[0].first, 0u);
    EXPECT_EQ(owner.shortage[0].second, qvsys::WSAEMFILE);

    // Two seconds of it: the listener's thread, the only one awake here, takes a few ms of
    // them (spinning, it took all).
    const auto cpuBefore = ProcessCpu();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto cpu = ProcessCpu() - cpuBefore;
    EXPECT_LT(cpu, std::chrono::milliseconds(200)) << cpu.count() << " us";
    EXPECT_FALSE(qvtest::WaitFor([&] { return owner.shortage.size() > 1; }, std::chrono::milliseconds(200)));
    EXPECT_TRUE(owner.events.empty());

    fill.Free();
    const auto spellMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - spellStart).count();
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.shortage.size() == 2 && Count(WM_PP_CLIENT_JOINED) == 1; }));
    // Told the end with its count: about one try per pause, never a spin's thousands.
    EXPECT_EQ(owner.shortage[1].first, 1u);
    EXPECT_GE(owner.shortage[1].second, 1);
    EXPECT_LE(owner.shortage[1].second, spellMs / qvsys::kShortagePauseMs + 3);

    // A client that comes now is served both ways, byte for byte.
    const int fd = Client();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Count(WM_PP_CLIENT_JOINED) == 2; }));
    const std::string up = qvpeers::RandomBytes(1u << 20, 3);
    std::thread writer([&] { ::send(fd, up.data(), up.size(), MSG_NOSIGNAL); });
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.Local().size() >= up.size(); }));
    writer.join();
    EXPECT_TRUE(owner.Local() == up);
    const std::string down = qvpeers::RandomBytes(1u << 20, 4);
    for (std::size_t at = 0; at < down.size(); at += 15000) {
        const std::size_t n = std::min<std::size_t>(15000, down.size() - at);
        listen->Enqueue(reinterpret_cast<const std::uint8_t*>(down.data() + at), static_cast<std::int32_t>(n));
    }
    bool eof = false;
    EXPECT_TRUE(ReadSome(fd, eof, down.size(), qvtest::PatientMs(10000)) == down);
    EXPECT_EQ(owner.shortage.size(), 2u);
}

// How a connection behaves once it is made.
enum class EArrival { Live, Reset, Close, HalfClose, HalfCloseAfterData };

int Arrive(int port, EArrival how)
{
    const int fd = qvpeers::ConnectLoopback(port);
    if (fd < 0)
        return fd;
    if (how == EArrival::Reset) {
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    if (how == EArrival::HalfCloseAfterData)
        ::send(fd, "said", 4, MSG_NOSIGNAL);
    if (how == EArrival::HalfClose || how == EArrival::HalfCloseAfterData)
        ::shutdown(fd, SHUT_WR);
    if (how == EArrival::Reset || how == EArrival::Close) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Connections that wait together are taken in one go: one whose client has already gone
// (reset, closed, or half-closed with nothing to say) is closed and reported to nobody; of
// the live ones only the last counts, the earlier ones are closed unreported. A half-close
// after data is a client that still had something to say.
TEST_F(PPRelay, ConnectionsWaitingTogetherServeOnlyTheLastLiveOne)
{
    using enum EArrival;
    struct Case {
        const char* name;
        std::vector<EArrival> batch;
        int served;   // index of the connection that becomes the client, -1 none
    };
    const Case cases[] = {
        {"gone only", {Reset, Close, HalfClose}, -1},
        {"live, then gone", {Live, Reset, Close, HalfClose}, 0},
        {"two live, gone between and after", {Live, Reset, Live, Close}, 2},
        {"a half-close after data", {Reset, HalfCloseAfterData}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listen.reset();
        owner.events.clear();
        owner.local.clear();
        // Queued before the thread looks: all of them wait together.
        listen = std::make_unique<CPPVSocketListen>(false, &owner);
        ASSERT_EQ(listen->Open(0), 0);
        port = listen->LocalPort();
        listen->SetGate(true);
        std::vector<int> batch;
        for (EArrival how : c.batch) {
            batch.push_back(Arrive(port, how));
            if (batch.back() >= 0)
                fds.push_back(batch.back());
        }
        listen->StartThread();
        std::vector<std::uint32_t> want;
        if (c.served >= 0) {
            want.push_back(WM_PP_CLIENT_JOINED);
            ASSERT_TRUE(qvtest::WaitFor([&] { return owner.events.size() >= 1; }));
            if (c.batch[static_cast<std::size_t>(c.served)] == HalfCloseAfterData) {
                ASSERT_TRUE(qvtest::WaitFor([&] { return owner.Local() == "said"; }));
                want.push_back(WM_PP_CLIENT_LEFT);
                ASSERT_TRUE(qvtest::WaitFor([&] { return owner.events.size() >= 2; }));
            }
        }
        // A client after them (when none of them was served it may come with them) shows
        // that they have all been looked at.
        const int probe = Client();
        if (c.served >= 0 && c.batch[static_cast<std::size_t>(c.served)] != HalfCloseAfterData)
            want.push_back(WM_PP_CLIENT_LEFT);
        want.push_back(WM_PP_CLIENT_JOINED);
        ASSERT_TRUE(qvtest::WaitFor([&] { return owner.events.size() >= want.size(); }));
        EXPECT_FALSE(qvtest::WaitFor([&] { return owner.events.size() > want.size(); }, std::chrono::milliseconds(200)));
        EXPECT_EQ(owner.events, want);
        // Every live one but the probe has been closed; the probe is served.
        bool eof = false;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (batch[i] < 0)
                continue;
            ReadSome(batch[i], eof, 1, qvtest::PatientMs(5000));
            EXPECT_TRUE(eof) << "connection " << i;
        }
        listen->Enqueue(reinterpret_cast<const std::uint8_t*>("probe"), 5);
        EXPECT_EQ(ReadSome(probe, eof, 5), "probe");
    }
}

TEST(PPRelayOpen, PortInUseFailsTheBind)
{
    TOwner owner;
    CPPVSocketListen first(true, &owner);
    ASSERT_EQ(first.Open(0), 0);
    EXPECT_EQ(first.ReceiveSize(), 15360);
    CPPVSocketListen second(true, &owner);
    EXPECT_EQ(second.Open(first.LocalPort()), -3);
    EXPECT_EQ(second.Open(70000), -3);
}

} // namespace
} // namespace qvporthub
