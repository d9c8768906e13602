#pragma once
// CFakeProgServer: a programming server on 127.0.0.1 for the RT link tests.
//
// TCP (RP_MARKERS_RT): answers the login 101 and the heartbeat 100 with an int32 gateway
// state. UDP: KCP conversation 0x51900001 per client address (the 4-byte probes AA BB CC DD
// are counted and otherwise ignored); answers the handshake 55 with 33 and the keep-alive 11
// with 22. Every received frame is recorded. Port frames (102) reach its gateway side when
// that is switched on: it reads them as a gateway does, logs them (PortOps) and answers from
// the port script or with the built-in answer of FakePortOps.h, as PortReplyBody frames 102
// on the same link.
//
// It runs on a thread of its own; every public method may be called from any thread.
#include "common/wire/RPFrame.h"
#include "testpeers/FakePortOps.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvwire {
class CKcp;
class CRPFrameAssembler;
} // namespace qvwire

namespace qvpeers {

struct TProgFrame {
    bool overUdp = false;
    qvwire::RPFrameHeader header;
    std::vector<std::uint8_t> body;
};

class CFakeProgServer {
public:
    CFakeProgServer();
    ~CFakeProgServer();
    CFakeProgServer(const CFakeProgServer&) = delete;
    CFakeProgServer& operator=(const CFakeProgServer&) = delete;

    // Binds both ports on 127.0.0.1 and starts the thread; false when a bind failed. After
    // Stop it binds the ports it had before (a server that was killed and comes back), but
    // with newUdpPort a tunnel port other than the last (one that comes back granting another).
    bool Start(bool newUdpPort = false);
    void Stop();
    int TcpPort() const { return m_tcpPort; }
    int UdpPort() const { return m_udpPort; }

    // Answers (all on by default; states 1).
    void SetAnswerLogin(bool on) { m_answerLogin = on; }
    void SetAnswerHandshake(bool on) { m_answerHandshake = on; }
    void SetAnswerKeepAlive(bool on) { m_answerKeepAlive = on; }
    void SetGatewayState(std::int32_t state) { m_state = state; }
    // TCP connections are accepted and closed at once, as by a proxy whose upstream is gone
    // (TcpConnections still counts them).
    void SetCloseOnAccept(bool on) { m_closeOnAccept = on; }
    // Datagrams are read and dropped unanswered, acknowledgements too: a peer gone silent
    // whose socket stays open (nothing is refused).
    void SetDropUdp(bool on) { m_dropUdp = on; }
    std::size_t DroppedDatagrams() const;
    // Closes the UDP socket while the rest runs on: what the tunnel sends is refused by the
    // system from then on (port unreachable), as after the server's process was killed.
    void CloseUdp();
    // Answer port frames as the gateway (off by default).
    void SetAnswerPort(bool on) { m_answerPort = on; }
    // Consulted before the built-in answer: replies to send (none: an empty list).
    using PortScript = std::function<std::optional<std::vector<FakePortReply>>(const FakePortOp&)>;
    void SetPortScript(PortScript script);
    void SetPortScrambleKey(const std::string& key);
    std::vector<FakePortOp> PortOps() const;
    // Echo port data with the PortDataBody as it came, packed or not, without unpacking it
    // (EchoPortDataAsIs): a gateway that costs next to nothing, for the benchmarks. replySub:
    // the sub-command of the echo (0: the request's own).
    void SetEchoAsIs(bool on, std::int32_t replySub = 0)
    {
        m_echoSub = replySub;
        m_echoAsIs = on;
    }
    // Keep the bodies of recorded frames and the port operations (on by default).
    void SetKeepBodies(bool on) { m_keepBodies = on; }

    // Stops reading the TCP clients for ms milliseconds (a stalled server; its kernel
    // buffers fill and the client's queue grows), for good when ms < 0; 0 reads again.
    void PauseTcpReading(int ms);
    bool TcpReadingPaused() const;
    // Receive buffer of the UDP socket, set at Start (0: 4 MiB, room for a whole window; a
    // smaller one drops the tail of a burst, as a server with the system's default does).
    void SetUdpReceiveBuffer(int bytes) { m_udpRcvBuf = bytes; }
    // Stops the UDP side for ms milliseconds, as a paused server process: the socket is not
    // read (datagrams wait in its buffer, or are lost once it is full) and KCP's clocks stand,
    // so nothing is answered or resent; then it goes on with what waited.
    void PauseUdp(int ms);
    bool UdpPaused() const;
    // Receive buffer of the TCP connections accepted from now on (0: the default 2 MiB), so
    // that a stall reaches the client's queue without first filling megabytes of kernel buffer.
    void SetTcpReceiveBuffer(int bytes) { m_rcvBuf = bytes; }
    // Bytes of port data (base + 3 sub-commands, unpacked) the gateway side has read.
    std::size_t PortDataBytes() const { return m_portDataBytes.load(); }

