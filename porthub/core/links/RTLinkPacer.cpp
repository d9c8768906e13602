#include "porthub/core/links/RTLinkPacer.h"

#include "common/sys/Clock.h"

namespace qvporthub {

void CRTLinkPacer::Restart(std::int64_t now)
{
    m_thread.Check("CRTLinkPacer::Restart");
    m_tmLastKeepAlive = now;
    m_tmLastLinkCheck = now;
    m_tmConnect = now;
    m_refusedSinceMs.reset();
    m_bRefusalReported = false;
}

void CRTLinkPacer::LoginAnswerLost()
{
    m_thread.Check("CRTLinkPacer::LoginAnswerLost");
    m_tmLastLogin = 0;
}

void CRTLinkPacer::Received(std::int64_t now)
{
    m_thread.Check("CRTLinkPacer::Received");
    m_tmLastReceive = now;
}

void CRTLinkPacer::GatewayAnswered(std::int64_t now)
{
    m_thread.Check("CRTLinkPacer::GatewayAnswered");
    m_tmLastLinkCheck = now;
}

bool CRTLinkPacer::LoginDue(std::int64_t now)
{
    m_thread.Check("CRTLinkPacer::LoginDue");
    return qvsys::DueEvery(m_tmLastLogin, now, m_rule.loginEvery);
}

bool CRTLinkPacer::HeartbeatDue(std::int64_t now, bool receivedMeanwhile)
{
    m_thread.Check("CRTLinkPacer::HeartbeatDue");
    if (receivedMeanwhile)
        m_tmLastReceive = now;
    // The idle time starts again whether or not a heartbeat goes now.
    return qvsys::DueEvery(m_tmLastReceive, now, m_rule.heartbeatIdle) &&
           qvsys::DueEvery(m_tmLastHeartbeat, now, m_rule.heartbeatEvery);
}

bool CRTLinkPacer::HandshakeDue(std::int64_t now)
{
    m_thread.Check("CRTLinkPacer::HandshakeDue");
    return qvsys::SecondsSince(m_tmConnect, now) >= m_rule.handshakeDelay &&
           qvsys::DueEvery(m_tmLastLogin, now, m_rule.handshakeEvery);
}

bool CRTLinkPacer::KeepAliveDue(std::int64_t now)
{
    m_thread.Check("CRTLinkPacer::KeepAliveDue");
    return qvsys::DueEvery(m_tmLastKeepAlive, now, m_rule.keepAliveEvery);
}

bool CRTLinkPacer::LinkDown(std::int64_t now, bool readingHeld, bool refusing)
{
    m_thread.Check("CRTLinkPacer::LinkDown");
    // Answers cannot come through while we do not read: silence then proves nothing.
    if (readingHeld)
        m_tmLastLinkCheck = now;
    const bool refused = RefusedTooLong(refusing);
    const std::int64_t silent = qvsys::SecondsSince(m_tmLastLinkCheck, now);
    if (!refused && silent < m_rule.linkCheckEvery)
        return false;
    m_nLastSilence = silent;
    m_bLastDownRefused = refused;
    m_tmLastLinkCheck = now;
    return true;
}

bool CRTLinkPacer::RefusedTooLong(bool refusing)
{
    m_thread.Check("CRTLinkPacer::RefusedTooLong");
    if (!refusing) {
        m_refusedSinceMs.reset();
        m_bRefusalReported = false;
        return false;
    }
    // A refusal is a fact, not a guess from silence: it is not waited out like one, only
    // long enough for a server that is coming back to answer.
    const std::uint64_t nowMs = qvsys::GetTickCount64();
    if (!m_refusedSinceMs) {
        m_refusedSinceMs = nowMs;
        return false;
    }
    if (m_bRefusalReported || nowMs - *m_refusedSinceMs < m_rule.refusedDownMs)
        return false;
    // Once per run of refusals; the silence check goes on from here.
    m_bRefusalReported = true;
    return true;
}

} // namespace qvporthub
