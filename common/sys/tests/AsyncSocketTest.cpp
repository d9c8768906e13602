#include "common/sys/AsyncSocket.h"
#include "common/sys/SockError.h"
#include "common/sys/WorkerThread.h"
#include "tests/support/DescriptorFill.h"
#include "tests/support/HeldNames.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using qvsys::CAsyncSocket;

namespace {

// Records every event; reads everything on OnReceive unless told not to.
struct Peer : CAsyncSocket {
    std::vector<std::string> events;
    std::vector<int> connectErrors;
    std::vector<int> closeErrors;
    std::string data;
    int sendReady = 0;
    int receiveNotices = 0;
    bool autoRead = true;
    bool loopBeforeReading = false;  // runs the event loop inside the handler first (a message box)
    std::vector<QThread*> threads;

    void Drain()
    {
        char buf[65536];
        int n;
        while ((n = Receive(buf, sizeof buf)) > 0)
            data.append(buf, static_cast<size_t>(n));
    }
    void OnConnect(int e) override
    {
        events.push_back("connect");
        connectErrors.push_back(e);
        threads.push_back(QThread::currentThread());
    }
    void OnSend(int) override
    {
        events.push_back("send");
        ++sendReady;
    }
    void OnReceive(int) override
    {
        events.push_back("receive");
        ++receiveNotices;
        threads.push_back(QThread::currentThread());
        if (loopBeforeReading)
            for (int i = 0; i < 50; ++i)
                QCoreApplication::processEvents();
        if (autoRead)
            Drain();
    }
    void OnClose(int e) override
    {
        events.push_back("close");
        closeErrors.push_back(e);
    }
    void CloseFromReads() { SetCloseFromReads(true); }
};

struct Listener : CAsyncSocket {
    std::vector<std::unique_ptr<Peer>> accepted;
    int notices = 0;
    int paused = 0;  // accepts that failed for want of descriptors
    void OnAccept(int) override
    {
        ++notices;
        auto p = std::make_unique<Peer>();
        if (Accept(*p))
            accepted.push_back(std::move(p));
        else if (IsAcceptPaused())
            ++paused;
    }
};

// A listener on a free loopback port with one connected client.
class Connected : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(listener.Create(0, SOCK_STREAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
        ASSERT_TRUE(listener.Listen());
        port = listener.LocalPort();
        ASSERT_NE(port, 0u);
        ASSERT_TRUE(client.Create());
        if (!client.Connect("127.0.0.1", port)) {
            ASSERT_EQ(CAsyncSocket::GetLastError(), qvsys::WSAEWOULDBLOCK);
        }
        ASSERT_TRUE(qvtest::WaitFor([&] { return client.connectErrors.size() == 1 && listener.accepted.size() == 1; }));
        server = listener.accepted[0].get();
    }

    Listener listener;
    Peer client;
    Peer* server = nullptr;
    unsigned port = 0;
};

} // namespace

TEST_F(Connected, ExchangesDataBothWays)
{
    EXPECT_EQ(client.connectErrors[0], 0);
    // A fresh connection is writable at once, on both ends.
    ASSERT_TRUE(qvtest::WaitFor([&] { return client.sendReady >= 1 && server->sendReady >= 1; }));
    EXPECT_EQ(client.events[0], "connect");

    std::string address;
    unsigned peerPort = 0;
    ASSERT_TRUE(client.GetPeerName(address, peerPort));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(peerPort, port);

    ASSERT_EQ(client.Send("hello", 5), 5);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server->data == "hello"; }));
    ASSERT_EQ(server->Send("world!", 6), 6);
    ASSERT_TRUE(qvtest::WaitFor([&] { return client.data == "world!"; }));
}

TEST_F(Connected, ReadNoticeWaitsForTheNextReceive)
{
    server->autoRead = false;
    ASSERT_EQ(client.Send("abcdef", 6), 6);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server->receiveNotices == 1; }));
    // Without a Receive call no second notice comes; a partial read re-arms it.
    char two[2];
    ASSERT_EQ(server->Receive(two, 2), 2);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server->receiveNotices == 2; }));
    server->Drain();
    EXPECT_EQ(server->data, "cdef");
}

