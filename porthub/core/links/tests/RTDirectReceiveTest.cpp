// The RT link's reading lent to another thread, against the fake programming server: the
// frames the taker takes go there, the first it refuses and everything behind it come back
// to the link in order, and the end of the stream reaches the link.
#include "porthub/core/links/PortOpReply.h"
#include "porthub/core/links/RTClientSocket.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/tests/RTLinkTestSupport.h"

#include "common/sys/WakeEvent.h"
#include "porthub/core/model/PortHubState.h"
#include "testpeers/FakePortOps.h"
#include "testpeers/FakeProgServer.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace qvporthub;
using qvrttest::CRunWndStub;

namespace {

constexpr std::int32_t kDataSub = 73;

class RTDirectReceive : public ::testing::Test {
protected:
    void SetUp() override
    {
        const CPortHubState& app = PortHubApp();
        key.assign(reinterpret_cast<const char*>(app.m_scrambleKey.data()), app.m_scrambleKey.size());
        ASSERT_TRUE(server.Start());
        guid = qvsys::TGuid::New();
        // The window's way: every port reply it reads, as the channel would route it.
        wnd.PortReceiver().SetPortReplyHandler([this](std::uint16_t, const std::uint8_t* body, int length) {
            Record("W", body, length);
        });
        wnd.PortReceiver().DirectReceive().Allow([this](std::uint16_t command, const std::uint8_t* body, int length) {
            TPortReply reply;
            if (command != 102 || PortReplyBody::Read(body, static_cast<std::size_t>(length), key,
                                                      PortReplyBody::kRTSlack, reply) != PortReplyStatus::Ok ||
                reply.subCommand != kDataSub)
                return false;
            Record("T", body, length);
            return true;
        });
        wnd.PortReceiver().DirectReceive().SetReaderWake([this] { wake.Signal(); });
        reader = std::thread([this] { ReadLoop(); });
        wnd.Connect(false, 0, "127.0.0.1", server.TcpPort(), "GW-0001", guid);
        // The login's answer came (it went back to the link) and reading is lent again.
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsLinked() && wnd.PortReceiver().DirectReceive().PollFd() >= 0; }));
    }
    void TearDown() override
    {
        wnd.PortReceiver().DirectReceive().SetReaderWake({});
        stop = true;
        wake.Signal();
        reader.join();
    }

    // The listener's loop in small: waits on the lent socket while reading is allowed.
    void ReadLoop()
    {
        for (; !stop.load(); ++passes) {
            const int fd = paused.load() ? -1 : wnd.PortReceiver().DirectReceive().PollFd();
            pollfd fds[2] = {{wake.Fd(), POLLIN, 0}, {fd, POLLIN, 0}};
            ::poll(fds, 2, 20);
            if (fds[0].revents & POLLIN)
                wake.Clear();
            if (fd >= 0 && fds[1].revents != 0)
                wnd.PortReceiver().DirectReceive().ReadPass();
        }
    }

    void Record(const char* where, const std::uint8_t* body, int length)
    {
        TPortReply reply;
        PortReplyBody::Read(body, static_cast<std::size_t>(length), key, PortReplyBody::kRTSlack, reply);
        std::lock_guard guard(lock);
        got.push_back(std::string(where) + ":" + (reply.data.empty() ? reply.text : reply.data.substr(0, 8)));
    }
    std::vector<std::string> Got()
    {
        std::lock_guard guard(lock);
        return got;
    }

    std::vector<std::uint8_t> Reply(std::int32_t sub, const std::string& text, const std::string& data)
    {
        qvpeers::FakePortReply r;
        r.sn = "GW-0001";
        r.guid = guid.ToBytes();
        r.subCommand = sub;
        r.text = text;
        r.data.assign(data.begin(), data.end());
        r.packLarge = false;
        return qvpeers::FakePortReplyBody(r, key);
    }

    std::string key;
    qvpeers::CFakeProgServer server;
    CRunWndStub owner;
    CRTClientWnd wnd{owner.TargetId()};
    qvsys::TGuid guid;
    qvsys::CWakeEvent wake;
    std::atomic<bool> stop{false};
    std::atomic<bool> paused{false};
    std::atomic<int> passes{0};
    std::thread reader;
    std::mutex lock;
    std::vector<std::string> got;
};

