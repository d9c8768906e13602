// The listeners' walks over their clients while a step's call-out changes the list: a client
// that the stall watchdog fails, or whose flush at uncork fails, brings its queue under the
// mark, and the link then dispatches the replies it held at once, which may end a session,
// send to every client or drop them all (the handlers below do what those replies do); a
// client that joins may meet an open request whose failure drops every client. Real loopback
// clients; the handlers stand in for the run window.
#include "porthub/channels/net/VLSocketListen.h"
#include "porthub/channels/net/VLSocketMSListen.h"

#include "common/sys/Clock.h"
#include "common/sys/FakeClock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace qvporthub;

namespace {

// A loopback client that reads only when asked (a small receive buffer: what is sent to it
// queues at the listener).
class WalkPeer {
public:
    explicit WalkPeer(unsigned port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~WalkPeer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WalkPeer(const WalkPeer&) = delete;
    WalkPeer& operator=(const WalkPeer&) = delete;

    bool Connected() const { return m_connected; }
    // Closes with a reset (SO_LINGER 0).
    void Reset()
    {
        const linger hard{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(m_fd);
        m_fd = -1;
    }
    // Reads what waits; true once the listener closed.
    bool Ended()
    {
        char buf[65536];
        while (!m_ended && m_fd >= 0) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n > 0) {
                m_got.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            m_ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        return m_ended;
    }
    const std::string& Got()
    {
        Ended();
        return m_got;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_ended = false;
    std::string m_got;
};

// Waits, without running the event loop, until the kernel has the reset of a client's peer:
// the listener has not been told, so its next send on that client fails.
bool ResetArrived(const CVLStreamClient& client)
{
    for (int i = 0; i < 1000; ++i) {
        pollfd p{client.Handle(), POLLIN, 0};
        if (::poll(&p, 1, 10) > 0 && (p.revents & (POLLERR | POLLHUP)))
            return true;
    }
    return false;
}

class WalkVisitors : public IVLSocketMSOwner {
public:
    int OnVisitorData(std::int32_t, const std::uint8_t*, int length) override { return length; }
    int SendSessionClose(std::int32_t uid) override
    {
        closes.push_back(uid);
        return 0;
    }
    void LogClientMessage(const std::string&) override {}
    void LogDeviceMessage(const std::string&) override {}
    bool IsChannelRunning() const override { return true; }

    std::vector<std::int32_t> closes;
};

class WalkShared : public IVLSocketOwner, public qvsys::CMsgTarget {
public:
    int OnLocalData(const std::uint8_t*, int length) override { return length; }
    void OnLocalClientJoined() override
    {
        ++joined;
        if (onJoined)
            onJoined();
    }
    void OnLocalClientLeft() override { ++left; }
    bool IsChannelRunning() const override { return true; }
    qvsys::MsgTargetId LocalTarget() const override { return TargetId(); }
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override
    {
        if (code == WM_LOCAL_CLIENT_CLOSED && wParam == 0 && listener)
            listener->RemoveClient(static_cast<std::uint32_t>(lParam));
    }

    CVLSharedListen* listener = nullptr;
    std::function<void()> onJoined;
    int joined = 0;
    int left = 0;
};

// A session that took nothing for 30 s is failed by the watchdog; its queue (past the common
// bound) goes, the link is let go and a held reply it then dispatches ends a session, the
// failed one itself, one after it in the list, or every session: the walk goes on safely,
// the stall is told once, and the listener serves on.
TEST(ListenerWalks, TheStallWatchdogSurvivesAHeldReplyThatEndsSessionsDuringItsWalk)
{
    struct Case {
        const char* name;
        std::function<void(CVLSocketMSListen&)> reply;
        std::vector<std::int32_t> left;  // the sessions listed after the walk
    };
    const Case cases[] = {
        {"the stalled session", [](CVLSocketMSListen& l) { l.CloseSession(1); }, {2, 3}},
        {"a session after it", [](CVLSocketMSListen& l) { l.CloseSession(2); }, {1, 3}},
        {"every session", [](CVLSocketMSListen& l) { l.DropAllSessions(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvsys::CFakeClock clock;
        qvsys::CScopedClock useClock(clock);
        WalkVisitors owner;
        CVLSocketMSListen listener(owner);
        ASSERT_TRUE(listener.Create(0, SOCK_STREAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
        ASSERT_TRUE(listener.Listen(16));
        std::vector<bool> flow;
        listener.SetQueueFlowHandler([&](bool full) {
            flow.push_back(full);
            if (!full)
                c.reply(listener);
        });
        std::vector<std::uint32_t> stalled;
        listener.SetStallHandler([&](const CVLStreamClient& client, std::uint64_t) { stalled.push_back(client.Id()); });
        std::vector<std::unique_ptr<WalkPeer>> peers;
        for (int i = 0; i < 3; ++i) {
            peers.push_back(std::make_unique<WalkPeer>(listener.LocalPort()));
            ASSERT_TRUE(peers.back()->Connected());
            ASSERT_TRUE(qvtest::WaitFor([&] { return listener.GetSessionCount() == i + 1; }));
        }
        const std::uint32_t stalledId = listener.FindSession(1)->Id();

        // The first visitor never reads: its queue alone passes the bound that holds the link.
        const std::string chunk(1u << 20, 's');
        while (flow.empty())
            ASSERT_EQ(listener.SendToSession(1, chunk.data(), static_cast<int>(chunk.size())),
                      static_cast<int>(chunk.size()));
        ASSERT_EQ(flow, std::vector<bool>{true});
        // The visitor's kernel takes what its buffer holds first: what it still took after
        // the clock moved would be progress.
        const CVLStreamClient* first = listener.FindSession(1);
        std::uint64_t last = 0;
        auto since = std::chrono::steady_clock::now();
        ASSERT_TRUE(qvtest::WaitFor([&] {
            const auto now = std::chrono::steady_clock::now();
            if (const std::uint64_t left = first->Undelivered(); left != last) {
                last = left;
                since = now;
            }
            return now - since >= std::chrono::milliseconds(300);
        }));

        clock.Advance(CVLStreamClient::kStallMs);
        ASSERT_TRUE(qvtest::WaitFor([&] { return flow.size() == 2; }));
        EXPECT_EQ(flow, (std::vector<bool>{true, false}));
        EXPECT_EQ(stalled, std::vector<std::uint32_t>{stalledId});
        std::vector<std::int32_t> listed;
        for (std::size_t i = 0; i < listener.ClientCount(); ++i)
            listed.push_back(static_cast<CVLSocketMSClient*>(listener.ClientAt(i))->Uid());
        EXPECT_EQ(listed, c.left);

        // The failed visitor is swept if it is still there; the others are served as before.
        const bool stalledListed = listener.FindSession(1) != nullptr;
        if (stalledListed) {
            EXPECT_NE(listener.FindSession(1)->m_bClosed, 0);
        }
        listener.SweepClosedSessions();
        EXPECT_EQ(owner.closes, stalledListed ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{});
        for (std::int32_t uid : {2, 3}) {
            if (listener.FindSession(uid)) {
                EXPECT_EQ(listener.SendToSession(uid, "on", 2), 2);
            }
        }
        ASSERT_TRUE(qvtest::WaitFor([&] {
            return (!listener.FindSession(2) || peers[1]->Got() == "on") &&
                   (!listener.FindSession(3) || peers[2]->Got() == "on");
        }));
        WalkPeer late(listener.LocalPort());
        EXPECT_TRUE(qvtest::WaitFor([&] { return listener.FindSession(4) != nullptr; }));
    }
}

// The uncork writes each client's queue; a client whose peer reset fails there, its queue
// goes, the link is let go, and the held replies it then dispatches (a batch of gateway data
// for every client, or a reply that drops them all) run while the uncork still walks.
TEST(ListenerWalks, TheUncorkFlushSurvivesHeldRepliesThatChangeTheClients)
{
    struct Case {
        const char* name;
        bool dropAll;
    };
    for (const Case& c : {Case{"a batch for every client", false}, Case{"a reply that drops them all", true}}) {
        SCOPED_TRACE(c.name);
        WalkShared owner;
        CVLSocketListen listener(owner);
        owner.listener = &listener;
        ASSERT_TRUE(listener.Create(0, SOCK_STREAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
        ASSERT_TRUE(listener.Listen(16));
        std::vector<bool> flow;
        listener.SetQueueFlowHandler([&](bool full) {
            flow.push_back(full);
            if (full)
                return;
            if (c.dropAll) {
                listener.DropAllClients();
                return;
            }
            // As the link's receiver does with several frames: corked around them.
            listener.Cork(true);
            listener.Broadcast("late", 4);
            listener.Cork(false);
        });
        WalkPeer failing(listener.LocalPort());
        WalkPeer other(listener.LocalPort());
        ASSERT_TRUE(qvtest::WaitFor([&] { return listener.ClientCount() == 2; }));

        listener.Cork(true);
        const std::string big(2u << 20, 'b');
        ASSERT_EQ(listener.ClientAt(0)->SendAll(big.data(), static_cast<int>(big.size())), static_cast<int>(big.size()));
        ASSERT_EQ(listener.ClientAt(1)->SendAll("first ", 6), 6);
        ASSERT_EQ(flow, std::vector<bool>{true});
        failing.Reset();
        ASSERT_TRUE(ResetArrived(*listener.ClientAt(0)));
        listener.Cork(false);

        EXPECT_EQ(flow, (std::vector<bool>{true, false}));
        if (c.dropAll) {
            EXPECT_EQ(listener.ClientCount(), 0u);
            EXPECT_TRUE(qvtest::WaitFor([&] { return other.Ended(); }));
            EXPECT_EQ(owner.left, 0);
        } else {
            // The failed client is removed once its notice arrives; the other gets it all in order.
            EXPECT_TRUE(qvtest::WaitFor([&] { return other.Got() == "first late" && owner.left == 1; }));
            EXPECT_EQ(listener.ClientCount(), 1u);
        }
    }
}

// A client that joins is listed before its owner is told: an open request that fails then
// and drops every client drops this one too, and no client is left that the owner does not
// count.
TEST(ListenerWalks, AJoinThatMeetsAFailingOpenRequestLeavesNoUncountedClient)
{
    WalkShared owner;
    CVLSocketListen listener(owner);
    owner.listener = &listener;
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, qvsys::FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen(16));
    int dropped = 0;
    owner.onJoined = [&] { dropped += listener.DropAllClients(); };
    WalkPeer first(listener.LocalPort());
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.joined == 1; }));
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(listener.ClientCount(), 0u);
    EXPECT_TRUE(qvtest::WaitFor([&] { return first.Ended(); }));

    // Joins that meet a working request stay.
    owner.onJoined = nullptr;
    WalkPeer second(listener.LocalPort());
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.joined == 2; }));
    EXPECT_EQ(listener.ClientCount(), 1u);
    EXPECT_EQ(owner.left, 0);
}

} // namespace