TEST_F(Connected, LoopInsideTheHandlerBringsNoSecondNoticeBeforeItReads)
{
    server->loopBeforeReading = true;
    ASSERT_EQ(client.Send("abc", 3), 3);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server->data == "abc"; }));
    EXPECT_EQ(server->receiveNotices, 1);
    // Reading re-armed it.
    ASSERT_EQ(client.Send("def", 3), 3);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server->data == "abcdef"; }));
    EXPECT_EQ(server->receiveNotices, 2);
}

TEST_F(Connected, DroppingReadHoldsDataBackUntilSelectedAgain)
{
    ASSERT_TRUE(server->AsyncSelect(qvsys::FD_ALL_EVENTS & ~qvsys::FD_READ));
    ASSERT_EQ(client.Send("held", 4), 4);
    ASSERT_TRUE(qvtest::WaitFor([&] {
        int pending = 0;
        return ioctl(server->Handle(), FIONREAD, &pending) == 0 && pending == 4;
    }));
    EXPECT_EQ(server->receiveNotices, 0);
    // Selecting again reports what waits, as a relay resuming below its high-water mark needs.
    ASSERT_TRUE(server->AsyncSelect());
    ASSERT_TRUE(qvtest::WaitFor([&] { return server->data == "held"; }));
    EXPECT_EQ(server->receiveNotices, 1);
}

TEST_F(Connected, PeerCloseComesAfterItsData)
{
    ASSERT_EQ(server->Send("bye", 3), 3);
    server->Close();
    ASSERT_TRUE(qvtest::WaitFor([&] { return client.closeErrors.size() == 1; }));
    EXPECT_EQ(client.closeErrors[0], 0);
    EXPECT_EQ(client.data, "bye");
    EXPECT_EQ(client.events.back(), "close");
    char c;
    EXPECT_EQ(client.Receive(&c, 1), 0); // end of stream, as Windows reports it
}

TEST_F(Connected, PeerResetGivesCloseWithError)
{
    const linger hard{1, 0}; // close with RST
    ASSERT_TRUE(server->SetSockOpt(SO_LINGER, &hard, sizeof hard));
    server->Close();
    ASSERT_TRUE(qvtest::WaitFor([&] { return client.closeErrors.size() == 1; }));
    EXPECT_EQ(client.closeErrors[0], qvsys::WSAECONNRESET);
    EXPECT_EQ(client.Send("x", 1), qvsys::SOCKET_ERROR); // no SIGPIPE
}

