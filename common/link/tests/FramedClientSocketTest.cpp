// The shared client socket over loopback against a raw peer: which markers each generation
// writes and reads, a connection that ends mid-frame, and a queue that refuses, not cuts.
#include "common/link/FramedClientSocket.h"
#include "common/sys/TcpKernelQueue.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// The smallest link: takes every event the usual way.
class Probe final : public qvlink::CFramedClientSocket {
public:
    explicit Probe(const qvlink::FramedLinkParams& params) : CFramedClientSocket(params) {}

    // Closes whatever is open first, because Create refuses a socket that is still open. A connect
    // still under way counts as success; its outcome comes later with FD_CONNECT.
    bool Dial(unsigned port)
    {
        CloseLink();
        if (!OpenStream(qvsys::FD_READ | qvsys::FD_WRITE | qvsys::FD_CONNECT | qvsys::FD_CLOSE))
            return false;
        return CAsyncSocket::Connect("127.0.0.1", port) || GetLastError() == qvsys::WSAEWOULDBLOCK;
    }
    // Gives the frame's full size once it is queued and Flush met no hard error; some of its bytes
    // may still wait for the next send-ready event. A refused frame and a failed flush both give
    // -1.
    int Send(std::uint16_t command, const std::string& payload)
    {
        qvwire::RPFrameHeader header;
        header.command = command;
        const int size = QueueFrame(header, payload.data(), static_cast<int>(payload.size()));
        return size >= 0 && Flush() ? size : -1;
    }
    int closes = 0;

protected:
    void OnSocketEvent(long event, int errorCode) override
    {
        switch (event) {
        case qvsys::FD_CONNECT:
            m_bConnected = errorCode == 0;
            break;
        case qvsys::FD_WRITE:
            m_bWritable = true;
            // Bytes a blocked Flush left in the queue have no other way out than this notice,
            // unless another Send follows.
            Flush();
            break;
        case qvsys::FD_READ:
            // Bytes left after ten receive calls are not lost: each Receive arms the read notice
            // again, so another FD_READ follows.
            ReadFrames(10);
            break;
        case qvsys::FD_CLOSE:
            ++closes;
            // Also empties the readers, so half a frame from this connection is gone before the
            // next Dial.
            CloseLink();
            break;
        default:
            break;
        }
    }
};

// Counts the readers' notices.
struct Window : qvsys::CMsgTarget {
    // The comparison adds 1 for a frame notice and 0 for any other message.
    void OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM) override { notices += code == qvwire::WM_RP_FRAME; }
    int notices = 0;
};

