#pragma once
// CRTTunnelTransport: the RT link through the UDP tunnel to the gateway (CJTunnel with KCP).
// The tunnel's worker reports straight to the session (IJTunnelOwner): frames, log lines
// and counters cross threads there, under the session's locks. This wrapper gives the
// session the tunnel as a transport like any other. A tunnel cannot redial in place: after
// a loss the session makes a new one. Link's thread only.
#include "porthub/core/links/JTunnel.h"
#include "porthub/core/links/RTTransport.h"

#include <cstdint>
#include <string>

namespace qvporthub {

class CRTTunnelTransport final : public IRTTransport {
public:
    CRTTunnelTransport(IJTunnelOwner& owner, const std::string& host, int port, int linkSpeed);
    // The worker ends before the tunnel goes.
    ~CRTTunnelTransport() override;

    CJTunnel& Tunnel() { return m_tunnel; }

    int SendFrame(std::uint16_t command, const void* body, int length) override;
    int SendFrames(std::uint16_t command, const std::uint8_t* bodies,
                   const std::vector<std::uint32_t>& lengths) override
    {
        // The tunnel cuts its datagrams from its own queue: frame by frame is as good.
        int rc = 0;
        for (const std::uint32_t n : lengths) {
            rc = SendFrame(command, bodies, static_cast<int>(n));
            if (rc < 0)
                break;
            bodies += n;
        }
        return rc;
    }
    // The stream is the frames in the order they reach the gateway; keep-alives and
    // handshakes go ahead of it and are not part of it. What the gateway confirmed is known
    // when the worker has ended; until then a lower bound.
    bool TracksStream() const override { return true; }
    std::uint64_t StreamQueued() const override { return m_nStreamQueued; }
    std::uint64_t StreamConfirmed() const override;
    bool ConfirmsAfterStop() const override { return true; }
    void PeerAnswered() override { m_nUnanswered = 0; }
    // Frames waiting for KCP and KCP's unacknowledged segments.
    std::size_t PendingBytes() const override { return m_tunnel.PendingBytes(); }
    // Data bytes per second the gateway acknowledged lately (0 until measured): a mark in
    // front of the tunnel is this times the seconds a keep-alive may wait behind data.
    double DeliveryRate() const override { return m_tunnel.DeliveryRate(); }
    std::uint64_t Progress() const override { return m_tunnel.Progress(); }
    void HoldReceive(bool hold) override { m_tunnel.SetReceiveHeld(hold); }
    void WantDrainNotice(std::size_t low) override { m_tunnel.WantDrainNotice(low); }
    bool Tick(std::int64_t) override { return true; }
    bool Redial(bool) override { return false; }
    void Stop() override
    {
        m_tunnel.Stop();
        m_bStopped = true;
    }
    bool CarriesGatewayCommands() const override { return true; }
    int SessionPort() const override { return m_tunnel.ServerPort(); }
    bool PeerRefuses() const override { return m_tunnel.PeerRefuses(); }
    // The tunnel lends no reading and takes no direct sends from another thread.
    void Settle(bool) override {}
    void LendReading(bool) override {}
    void OnNotice(std::uint32_t) override {}

private:
    CJTunnel m_tunnel;
    std::uint64_t m_nStreamQueued = 0;
    // Keep-alives and handshakes sent since the gateway last answered: what the tunnel still
    // held when it stopped may count them.
    std::uint32_t m_nUnanswered = 0;
    bool m_bStopped = false;
};

} // namespace qvporthub
