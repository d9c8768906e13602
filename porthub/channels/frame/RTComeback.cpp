#include "porthub/channels/frame/RTComeback.h"

#include "common/sys/Clock.h"
#include "porthub/channels/frame/RTHubLink.h"

namespace qvporthub {

CRTComeback::CRTComeback(CRTHubLink& hub, IRTComebackHost& host, TRules rules)
    : m_hub(hub), m_host(host), m_rules(rules)
{
}

void CRTComeback::Started(std::int64_t now)
{
    m_nLinkState = kLinkDown;
    m_bNewLink = false;
    m_bPortWanted = false;
    m_tmLastRebuild = now;
    m_tmLastRequest = now;
}

void CRTComeback::Stopped()
{
    m_nLinkState = kLinkDown;
    m_bNewLink = false;
    m_bPortWanted = false;
}

void CRTComeback::OnLinkState(std::int32_t state, std::int64_t now)
{
    if (state == kLinkUp) {
        // Back: a request still out is over, and its grant, should it come, is a late one.
        m_bPortWanted = false;
        const bool opening = m_nLinkState == kLinkDown || m_bNewLink;
        m_bNewLink = false;
        m_host.LinkCameUp(opening);
        m_nLinkState = state;
        return;
    }
    if (!m_host.IsLinkServed())
        return;
    m_host.LinkWentDown();
    const bool wasUp = m_nLinkState == kLinkUp;
    if (m_host.IsOnDynamicPort()) {
        if (wasUp)
            m_hub.Send(HUB_CMD_PORT_KEEP, true, m_hub.DynamicPort());
        if (m_rules.rebuildDynamic) {
            RebuildGuarded(now);
            // A server back on another tunnel port is found by asking, not by redialling.
            RequestPort(now);
        }
    } else if (m_rules.rebuildFixed) {
        RebuildGuarded(now);
    }
    if (wasUp)
        m_host.ReportPortAgain();
    m_nLinkState = state;
}

void CRTComeback::OnTransportDown()
{
    if (m_host.IsLinkServed())
        m_bNewLink = true;
}

void CRTComeback::OnGrant(const THubGrant& grant, std::int64_t now)
{
    // A grant nobody waits for is neither taken nor given back: it lapses without keep-alives.
    if (!m_bPortWanted || !m_host.IsLinkServed() || !m_host.IsOnDynamicPort())
        return;
    // The server is where the link dials: the guarded rebuild is the way back there, and the
    // request goes on, for the server may yet name the port it moved to.
    if (grant.port == m_host.DialledPort())
        return;
    m_bPortWanted = false;
    m_hub.TakePort(grant);
    m_host.CloseWaitingClients();
    m_tmLastRebuild = now;
    m_host.RebuildLinkTo(grant.port);
}

void CRTComeback::OnTick(std::int64_t now)
{
    if (!m_host.IsLinkServed() || !m_host.IsOnDynamicPort())
        return;
    if (m_nLinkState == kLinkDown)
        m_hub.KeepPort(now);
    if (m_bPortWanted && qvsys::DueEvery(m_tmLastRequest, now, kRequestEvery))
        m_hub.RequestPort();
}

void CRTComeback::RebuildByHand(std::int64_t now)
{
    m_tmLastRebuild = 0;
    RebuildGuarded(now);
    m_tmLastRebuild = now;
}

void CRTComeback::RebuildGuarded(std::int64_t now)
{
    if (!m_host.IsLinkServed() || qvsys::SecondsSince(m_tmLastRebuild, now) <= kRebuildGuard)
        return;
    m_tmLastRebuild = now;
    m_host.RebuildLinkTo(0);
}

void CRTComeback::RequestPort(std::int64_t now)
{
    if (m_bPortWanted)
        return;  // asked already: the next goes at its time
    m_bPortWanted = true;
    m_tmLastRequest = now;
    m_hub.RequestPort();
}

} // namespace qvporthub