    // Sends one frame to every TCP client, or over KCP to the latest UDP client.
    void SendTcpFrame(std::uint16_t command, const std::vector<std::uint8_t>& body);
    void SendUdpFrame(std::uint16_t command, const std::vector<std::uint8_t>& body);
    // Port replies (102) over TCP, one per data, each with head's SN, GUID, sub-command and
    // text; returns what of their data should reach a local program, the broken ones left out.
    std::string SendDataReplies(const FakePortReply& head, const std::vector<FakeDataReply>& replies,
                                const std::string& key);
    void CloseTcpClients();

    std::vector<TProgFrame> Frames() const;
    std::size_t CountFrames(std::uint16_t command, bool overUdp) const;
    // Every UDP datagram received, in order (bytes of the first 64 only; sizes of all).
    std::vector<std::vector<std::uint8_t>> FirstDatagrams() const;
    std::size_t LargestDatagram() const;  // largest UDP datagram received
    std::size_t LargestSent() const;      // largest UDP datagram sent
    std::size_t ProbeCount() const;
    std::size_t TcpConnections() const;

private:
    struct TcpClient;
    struct UdpClient;

    void Loop();
    void AcceptTcp();
    void ReadTcp(TcpClient& client);
    void FlushTcp(TcpClient& client);
    void ReadUdp();
    void OnFrame(bool overUdp, int fd, UdpClient* udp, const qvwire::CRPFrame& frame);
    void Reply(bool overUdp, int fd, UdpClient* udp, std::uint16_t command,
               const std::vector<std::uint8_t>& body);
    void SendUdpLocked(UdpClient& client, std::uint16_t command, const std::vector<std::uint8_t>& body);
    void DrainKcp(UdpClient& client);
    void AnswerPort(bool overUdp, int fd, UdpClient* udp, const std::vector<std::uint8_t>& body);

    mutable std::mutex m_lock;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    int m_listen = -1;
    int m_udp = -1;
    int m_tcpPort = 0;
    int m_udpPort = 0;
    std::vector<std::unique_ptr<TcpClient>> m_tcpClients;
    std::map<std::uint64_t, std::unique_ptr<UdpClient>> m_udpClients;
    UdpClient* m_latestUdp = nullptr;
    std::size_t m_tcpAccepted = 0;

    std::atomic<bool> m_answerLogin{true};
    std::atomic<bool> m_answerHeartbeat{true};
    std::atomic<bool> m_answerHandshake{true};
    std::atomic<bool> m_answerKeepAlive{true};
    std::atomic<bool> m_answerPort{false};
    std::atomic<bool> m_closeOnAccept{false};
    std::atomic<bool> m_dropUdp{false};
    PortScript m_portScript;
    std::string m_portKey = kFakePortScrambleKey;
    std::vector<FakePortOp> m_portOps;
    std::atomic<bool> m_keepBodies{true};
    std::atomic<bool> m_echoAsIs{false};
    std::atomic<std::int32_t> m_echoSub{0};
    std::atomic<std::int32_t> m_state{1};
    std::atomic<std::int64_t> m_pauseUntilMs{0};  // steady ms; -1: for good
    std::atomic<std::int64_t> m_udpPauseUntilMs{0};  // steady ms
    std::atomic<std::size_t> m_portDataBytes{0};
    std::atomic<int> m_rcvBuf{0};
    std::atomic<int> m_udpRcvBuf{0};

    std::vector<TProgFrame> m_frames;
    std::vector<std::vector<std::uint8_t>> m_firstDatagrams;
    std::size_t m_largestIn = 0;
    std::size_t m_largestOut = 0;
    std::size_t m_probes = 0;
    std::size_t m_dropped = 0;
    std::vector<char> m_datagram;  // receive buffer of the loop
};

} // namespace qvpeers
