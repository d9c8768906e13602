#pragma once
// CRTComeback: how a run window's RT link comes back, decided in one place for every kind.
//
// It keeps the link state the window was told. The link comes up new from kLinkDown, and
// again after its transport dropped (a TCP link that logs in anew keeps reporting kLinkUp):
// then the kind's open request goes. When the link goes down the lost link is rebuilt to the
// port it dials, at most once in kRebuildGuard + 1 seconds (the Rebuild button clears the
// guard). In dynamic mode the port is also asked for while the link is down, once a second
// until the link is back or a grant of another port takes the link there at once (it proves
// a server is there). A grant of the port the link dials changes nothing: the request goes
// on (a server may name that port first and the one it moved to after), and the guarded
// rebuild is the way back to it. A grant that comes when none is wanted changes nothing either.
// While the channel runs no port is given back; Stop releases the port in use. The hub
// datagrams name no server instance (a grant is box, guid, port, code; a release is box, guid,
// port, and its answer names no port), so a release can tell a server that keeps one port per
// channel to drop the entry of this box and guid, whichever port it counts as ours now; and a
// server that still held the port the link left would have granted it again. So only the port
// in use is kept alive: the one left and any granted and not taken lapse where still held.
//
// The window's thread only (its notices and timers).
#include <cstdint>

namespace qvporthub {

class CRTHubLink;
struct THubGrant;

// What the comeback needs of its run window.
class IRTComebackHost {
public:
    // Running with a server chosen: link-down notices count.
    virtual bool IsLinkServed() const = 0;
    // Running on a dynamic port (a hub socket to ask it of).
    virtual bool IsOnDynamicPort() const = 0;
    // The port the RT link dials now.
    virtual std::int32_t DialledPort() const = 0;
    // Every notice of the link up; opening: the link is new, the kind's open request goes.
    virtual void LinkCameUp(bool opening) = 0;
    // A notice of the link down while served, before anything else is done about it.
    virtual void LinkWentDown() = 0;
    // The link that was up went down: the port state is reported again.
    virtual void ReportPortAgain() = 0;
    // The kind's step, the RT link redialled (port 0: the port it dials) and the report.
    virtual void RebuildLinkTo(std::int32_t port) = 0;
    // Local clients that wait for the old link are closed with the kind's line.
    virtual void CloseWaitingClients() = 0;

protected:
    ~IRTComebackHost() = default;
};

class CRTComeback {
public:
    // A lost link is rebuilt when more than this many seconds passed since the last rebuild.
    static constexpr std::int64_t kRebuildGuard = 29;
    // Seconds between port requests while the link is down.
    static constexpr std::int64_t kRequestEvery = 1;
    // The link states of the notices: up (the gateway answers), and down since the start, a
    // stop or a loss, after which the next up is a new link. Other values are down as well.
    static constexpr std::int32_t kLinkUp = 1;
    static constexpr std::int32_t kLinkDown = 0;

    struct TRules {
        bool rebuildDynamic = true;  // a loss on a dynamic port: rebuild and ask for the port
        bool rebuildFixed = false;   // a loss on a fixed port: rebuild
    };

    CRTComeback(CRTHubLink& hub, IRTComebackHost& host, TRules rules);

    // Start: kLinkDown, the guard and the request (the negotiation's) counted from now.
    void Started(std::int64_t now);
    // Stop: kLinkDown, nothing asked for.
    void Stopped();
    // A link-state notice: kLinkUp, or any other value down.
    void OnLinkState(std::int32_t state, std::int64_t now);
    // The transport stopped carrying: the next time the link is up it is new.
    void OnTransportDown();
    // A grant the hub link accepted: taken only while a port is wanted, and only when it
    // names another port than the one the link dials.
    void OnGrant(const THubGrant& grant, std::int64_t now);
    // Timer 1: the dynamic port's keep-alive while the link is down, and the request again.
    void OnTick(std::int64_t now);
    // The Rebuild button: the guard cleared, the rebuild, the guard from now.
    void RebuildByHand(std::int64_t now);

    std::int32_t LinkState() const { return m_nLinkState; }
    bool IsPortWanted() const { return m_bPortWanted; }

private:
    void RebuildGuarded(std::int64_t now);
    void RequestPort(std::int64_t now);

    CRTHubLink& m_hub;
    IRTComebackHost& m_host;
    TRules m_rules;
    std::int32_t m_nLinkState = kLinkDown;
    bool m_bNewLink = false;
    std::int64_t m_tmLastRebuild = 0;
    bool m_bPortWanted = false;
    std::int64_t m_tmLastRequest = 0;
};

} // namespace qvporthub