// A socket whose handler reads learns of the end from its reads instead of a look-ahead
// call per notice: the same events, in the same order, each close once.
TEST_F(Connected, ACloseFoundByTheReadsComesOnceAfterTheData)
{
    struct Case {
        const char* name;
        std::string sent;
        bool reset;
        bool handlerReads;
        int closeError;
        bool closesOnly = false;  // selected for FD_CLOSE without FD_READ
    };
    const Case cases[] = {
        {"data then close", std::string(100000, 'd'), false, true, 0},
        {"close alone", "", false, true, 0},
        {"reset", "", true, true, qvsys::WSAECONNRESET},
        {"handler that reads nothing", "", false, false, 0},
        {"selected for closes only", "", false, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer reader;
        reader.CloseFromReads();
        reader.autoRead = c.handlerReads;
        ASSERT_TRUE(reader.Create());
        if (!reader.Connect("127.0.0.1", port)) {
            ASSERT_EQ(CAsyncSocket::GetLastError(), qvsys::WSAEWOULDBLOCK);
        }
        const std::size_t before = listener.accepted.size();
        ASSERT_TRUE(qvtest::WaitFor([&] { return reader.connectErrors.size() == 1 && listener.accepted.size() > before; }));
        Peer& writer = *listener.accepted.back();
        if (c.closesOnly) {
            ASSERT_TRUE(reader.AsyncSelect(qvsys::FD_ALL_EVENTS & ~qvsys::FD_READ));
        }
        if (!c.sent.empty()) {
            ASSERT_EQ(writer.Send(c.sent.data(), static_cast<int>(c.sent.size())), static_cast<int>(c.sent.size()));
        }
        if (c.reset) {
            const linger hard{1, 0};
            ASSERT_TRUE(writer.SetSockOpt(SO_LINGER, &hard, sizeof hard));
        }
        writer.Close();
        ASSERT_TRUE(qvtest::WaitFor([&] { return reader.closeErrors.size() == 1; }));
        EXPECT_EQ(reader.closeErrors[0], c.closeError);
        EXPECT_EQ(reader.data, c.sent);
        // Nothing more is reported for the ended stream, and nothing was read after its end.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(reader.closeErrors.size(), 1u);
        const auto close = std::find(reader.events.begin(), reader.events.end(), "close");
        EXPECT_EQ(std::find(close, reader.events.end(), "receive"), reader.events.end());
    }
}

TEST_F(Connected, LargeSendBlocksThenReportsSendReady)
{
    server->autoRead = false;
    std::string pattern(1 << 20, '\0');
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<char>(i * 7 + i / 251);

    // Fill the socket buffers until the kernel refuses.
    std::string sent;
    int result = 0;
    for (int i = 0; i < 4096 && result >= 0; ++i) {
        result = client.Send(pattern.data(), static_cast<int>(pattern.size()));
        if (result > 0)
            sent.append(pattern, 0, static_cast<size_t>(result));
    }
    ASSERT_EQ(result, qvsys::SOCKET_ERROR);
    ASSERT_EQ(CAsyncSocket::GetLastError(), qvsys::WSAEWOULDBLOCK);
    const int readyBefore = client.sendReady;

    // The reader drains; the writer is told it may go on.
    server->autoRead = true;
    server->Drain();
    ASSERT_TRUE(qvtest::WaitFor([&] {
        if (server->data.size() < sent.size())
            server->Drain();
        return client.sendReady > readyBefore;
    }));
    ASSERT_TRUE(qvtest::WaitFor([&] { return server->data.size() == sent.size(); }));
    EXPECT_TRUE(server->data == sent);
}

TEST_F(Connected, SocketMayDeleteItselfInItsHandler)
{
    struct SelfDeleting : Peer {
        std::unique_ptr<SelfDeleting>* holder = nullptr;
        void OnClose(int) override { holder->reset(); }
    };
    auto victim = std::make_unique<SelfDeleting>();
    victim->holder = &victim;
    ASSERT_TRUE(victim->Create());
    victim->Connect("127.0.0.1", port);
    ASSERT_TRUE(qvtest::WaitFor([&] { return listener.accepted.size() == 2; }));
    listener.accepted[1]->Close();
    ASSERT_TRUE(qvtest::WaitFor([&] { return victim == nullptr; }));
    EXPECT_TRUE(qvtest::WaitFor([] { return true; })); // a loop round after the delete
}

// Out of descriptors the waiting connection stays and the listening socket stays readable:
// it is reported again only after a pause, not at once over and over, and taken once
// descriptors are free.
TEST(AsyncSocket, AnAcceptOutOfDescriptorsIsTriedAgainAfterAPause)
{
    Listener listener;
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen());
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    ASSERT_TRUE(CAsyncSocket::Resolve("127.0.0.1", listener.LocalPort(), to));
    if (const char* why = qvtest::CDescriptorFill::Unusable())
        GTEST_SKIP() << why;
    auto fill = std::make_unique<qvtest::CDescriptorFill>();
    ASSERT_TRUE(fill->Full());
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return listener.paused > 0; }));
    EXPECT_EQ(CAsyncSocket::GetLastError(), qvsys::WSAEMFILE);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(qvtest::WaitFor([] { return false; }, std::chrono::milliseconds(500)));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(listener.paused, ms / qvsys::kShortagePauseMs + 2);
    fill.reset();
    ASSERT_TRUE(qvtest::WaitFor([&] { return listener.accepted.size() == 1; }));
    EXPECT_FALSE(listener.IsAcceptPaused());
    EXPECT_EQ(listener.notices, listener.paused + 1);
    ::close(fd);
}

