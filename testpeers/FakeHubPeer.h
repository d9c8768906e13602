#pragma once
// CFakeHubPeer: the hub-datagram side of a programming server on 127.0.0.1. It reads
// HubDatagrams (markers 0xEB9BEB9B / 0xF7F7F7F7) with a reader of its own, records them, and
// answers the port request 0 with the grant 1 (SN and GUID echoed, the configured port,
// code 0), after any grants the requester must not take that the test asked for first, and
// the release 4 with 5 (SN, GUID, code 0); a status query 5000 gets what the
// status script returns (nothing without one). Datagrams with the platform hub's markers
// (0xEB93EB93 / 0xFDFDFDFD) are recorded too and never answered. Tests may also send any
// datagram, well formed or not, to the last sender. Runs on a thread of its own.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <vector>

namespace qvpeers {

struct THubRecord {
    std::uint16_t command = 0;
    std::uint16_t extension = 0;
    std::uint32_t words[3] = {0, 0, 0};
    std::vector<std::uint8_t> payload;
    bool platform = false;  // came with the platform hub's markers
};

class CFakeHubPeer {
public:
    static constexpr std::uint32_t kHead = 0xEB9BEB9Bu;
    static constexpr std::uint32_t kTail = 0xF7F7F7F7u;
    // The platform hub's markers (channels through the platform): recorded, not answered.
    static constexpr std::uint32_t kPlatformHead = 0xEB93EB93u;
    static constexpr std::uint32_t kPlatformTail = 0xFDFDFDFDu;

    CFakeHubPeer();
    ~CFakeHubPeer();
    CFakeHubPeer(const CFakeHubPeer&) = delete;
    CFakeHubPeer& operator=(const CFakeHubPeer&) = delete;

    // Binds a port on 127.0.0.1 (after a Stop the one it had: a server that comes back) and
    // starts the thread.
    bool Start();
    void Stop();
    int Port() const { return m_port; }
    void SetGrantPort(std::uint32_t port) { m_grantPort = port; }
    // Off: port requests get no grant of their own (on by default), as from a server that
    // answers the request only at the channel's start; the bad grants below still go.
    void SetAnswerRequests(bool on) { m_answerRequests = on; }
    // The next requests are answered once each, in turn, with a grant of these ports (as by a
    // server that names first the port it held and then the one it moved to); once they are
    // used up the rule above holds again.
    void AnswerNextRequestsWith(std::vector<std::uint32_t> ports);
    // Grants the requester must not take, sent first in this order in answer to each request:
    // another channel's (the GUID's bytes inverted, the port + 1), one cut short after the
    // port, one naming port 0, one naming a port above 65535.
    enum class EBadGrant { Foreign, Partial, PortZero, PortTooLarge };
    void SetBadGrantsFirst(std::vector<EBadGrant> grants);
    void SetForeignGrantFirst(bool on) { SetBadGrantsFirst(on ? std::vector{EBadGrant::Foreign} : std::vector<EBadGrant>{}); }
    // Datagrams this peer has sent (answers and the test's own).
    std::size_t Sent() const { return m_sent.load(); }

    // A well-formed datagram with these values, or raw bytes, to the last sender.
    void Send(const THubRecord& record);
    void SendRaw(const std::vector<std::uint8_t>& bytes);
    static std::vector<std::uint8_t> Build(const THubRecord& record, std::uint32_t head = kHead,
                                           std::uint32_t tail = kTail);
    // A server's datagrams for the channel with this box and guid: a grant of a port, and a
    // link-state notice (fault flag, info text, code).
    static THubRecord Grant(const std::string& sn, const std::vector<std::uint8_t>& guid16, std::uint32_t port,
                            std::uint32_t code = 0);
    static THubRecord LinkState(const std::string& sn, const std::vector<std::uint8_t>& guid16, std::uint32_t fault,
                                const std::string& info, std::uint32_t code = 0);

    // The answer to a status query 5000, or nullopt for silence; runs on the peer's thread.
    using StatusScript = std::function<std::optional<THubRecord>(const THubRecord& query)>;
    void SetStatusScript(StatusScript script);
    // A status reply 5001 to the query: its sequence and tick count echoed, the body version
    // in the extension word.
    static THubRecord StatusReply(const THubRecord& query, std::uint16_t version,
                                  std::vector<std::uint8_t> body);

    std::vector<THubRecord> Received() const;
    // Of those, the ones with this command (and naming this port after SN and GUID).
    std::size_t Count(std::uint16_t command, std::optional<std::uint32_t> port = std::nullopt) const;
    // The port a request body names after SN and GUID (keep-alive, release); nullopt when none.
    static std::optional<std::uint32_t> PortNamed(const THubRecord& record);
    std::size_t Invalid() const { return m_invalid.load(); }

private:
    void Loop();
    void Handle(const std::uint8_t* data, std::size_t n);

    int m_fd = -1;
    int m_port = 0;
    sockaddr_in m_last{};
    bool m_haveLast = false;
    mutable std::mutex m_lock;
    std::vector<THubRecord> m_received;
    StatusScript m_statusScript;
    std::atomic<std::uint32_t> m_grantPort{7000};
    std::atomic<bool> m_answerRequests{true};
    std::vector<EBadGrant> m_badGrants;  // under m_lock
    std::vector<std::uint32_t> m_nextGrants;  // under m_lock, first at the back
    std::atomic<std::size_t> m_sent{0};
    std::atomic<std::size_t> m_invalid{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace qvpeers
