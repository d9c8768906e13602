#pragma once
// CRTHubLink: a run window's dealings with its programming server over the hub socket: the
// dynamic port asked for (the blocking negotiation at Start; a request without waiting when
// the run window's comeback asks), kept alive and released, the tunnel level the RT link is
// brought up with, and the server's notices about the link. A grant is read by one rule
// (AcceptGrant) wherever it comes, before anything of it is kept. The run window owns it,
// reports the port state and shows the messages; CRTComeback decides what a grant after the
// Start does; this class only speaks the hub datagrams. Its steps run on the window's thread
// (checked); the accessors are plain reads.
#include "common/sys/MsgTarget.h"
#include "common/sys/ThreadOwner.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvporthub {

class CJTunHubSocket;
class CModule;
class THubDatagram;

// HubDatagram commands between a run window and its programming server.
inline constexpr std::uint16_t HUB_CMD_PORT_REQUEST = 0;
inline constexpr std::uint16_t HUB_CMD_PORT_GRANT = 1;
inline constexpr std::uint16_t HUB_CMD_PORT_KEEP = 2;
inline constexpr std::uint16_t HUB_CMD_LINK_STATE = 3;
inline constexpr std::uint16_t HUB_CMD_PORT_RELEASE = 4;
inline constexpr std::uint16_t HUB_CMD_PORT_RELEASED = 5;

// A grant this channel may take: its box and guid, read whole, with a port a link can dial.
struct THubGrant {
    std::int32_t port = 0;
    std::uint32_t code = 0;
    std::uint32_t ax = 0;
};

class CRTHubLink {
public:
    static constexpr int kNegotiationAttempts = 61;
    static constexpr int kNegotiationWaitMs = 100;
    // The pause before the release, so that the close request leaves first.
    static constexpr int kReleasePauseMs = 100;
    // Seconds between keep-alives of a dynamic port while the link is down.
    static constexpr std::int64_t kKeepEvery = 10;

    // The pause between negotiation reads (default: until the hub socket is readable, at
    // most 100 ms) and the pause of the release; tests install their own. Returns the last.
    using WaitFn = std::function<void(int socket, int ms)>;
    static WaitFn SetWait(WaitFn fn);
    static void Pause(int ms);

    // A line for the RT link's log: (source, text).
    using LogFn = std::function<void(const std::string& source, const std::string& text)>;

    // module: whose box and guid the datagrams name.
    CRTHubLink(const CModule& module, std::int32_t tunnelLevel, LogFn log);
    ~CRTHubLink();
    CRTHubLink(const CRTHubLink&) = delete;
    CRTHubLink& operator=(const CRTHubLink&) = delete;

    // Makes the hub socket (kinds that have one); its notices go to owner as WM_HUB_SOCKET.
    void CreateSocket(qvsys::MsgTargetId owner);
    CJTunHubSocket* Socket() const { return m_pSocket.get(); }

    // One datagram with the box and guid, and the port when withPort. Nothing without a socket.
    void Send(std::uint16_t command, bool withPort, std::int32_t port);
    // Asks for a dynamic port and reads until a grant is accepted: 0 and the port stored, or
    // -1 after the attempts (nothing stored).
    int NegotiatePort();
    // One port request, not awaited: its grant comes through OnSocket.
    void RequestPort() { Send(HUB_CMD_PORT_REQUEST, false, 0); }
    // The one rule for a grant datagram: this channel's box and guid, every field there, a
    // port from 1 to 65535; nullopt otherwise.
    std::optional<THubGrant> AcceptGrant(const THubDatagram& d) const;
    // An accepted grant becomes the dynamic port (logged).
    void TakePort(const THubGrant& grant);
    // The dynamic port given back after a pause (the pause even without a socket).
    void Release();
    // The dynamic port's keep-alive when more than kKeepEvery seconds passed since the last
    // (now: seconds; a last one lying in the future counts from now).
    void KeepPort(std::int64_t now);

    // What a datagram of the server said: about the link, or an accepted grant (kept nowhere:
    // the caller decides).
    enum class ENotice { None, LinkNormal, LinkFault, Released, Granted };
    struct TNotice {
        ENotice kind = ENotice::None;
        THubGrant grant;  // Granted
    };
    // A notice of the hub socket (wParam the socket, lParam the event).
    TNotice OnSocket(qvsys::WPARAM socket, qvsys::LPARAM event);

    std::int32_t DynamicPort() const { return m_nDynPort; }
    std::int32_t TunnelLevel() const { return m_nTunnelLevel; }
    void SetTunnelLevel(std::int32_t level) { m_nTunnelLevel = level; }
    // The socket reported it may send.
    bool IsWritable() const { return m_bWritable; }

private:
    // True when the datagram's box and guid are this module's.
    bool IsOurs(const std::string& sn, const std::uint8_t* guid16) const;

    const CModule& m_module;
    LogFn m_log;
    std::unique_ptr<CJTunHubSocket> m_pSocket;
    std::int32_t m_nDynPort = 0;
    std::int32_t m_nTunnelLevel = 0;
    std::int64_t m_tmLastKeep = 0;
    bool m_bWritable = false;
    qvsys::CThreadOwner m_thread;
};

} // namespace qvporthub
