// The UDP channel end to end: a local UDP program, the fake programming server echoing.
#include "porthub/channels/net/CanRunWnd.h"
#include "porthub/channels/net/UdpRunWnd.h"
#include "porthub/channels/net/UdpSetDlg.h"
#include "porthub/channels/net/VLUdpSocket.h"
#include "porthub/channels/net/tests/ChannelFixture.h"

#include "porthub/core/model/ModuleCan.h"
#include "porthub/core/model/ModuleUdp.h"
#include "porthub/core/shell/ModalRunner.h"
#include "testpeers/LocalStream.h"

namespace qvchantest {
namespace {

// A local program's UDP socket on loopback. The port is left at 0 for bind, so the system picks
// one, and getsockname reads it back for the tests. Sending and receiving share the socket, so a
// reply to the sender's address arrives here.
struct LocalUdp {
    LocalUdp()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        timeval tv{0, 100000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~LocalUdp() { ::close(fd); }
    void SendTo(int to, const std::string& s)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(to));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd, s.data(), s.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // Never waits, so it can be polled. An empty result means nothing was there, but an error or
    // an empty datagram looks the same, so the tests send only datagrams with content. Each call
    // takes one datagram, of which at most 2048 bytes are kept.
    std::string TryRecv()
    {
        char buf[2048];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
    int fd;
    int port = 0;
};

class UdpChannel : public ChannelTest {
protected:
    // A datagram channel (UDP by default) whose replies go to clientPort.
    template <class M = CModuleUdp, class W = CUdpRunWnd>
    W& MakeWnd(int clientPort, std::int32_t kind = kModuleUdp)
    {
        M& m = AddChannel<M>(kind);
        m.m_strBindAddr = "127.0.0.1";
        m.m_nBindPort = FreePort(SOCK_DGRAM);
        m.m_strClientAddr = "127.0.0.1";
        m.m_nClientPort = clientPort;
        auto wnd = std::make_unique<W>(m);
        wnd->Create();
        wnd->SetControlChecked(IDC_DYNLINK, false);
        // The reference is taken before the pointer is moved away. From then on the module owns
        // the window, and the reference is good only as long as the module keeps it.
        W& ref = *wnd;
        m.AttachRunWnd(std::move(wnd));
        return ref;
    }
};

TEST_F(UdpChannel, DatagramsGoAs23AndRepliesReachTheClientPortOrTheLastSender)
{
    LocalUdp fixed;
    LocalUdp sender;
    // The first round has a fixed client port, which differs from the sender's. The second has
    // port 0, so the reply has to go back to the socket that sent the "ping".
    for (int clientPort : {fixed.port, 0}) {
        CUdpRunWnd& wnd = MakeWnd(clientPort);
        const auto& m = static_cast<const CModuleUdp&>(wnd.Module());
        wnd.Click(IDC_START);
        ASSERT_TRUE(wnd.IsRunning());
        ASSERT_TRUE(WaitFor([&] { return wnd.LinkState() == 1 && wnd.Socket()->IsWritable(); }));
        // Counted afresh in each round, since a 23 from the round before may still be in the
        // server's list.
        const std::size_t before = ServerOps(23).size();
        sender.SendTo(m.m_nBindPort, "ping");
        ASSERT_TRUE(WaitFor([&] { return ServerOps(23).size() == before + 1; }));
        const auto op = ServerOps(23).back();
        EXPECT_EQ(std::string(op.data.begin(), op.data.end()), "ping");
        // The fake echoes: to lclientport, or with port 0 to the sender of "ping".
        LocalUdp& expect = clientPort != 0 ? fixed : sender;
        std::string got;
        // TryRecv removes what it returns. The wait ends at the first result that is not empty, so
        // got still holds the datagram afterwards.
        ASSERT_TRUE(WaitFor([&] { got = expect.TryRecv(); return !got.empty(); }));
        EXPECT_EQ(got, "ping");
        wnd.Click(IDC_STOP);
        EXPECT_EQ(wnd.Socket(), nullptr);
    }
}

// Each local datagram of the UDP and the CAN channel reaches the gateway as one chunk,
// byte-exact and in order, up to the receive size; a larger one is refused whole rather
// than cut short, and reading goes on. Loopback carries no datagram over 65507 bytes, so
// the CAN channel's largest is that.
class UdpChunks : public UdpChannel {
protected:
    // Sends datagrams of 1, most, 1472 and 1000 bytes and expects exactly these four as chunks.
    // With oversize set, one of most + 1 bytes goes out before the last of them and must leave no
    // chunk.
    template <class M, class W>
    void ExpectOneChunkPerDatagram(std::int32_t kind, std::int32_t sub, std::size_t most, bool oversize)
    {
        LocalUdp sender;
        W& wnd = MakeWnd<M, W>(sender.port, kind);
        const auto& m = static_cast<const M&>(wnd.Module());
        wnd.Click(IDC_START);
        ASSERT_TRUE(WaitFor([&] { return wnd.LinkState() == 1 && wnd.Socket() && wnd.Socket()->IsWritable(); }));
        const std::string all = qvpeers::RandomBytes(3 * most);
        // The pieces start at different offsets of the random bytes, so they differ in content as
        // well as in length, and a chunk in the wrong place is noticed.
        std::vector<std::string> sent{all.substr(100, 1), all.substr(0, most), all.substr(7, 1472)};
        for (const std::string& d : sent)
            sender.SendTo(m.m_nBindPort, d);
        // Deliberately not added to sent. If it were passed on, whole or cut, it would turn up as
        // chunk 3, where the 1000 byte datagram is expected.
        if (oversize)
            sender.SendTo(m.m_nBindPort, all.substr(0, most + 1));
        // Sent after the oversized one, so its arrival proves that the refusal did not end the
        // reading.
        sent.push_back(all.substr(most, 1000));
        sender.SendTo(m.m_nBindPort, sent.back());
        const auto got = [&] {
            std::vector<std::string> out;
            // The server's list covers all channels, so the operations are picked by sub-command
            // and by this module's guid.
            for (const auto& op : server.PortOps())
                if (op.subCommand == sub && op.guid == m.m_guid.ToBytes())
                    out.emplace_back(op.data.begin(), op.data.end());
            return out;
        };
        ASSERT_TRUE(WaitFor([&] { return got().size() >= sent.size(); })) << got().size();
        const std::vector<std::string> chunks = got();
        // The wait above accepts more chunks than were sent, so the exact number is checked here,
        // before the indexes are used.
        ASSERT_EQ(chunks.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i)
            EXPECT_TRUE(chunks[i] == sent[i]) << "datagram " << i << ": " << chunks[i].size() << " bytes";
    }
};

TEST_F(UdpChunks, EachDatagramIsOneChunkUpToTheReceiveSize)
{
    {
        SCOPED_TRACE("udp");
        ExpectOneChunkPerDatagram<CModuleUdp, CUdpRunWnd>(kModuleUdp, PORTOP_UDP + PORTOP_DATA,
                                                          CVLUdpSocket::kBufferSize, true);
    }
    {
        SCOPED_TRACE("can");
        // 65507 is 65535 less 20 bytes of IP header and 8 of UDP header. A datagram one byte
        // longer could not be sent at all, hence no oversize case.
        ExpectOneChunkPerDatagram<CModuleCan, CCanRunWnd>(kModuleCan, PORTOP_CAN + PORTOP_DATA, 65507, false);
    }
}

TEST_F(UdpChannel, APortInUseIsRefused)
{
    CUdpRunWnd& wnd = MakeWnd(0);
    const auto& m = static_cast<const CModuleUdp&>(wnd.Module());
    qvsys::CAsyncSocket taken;
    // A real socket holds the same address and port before Start, so the channel's own bind fails.
    ASSERT_TRUE(taken.Create(static_cast<unsigned>(m.m_nBindPort), SOCK_DGRAM, qvsys::FD_READ, "127.0.0.1"));
    // Has to exist before the click, so that the message of the failed start is recorded.
    qvsys::CScriptedMessageBoxes boxes;
    wnd.Click(IDC_START);
    EXPECT_EQ(boxes.LastText(), "Create Udp Object Failed! LocalAddr=127.0.0.1:" + std::to_string(m.m_nBindPort));
    EXPECT_FALSE(wnd.IsRunning());
}

TEST_F(UdpChannel, SettingsWhileStoppedShowTheStoredTimeoutAndStartKeepsIt)
{
    CUdpRunWnd& wnd = MakeWnd(0);
    const auto& m = static_cast<const CModuleUdp&>(wnd.Module());
    // Stands in for the user while the settings dialog is open. The cast is to a reference, so it
    // throws if a different dialog comes up.
    CScopedModalRunner runner([](QDialog& dialog) {
        auto& dlg = dynamic_cast<CUdpSetDlg&>(dialog);
        dlg.SetText(CUdpSetDlg::IDC_TIMEOUT, "45");
        dlg.accept();
        return dialog.result();
    });
    wnd.Click(IDC_SETTINGS);
    // The window's own field has to show the new value before Start. The checks below then see the
    // same 45 in the module and in the 21 sent to the server.
    EXPECT_EQ(wnd.ControlText(IDC_TIMEOUT), "45");
    wnd.Click(IDC_START);
    ASSERT_TRUE(WaitFor([&] { return ServerOps(21).size() == 1; }));
    EXPECT_EQ(m.m_nTimeout, 45);
    // flags, then the timeout
    EXPECT_EQ(ServerOps(21)[0].values[4], 45);
}

} // namespace
} // namespace qvchantest