TEST(AsyncSocket, ConnectRefusedComesThroughOnConnect)
{
    unsigned freePort = 0;
    {
        CAsyncSocket probe; // bound, never listening: nothing accepts on this port
        ASSERT_TRUE(probe.Create(0, SOCK_STREAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
        freePort = probe.LocalPort();
    }
    Peer client;
    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect("127.0.0.1", freePort));
    EXPECT_EQ(CAsyncSocket::GetLastError(), qvsys::WSAEWOULDBLOCK);
    ASSERT_TRUE(qvtest::WaitFor([&] { return client.connectErrors.size() == 1; }));
    EXPECT_EQ(client.connectErrors[0], qvsys::WSAECONNREFUSED);
    EXPECT_EQ(client.sendReady, 0);
}

TEST(AsyncSocket, UnknownHostComesThroughOnConnect)
{
    qvtest::CHeldNames names({});
    Peer client, closedEarly, named;
    ASSERT_TRUE(client.Create());
    ASSERT_TRUE(closedEarly.Create());
    ASSERT_TRUE(named.Create());
    EXPECT_FALSE(client.Connect("", 6181)); // no host: nothing to resolve
    EXPECT_EQ(CAsyncSocket::GetLastError(), qvsys::WSAEWOULDBLOCK);
    EXPECT_FALSE(closedEarly.Connect("", 6181));
    closedEarly.Close(); // its pending outcome is dropped with it
    ASSERT_TRUE(closedEarly.Create());
    // A name the lookup does not find ends the same way, from the lookup's answer.
    EXPECT_FALSE(named.Connect("gone.plant", 6181));
    EXPECT_EQ(CAsyncSocket::GetLastError(), qvsys::WSAEWOULDBLOCK);
    ASSERT_TRUE(qvtest::WaitFor([&] { return client.connectErrors.size() == 1 && named.connectErrors.size() == 1; }));
    EXPECT_EQ(client.connectErrors[0], qvsys::WSAHOST_NOT_FOUND);
    EXPECT_EQ(named.connectErrors[0], qvsys::WSAHOST_NOT_FOUND);
    EXPECT_EQ(names.Lookups("gone.plant"), 1);
    sockaddr_in unused{};
    EXPECT_FALSE(named.ConnectAddress(unused));
    EXPECT_TRUE(closedEarly.connectErrors.empty());

    EXPECT_FALSE(client.Connect("127.0.0.1", 0));
    EXPECT_EQ(CAsyncSocket::GetLastError(), qvsys::WSAEADDRNOTAVAIL);
}

TEST(AsyncSocket, ConnectsByHostName)
{
    Listener listener;
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen());
    Peer client;
    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect("localhost", listener.LocalPort())); // the system's lookup, off this thread
    EXPECT_EQ(CAsyncSocket::GetLastError(), qvsys::WSAEWOULDBLOCK);
    ASSERT_TRUE(qvtest::WaitFor([&] { return client.connectErrors.size() == 1 && listener.accepted.size() == 1; }));
    EXPECT_EQ(client.connectErrors[0], 0);
    sockaddr_in to{};
    ASSERT_TRUE(client.ConnectAddress(to));
    EXPECT_EQ(CAsyncSocket::AddressText(to), "127.0.0.1");
}