// A loopback listener; the accepted peer is a plain blocking socket.
class RawPeer {
public:
    RawPeer()
    {
        // The listener does not block, so Accept can poll it. Accepted sockets do not take over
        // that flag on Linux, which leaves the peer blocking.
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // Binding to port 0 lets the kernel pick a free one, and getsockname tells which. If any
        // of the three calls fails, port stays 0.
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_listen, 4) == 0 &&
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~RawPeer()
    {
        Drop();
        ::close(m_listen);
    }
    bool Accept()
    {
        // Overwrites fd without closing it: call Drop before accepting a second connection.
        return qvtest::WaitFor([&] { return (fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; });
    }
    void Send(const std::vector<std::uint8_t>& bytes) { ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
    // Reads exactly n bytes (the test has just made the socket send them).
    std::vector<std::uint8_t> Read(std::size_t n)
    {
        std::vector<std::uint8_t> out(n);
        std::size_t got = 0;
        qvtest::WaitFor([&] {
            // MSG_DONTWAIT keeps this blocking socket from holding up the poll. An error or an end
            // of stream adds nothing, so the wait goes on until its own limit.
            const ssize_t r = ::recv(fd, out.data() + got, n - got, MSG_DONTWAIT);
            got += r > 0 ? static_cast<std::size_t>(r) : 0;
            return got == n;
        });
        // After a wait that ran out the result is shorter than n, so a comparison with the
        // expected frame fails instead of matching zero bytes.
        out.resize(got);
        return out;
    }
    void Drop()
    {
        if (fd >= 0)
            ::close(fd);
        // Forgetting the number keeps the destructor from closing it a second time, when it may
        // already belong to another descriptor.
        fd = -1;
    }
    unsigned port = 0;
    int fd = -1;

private:
    int m_listen = -1;
};

// The order matters: generation 0 takes the first reader and any other the last, so V1 must stand
// before V2. With window 0 the frames are queued without a notice.
qvlink::FramedLinkParams TwoGenerations(qvsys::MsgTargetId window = 0)
{
    qvlink::FramedLinkParams params;
    params.readers = {qvwire::BridgeReader(qvwire::RP_MARKERS_V1), qvwire::BridgeReader(qvwire::RP_MARKERS_V2)};
    params.frameWindow = window;
    return params;
}

// Builds the expected bytes without going through a socket or its queue, so it can check what the
// link writes and also play the server's side.
std::vector<std::uint8_t> Frame(const qvwire::RPMarkers& markers, std::uint16_t command, const std::string& payload = {})
{
    qvwire::RPFrameHeader header;
    header.command = command;
    return qvwire::BuildRPFrame(markers, header, payload.data(), static_cast<std::ptrdiff_t>(payload.size()));
}

TEST(FramedClientSocket, EachGenerationWritesAndReadsItsOwnMarkers)
{
    for (int gen : {0, 1}) {
        const qvwire::RPMarkers& mine = gen == 0 ? qvwire::RP_MARKERS_V1 : qvwire::RP_MARKERS_V2;
        const qvwire::RPMarkers& other = gen == 0 ? qvwire::RP_MARKERS_V2 : qvwire::RP_MARKERS_V1;
        Window window;
        RawPeer peer;
        Probe socket(TwoGenerations(window.TargetId()));
        socket.SetGeneration(gen);
        ASSERT_TRUE(socket.Dial(peer.port));
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(qvtest::WaitFor([&] { return socket.IsConnected(); }));

        // A frame costs 28 bytes beyond its payload: 28 + 3 = 31.
        ASSERT_EQ(socket.Send(12, "abc"), 31);
        EXPECT_EQ(peer.Read(31), Frame(mine, 12, "abc")) << gen;

        // The other generation's frame is skipped; the own one is queued and announced.
        auto stream = Frame(other, 7);
        const auto own = Frame(mine, 8, "xy");
        stream.insert(stream.end(), own.begin(), own.end());
        peer.Send(stream);
        ASSERT_TRUE(qvtest::WaitFor([&] { return window.notices == 1; })) << gen;
        ASSERT_EQ(socket.Assembler().FrameCount(), 1u);
        // The cast holds because the parameters keep the default frame kind, CRPFrame. The frame
        // taken out belongs to the test, which frees it.
        std::unique_ptr<qvwire::CRPFrame> frame(static_cast<qvwire::CRPFrame*>(socket.Assembler().TakeFrame()));
        EXPECT_EQ(frame->Header().command, 8);
    }
}

// The first connection breaks off inside a frame whose header promises 0x1F00000 payload bytes. A
// reader that kept this state would take the next connection's short frame for more of that
// payload and never report it.
TEST(FramedClientSocket, AConnectionThatEndsMidFrameLeavesNothingForTheNext)
{
    RawPeer peer;
    Probe socket(TwoGenerations());
    ASSERT_TRUE(socket.Dial(peer.port));
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(qvtest::WaitFor([&] { return socket.IsConnected(); }));
    // The head of a frame of almost 32 MiB, then the server goes.
    auto head = Frame(qvwire::RP_MARKERS_V1, 12, std::string(0x1F00000, 'a'));
    head.resize(64);
    peer.Send(head);
    // The peer has received nothing it left unread, so its close is an orderly end and not a
    // reset. Only the accepted socket closes; the listener stays for the second Dial.
    peer.Drop();
    ASSERT_TRUE(qvtest::WaitFor([&] { return socket.closes == 1; }));

    ASSERT_TRUE(socket.Dial(peer.port));
    ASSERT_TRUE(peer.Accept());
    peer.Send(Frame(qvwire::RP_MARKERS_V1, 12, "reply"));
    ASSERT_TRUE(qvtest::WaitFor([&] { return socket.Assembler().FrameCount() == 1; }))
        << "the new connection's first frame waits behind the old one's bytes";
}

TEST(FramedClientSocket, AFrameOverTheQueueLimitIsRefusedWhole)
{
    qvlink::FramedLinkParams params = TwoGenerations();
    params.queueLimit = 1000;
    RawPeer peer;
    Probe socket(params);
    ASSERT_TRUE(socket.Dial(peer.port));
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(qvtest::WaitFor([&] { return socket.IsConnected(); }));
    // 1000 payload bytes make a frame of 1028, over the limit of 1000. Both counters must stay at
    // 0: no part of it was queued or sent.
    EXPECT_EQ(socket.Send(1, std::string(1000, 'x')), -1);
    EXPECT_EQ(socket.QueuedBytes(), 0u);
    EXPECT_EQ(socket.Written(), 0u);
    // 972 + 28 = 1000 meets the limit exactly and is still taken, which also shows that the
    // refusal left the queue usable.
    EXPECT_EQ(socket.Send(2, std::string(972, 'y')), 1000);
    EXPECT_EQ(peer.Read(1000), Frame(qvwire::RP_MARKERS_V1, 2, std::string(972, 'y')));
}

// The peer keeps Nagle's algorithm: its next small frame leaves only once the one before is
// acknowledged. The socket acknowledges what it read at once, even in an exchange of
// questions and answers, where the kernel would rather wait (up to 40 ms) to send the
// acknowledgement with the next question.
TEST(FramedClientSocket, WhatItReadsIsAcknowledgedAtOnce)
{
    RawPeer peer;
    Probe socket(TwoGenerations());
    ASSERT_TRUE(socket.Dial(peer.port));
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(qvtest::WaitFor([&] { return socket.IsConnected(); }));
    const auto answer = Frame(qvwire::RP_MARKERS_V1, 5, "ok");
    // One round would prove little, as Linux acknowledges the first segments of a connection at
    // once anyway. The repeated exchange brings it to delay them.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(socket.Send(4, "ask"), 31);
        ASSERT_EQ(peer.Read(31).size(), 31u);
        peer.Send(answer);
        ASSERT_TRUE(qvtest::WaitFor([&] { return socket.Assembler().FrameCount() == 1; }));
        // Taking the frame brings the count back to 0, so the wait for 1 in the next round means a
        // new answer.
        std::unique_ptr<qvwire::CRPFrame> frame(static_cast<qvwire::CRPFrame*>(socket.Assembler().TakeFrame()));
        // Asked on the peer's socket: the bytes of its answer that the client's kernel has not
        // acknowledged yet.
        std::size_t unacked = 0;
        ASSERT_TRUE(qvsys::ReadTcpUnacked(peer.fd, unacked));
        EXPECT_EQ(unacked, 0u) << "answer " << i << " waits for an acknowledgement";
    }
}

} // namespace