TEST_F(RTDirectReceive, TheFirstRefusedFrameAndAllBehindItGoBackToTheLinkInOrder)
{
    // Everything waits in the socket before the other thread reads it in one pass.
    paused = true;
    const int pass = passes.load();
    wake.Signal();
    ASSERT_TRUE(qvtest::WaitFor([&] { return passes.load() > pass + 1; }));
    const std::string big(CRTDirectReceive::kMaxFrame, 'L');  // too large to be taken there
    const std::vector<std::vector<std::uint8_t>> frames = {
        Reply(kDataSub, "", "data-1"), Reply(kDataSub, "", "data-2"), Reply(70, "no data", ""),
        Reply(kDataSub, "", "data-3"), Reply(kDataSub, "", big),     Reply(kDataSub, "", "data-4")};
    std::size_t total = 0;
    for (const auto& body : frames) {
        server.SendTcpFrame(102, body);
        total += body.size() + 28;
    }
    ASSERT_TRUE(qvtest::WaitFor([&] {
        int waiting = 0;
        const int fd = wnd.PortReceiver().DirectReceive().PollFd();
        return fd >= 0 && ::ioctl(fd, FIONREAD, &waiting) == 0 && static_cast<std::size_t>(waiting) >= total;
    }));
    const std::uint32_t framesBefore = wnd.Counters().framesReceived;
    paused = false;
    wake.Signal();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Got().size() == 6; }));
    EXPECT_EQ(Got(), (std::vector<std::string>{"T:data-1", "T:data-2", "W:no data", "W:data-3", "W:LLLLLLLL",
                                               "W:data-4"}));
    EXPECT_EQ(wnd.Counters().framesReceived, framesBefore + 6);

    // Nothing held here any more: the other thread reads again, and takes what it may.
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.PortReceiver().DirectReceive().IsLent(); }));
    server.SendTcpFrame(102, Reply(kDataSub, "", "data-5"));
    ASSERT_TRUE(qvtest::WaitFor([&] { return Got().size() == 7; }));
    EXPECT_EQ(Got().back(), "T:data-5");
    EXPECT_GE(wnd.PortReceiver().DirectReceive().FramesTaken(), 3u);
}

TEST_F(RTDirectReceive, TheEndOfTheStreamReachesTheLinkAndReadingStaysHome)
{
    server.SendTcpFrame(102, Reply(kDataSub, "", "last"));
    ASSERT_TRUE(qvtest::WaitFor([&] { return Got().size() == 1; }));
    server.CloseTcpClients();
    ASSERT_TRUE(qvtest::WaitFor([&] { return !wnd.Socket()->IsConnected(); }));
    EXPECT_FALSE(wnd.PortReceiver().DirectReceive().IsLent());
    EXPECT_EQ(wnd.PortReceiver().DirectReceive().PollFd(), -1);
    EXPECT_EQ(Got(), (std::vector<std::string>{"T:last"}));
}

TEST_F(RTDirectReceive, TheLinkTakesReadingBackWhenItHoldsOrGoes)
{
    // The channel's local side is full: the link stops reading, and so does the other thread.
    wnd.PortReceiver().HoldReceive(true);
    EXPECT_FALSE(wnd.PortReceiver().DirectReceive().IsLent());
    server.SendTcpFrame(102, Reply(kDataSub, "", "held"));
    EXPECT_FALSE(qvtest::WaitFor([&] { return !Got().empty(); }, std::chrono::milliseconds(100)));
    wnd.PortReceiver().HoldReceive(false);  // either reader may take it now
    ASSERT_TRUE(qvtest::WaitFor([&] { return Got().size() == 1; }));
    EXPECT_EQ(Got()[0].substr(2), "held");
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.PortReceiver().DirectReceive().IsLent(); }));

    // Forbidden by the channel: back at once.
    wnd.PortReceiver().DirectReceive().Forbid();
    ASSERT_TRUE(qvtest::WaitFor([&] { return !wnd.PortReceiver().DirectReceive().IsLent(); }));
    server.SendTcpFrame(102, Reply(kDataSub, "", "window"));
    ASSERT_TRUE(qvtest::WaitFor([&] { return Got().size() == 2; }));
    EXPECT_EQ(Got()[1], "W:window");

    wnd.Disconnect();
    EXPECT_FALSE(wnd.PortReceiver().DirectReceive().IsLent());
    EXPECT_EQ(wnd.PortReceiver().DirectReceive().PollFd(), -1);
}

} // namespace