// A name service that takes the query and never answers: the owner's loop goes on, the
// sockets closed or deleted meanwhile hear nothing, and the one answer serves every socket
// that asked, whose connect then goes on.
TEST(AsyncSocket, ConnectByNameWaitsOffTheOwnersThread)
{
    qvtest::CHeldNames names({{"store.plant", "127.0.0.1"}}, true);
    Listener listener;
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen());
    Peer client, closed;
    auto deleted = std::make_unique<Peer>();
    for (Peer* p : {&client, &closed, deleted.get()}) {
        ASSERT_TRUE(p->Create());
        EXPECT_FALSE(p->Connect("store.plant", listener.LocalPort()));
        EXPECT_EQ(CAsyncSocket::GetLastError(), qvsys::WSAEWOULDBLOCK);
    }
    EXPECT_FALSE(client.Connect("store.plant", listener.LocalPort()));
    EXPECT_EQ(CAsyncSocket::GetLastError(), qvsys::WSAEALREADY);
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(qvtest::WaitFor([&] { return turned && names.Waiting() == 1; }));
    closed.Close();
    ASSERT_TRUE(closed.Create()); // reopened: the old connect's answer is not its
    deleted.reset();
    names.Release();
    ASSERT_TRUE(qvtest::WaitFor([&] { return client.connectErrors.size() == 1 && listener.accepted.size() == 1; }));
    EXPECT_EQ(client.connectErrors[0], 0);
    EXPECT_TRUE(closed.connectErrors.empty());
    EXPECT_EQ(names.Lookups("store.plant"), 1);
}

// A link thread whose connect waits for a name that is never answered still ends at once.
TEST(AsyncSocket, AWorkerEndsWithoutWaitingForItsLookup)
{
    qvtest::CHeldNames names({{"rm.plant", "127.0.0.1"}}, true);
    struct LinkThread : qvsys::CWorkerThread {
        std::unique_ptr<Peer> socket;
        ~LinkThread() override { Stop(); }
        bool InitInstance() override
        {
            socket = std::make_unique<Peer>();
            return socket->Create() && !socket->Connect("rm.plant", 6181);
        }
        int ExitInstance(int r) override
        {
            socket.reset();
            return r;
        }
    } link;
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(qvtest::WaitFor([&] { return names.Waiting() == 1; }));
    EXPECT_TRUE(link.Stop(static_cast<std::uint32_t>(qvtest::PatientMs(10000))));
    EXPECT_EQ(names.Waiting(), 1);
}

