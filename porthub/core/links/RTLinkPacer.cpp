#include "porthub/core/links/RTLinkPacer.h"

#include "common/sys/Clock.h"

namespace qvporthub {

namespace {

// A stored time later than now (the clock was set back) counts as now.
void PacerClampToNow(std::int64_t& stored, std::int64_t now)
{
    if (stored > now)
        stored = now;
}

} // namespace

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
    PacerClampToNow(m_tmLastLogin, now);
    if (now - m_tmLastLogin < m_rule.loginEvery)
        return false;
    m_tmLastLogin = now;
    return true;
}

bool CRTLinkPacer::HeartbeatDue(std::int64_t now, bool receivedMeanwhile)
{
    m_thread.Check("CRTLinkPacer::HeartbeatDue");
    if (receivedMeanwhile)
        m_tmLastReceive = now;
    PacerClampToNow(m_tmLastReceive, now);
    if (now - m_tmLastReceive < m_rule.heartbeatIdle)
        return false;
    // The idle time starts again whether or not a heartbeat goes now.
    m_tmLastReceive = now;
    PacerClampToNow(m_tmLastHeartbeat, now);
    if (now - m_tmLastHeartbeat < m_rule.heartbeatEvery)
        return false;
    m_tmLastHeartbeat = now;
    return true;
}

bool CRTLinkPacer::HandshakeDue(std::int64_t now)
{
    m_thread.Check("CRTLinkPacer::HandshakeDue");
    PacerClampToNow(m_tmConnect, now);
    if (now - m_tmConnect < m_rule.handshakeDelay)
        return false;
    PacerClampToNow(m_tmLastLogin, now);
    if (now - m_tmLastLogin < m_rule.handshakeEvery)
        return false;
    m_tmLastLogin = now;
    return true;
}

bool CRTLinkPacer::KeepAliveDue(std::int64_t now)
{
    m_thread.Check("CRTLinkPacer::KeepAliveDue");
    PacerClampToNow(m_tmLastKeepAlive, now);
    if (now - m_tmLastKeepAlive < m_rule.keepAliveEvery)
        return false;
    m_tmLastKeepAlive = now;
    return true;
}

bool CRTLinkPacer::LinkDown(std::int64_t now, bool readingHeld, bool refusing)
{
    m_thread.Check("CRTLinkPacer::LinkDown");
    PacerClampToNow(m_tmLastLinkCheck, now);
    // Answers cannot come through while we do not read: silence then proves nothing.
    if (readingHeld)
        m_tmLastLinkCheck = now;
    const bool refused = RefusedTooLong(refusing);
    if (!refused && now - m_tmLastLinkCheck < m_rule.linkCheckEvery)
        return false;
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
