#pragma once
// CRTLinkPacer: the clock of one RT link session. It keeps when the link last sent a login
// (or handshake), a heartbeat and a keep-alive, when it last heard a frame, when its silence
// was last checked and when it connected, and how long the peer has refused our datagrams;
// on each tick the session asks what is due and sends or tells its owner itself. Times are in
// seconds on the injectable clock; a stored time later than now (the clock was set back)
// counts as now. The refusal run goes by the tick count (ms). Link's thread only.
#include "common/sys/ThreadOwner.h"

#include <cstdint>
#include <optional>

namespace qvporthub {

// The rhythm, in seconds but for refusedDownMs; the session states the figures.
struct TRTPaceRule {
    std::int64_t loginEvery = 0;      // TCP: login until answered
    std::int64_t heartbeatIdle = 0;   // TCP: heartbeat after this long without a frame...
    std::int64_t heartbeatEvery = 0;  // ...and no more often than this
    std::int64_t keepAliveEvery = 0;  // tunnel, once linked
    std::int64_t linkCheckEvery = 0;  // tunnel: down after this long without an answer
    std::int64_t handshakeDelay = 0;  // tunnel: the first handshake this long after the connect...
    std::int64_t handshakeEvery = 0;  // ...then this often until answered
    std::uint64_t refusedDownMs = 0;  // tunnel: down once the peer has refused for this long
};

class CRTLinkPacer {
public:
    explicit CRTLinkPacer(const TRTPaceRule& rule) : m_rule(rule) {}

    // A new transport: the handshake delay, the keep-alive and the link check count from now,
    // and any refusal run is forgotten.
    void Restart(std::int64_t now);
    // The connection is new or was reset: the next login (or handshake) goes without waiting.
    void LoginAnswerLost();
    // A frame came (or the transport has nothing to pace yet).
    void Received(std::int64_t now);
    // The gateway answered: its silence counts from now.
    void GatewayAnswered(std::int64_t now);

    // Each true at most once per interval, and counts the send as made.
    bool LoginDue(std::int64_t now);
    // receivedMeanwhile: something came by the direct door since the last tick.
    bool HeartbeatDue(std::int64_t now, bool receivedMeanwhile);
    bool HandshakeDue(std::int64_t now);
    bool KeepAliveDue(std::int64_t now);
    // True when the tunnel counts as down: silent for the link check (since the last answer,
    // or since the connect while none came), or refused for refusedDownMs (once per run of
    // refusals). readingHeld: we do not read, so silence proves nothing; refusing: the system
    // reports our datagrams refused now.
    bool LinkDown(std::int64_t now, bool readingHeld, bool refusing);
    // Why the last LinkDown said down: the seconds of silence, or that the peer refused.
    std::int64_t LastSilenceSeconds() const { return m_nLastSilence; }
    bool LastDownRefused() const { return m_bLastDownRefused; }

private:
    bool RefusedTooLong(bool refusing);

    qvsys::CThreadOwner m_thread;  // the link's thread
    const TRTPaceRule m_rule;
    std::int64_t m_tmLastLogin = 0;  // also the handshake pacing in tunnel mode
    std::int64_t m_tmLastHeartbeat = 0;
    std::int64_t m_tmLastReceive = 0;
    std::int64_t m_tmLastKeepAlive = 0;
    std::int64_t m_tmLastLinkCheck = 0;
    std::int64_t m_tmConnect = 0;
    std::optional<std::uint64_t> m_refusedSinceMs;  // tick when the refusals were first seen
    bool m_bRefusalReported = false;
    std::int64_t m_nLastSilence = 0;
    bool m_bLastDownRefused = false;
};

} // namespace qvporthub