TEST(AsyncSocket, RefusesMisuseWithWinsockCodes)
{
    CAsyncSocket s;
    char c = 0;
    EXPECT_EQ(s.Send(&c, 1), qvsys::SOCKET_ERROR);
    EXPECT_EQ(CAsyncSocket::GetLastError(), qvsys::WSAENOTSOCK);
    EXPECT_EQ(s.LocalPort(), 0u);
    s.Close(); // closing a closed socket is harmless

    ASSERT_TRUE(s.Create(0, SOCK_DGRAM));
    EXPECT_FALSE(s.Create()); // already made
    EXPECT_FALSE(s.Listen());
    EXPECT_EQ(CAsyncSocket::GetLastError(), qvsys::WSAEOPNOTSUPP);

    CAsyncSocket first, second;
    ASSERT_TRUE(first.Create(0, SOCK_STREAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(first.Listen());
    EXPECT_FALSE(second.Create(first.LocalPort(), SOCK_STREAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
    EXPECT_EQ(CAsyncSocket::GetLastError(), qvsys::WSAEADDRINUSE);
    EXPECT_FALSE(second.Create(70000));
    EXPECT_EQ(CAsyncSocket::GetLastError(), qvsys::WSAEINVAL);
}

TEST(AsyncSocket, UdpRoundTrip)
{
    struct Udp : Peer {
        std::string from;
        unsigned fromPort = 0;
        bool echo = false;
        void OnReceive(int) override
        {
            char buf[2048];
            const int n = ReceiveFrom(buf, sizeof buf, from, fromPort);
            if (n <= 0)
                return;
            data.assign(buf, static_cast<size_t>(n));
            if (echo)
                SendTo(buf, n, fromPort, from);
        }
    } a, b;
    b.echo = true;
    ASSERT_TRUE(a.Create(0, SOCK_DGRAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(b.Create(0, SOCK_DGRAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
    // A datagram socket reports itself writable once after it is made.
    ASSERT_TRUE(qvtest::WaitFor([&] { return a.sendReady == 1 && b.sendReady == 1; }));

    ASSERT_EQ(a.SendTo("\xAA\xBB\xCC\xDD", 4, b.LocalPort(), "127.0.0.1"), 4);
    ASSERT_TRUE(qvtest::WaitFor([&] { return a.data.size() == 4; }));
    EXPECT_EQ(b.data, "\xAA\xBB\xCC\xDD");
    EXPECT_EQ(b.fromPort, a.LocalPort());
    EXPECT_EQ(a.data, "\xAA\xBB\xCC\xDD");
    EXPECT_EQ(a.fromPort, b.LocalPort());
}

TEST(AsyncSocket, OversizeDatagramIsLostNotCut)
{
    CAsyncSocket rx, tx;
    ASSERT_TRUE(rx.Create(0, SOCK_DGRAM, 0, "127.0.0.1")); // no events: read by hand
    ASSERT_TRUE(tx.Create(0, SOCK_DGRAM, 0, "127.0.0.1"));
    const std::string big(100, 'x');
    ASSERT_EQ(tx.SendTo(big.data(), 100, rx.LocalPort(), "127.0.0.1"), 100);
    ASSERT_EQ(tx.SendTo("ok", 2, rx.LocalPort(), "127.0.0.1"), 2);
    char buf[16];
    int n = -1;
    ASSERT_TRUE(qvtest::WaitFor([&] {
        n = rx.ReceiveFrom(buf, sizeof buf, nullptr);
        return !(n < 0 && CAsyncSocket::GetLastError() == qvsys::WSAEWOULDBLOCK);
    }));
    EXPECT_EQ(n, qvsys::SOCKET_ERROR);
    EXPECT_EQ(CAsyncSocket::GetLastError(), qvsys::WSAEMSGSIZE);
    EXPECT_EQ(rx.ReceiveFrom(buf, sizeof buf, nullptr), 2); // the next one is intact
    EXPECT_EQ(std::string(buf, 2), "ok");
}

TEST(AsyncSocket, EventsArriveOnTheOwningWorker)
{
    Listener listener;
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen());

    // The socket is made and used on the worker only, as a link thread does.
    struct LinkThread : qvsys::CWorkerThread {
        unsigned port = 0;
        std::unique_ptr<Peer> socket;
        std::atomic<bool> gotReply{false};
        std::atomic<QThread*> eventThread{nullptr};
        ~LinkThread() override { Stop(); }
        bool InitInstance() override
        {
            socket = std::make_unique<Peer>();
            socket->Create();
            socket->Connect("127.0.0.1", port);
            SetTimer(1, 5);
            return true;
        }
        void OnTimer(std::uint32_t) override
        {
            if (!socket->connectErrors.empty() && socket->connectErrors[0] == 0 && socket->sendReady == 1) {
                socket->Send("ping", 4);
                ++socket->sendReady;
            }
            if (socket->data == "pong") {
                eventThread = socket->threads.back();
                gotReply = true;
            }
        }
        int ExitInstance(int r) override
        {
            socket.reset();
            return r;
        }
    } link;
    link.port = listener.LocalPort();
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(qvtest::WaitFor([&] {
        if (!listener.accepted.empty() && listener.accepted[0]->data == "ping") {
            listener.accepted[0]->Send("pong", 4);
            listener.accepted[0]->data.clear();
        }
        return link.gotReply.load();
    }));
    EXPECT_EQ(link.eventThread.load(), link.QtThread());
    EXPECT_TRUE(link.Stop(10000));
}

TEST(AsyncSocket, PlainThreadUsesItWithoutEvents)
{
    Peer rx;
    ASSERT_TRUE(rx.Create(0, SOCK_DGRAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
    std::atomic<int> sent{0}, connectError{0};
    std::thread plain([&] { // no event loop here: calls work, nothing is reported
        CAsyncSocket udp, tcp;
        if (udp.Create(0, SOCK_DGRAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"))
            sent = udp.SendTo("dg", 2, rx.LocalPort(), "127.0.0.1");
        if (tcp.Create() && !tcp.Connect("", 6181))
            connectError = CAsyncSocket::GetLastError();
    });
    plain.join();
    EXPECT_EQ(sent.load(), 2);
    EXPECT_EQ(connectError.load(), qvsys::WSAHOST_NOT_FOUND); // told at once, not later
    ASSERT_TRUE(qvtest::WaitFor([&] { return rx.data == "dg"; }));
}
