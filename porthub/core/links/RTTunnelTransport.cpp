#include "porthub/core/links/RTTunnelTransport.h"

#include "common/wire/RPFrame.h"
#include "porthub/core/links/RTLinkDefs.h"

#include <algorithm>

namespace qvporthub {

CRTTunnelTransport::CRTTunnelTransport(IJTunnelOwner& owner, const std::string& host, int port, int linkSpeed)
    : m_tunnel(owner)
{
    m_tunnel.Start(host, port, linkSpeed);
}

CRTTunnelTransport::~CRTTunnelTransport()
{
    m_tunnel.Stop();
}

int CRTTunnelTransport::SendFrame(std::uint16_t command, const void* body, int length)
{
    const int rc = m_tunnel.SendFrame(command, body, length);
    if (rc < 0)
        return rc;
    if (command == RT_CMD_KEEPALIVE || command == RT_CMD_HANDSHAKE)
        ++m_nUnanswered;
    else
        m_nStreamQueued += static_cast<std::uint64_t>(rc);
    return rc;
}

std::uint64_t CRTTunnelTransport::StreamConfirmed() const
{
    if (!m_bStopped) {
        // What the tunnel holds, keep-alives and handshakes among it: a mark is passed only
        // once its bytes were acknowledged, never early (it would not be told as lost).
        return m_nStreamQueued - std::min(m_nStreamQueued, m_tunnel.HeldBytes());
    }
    // What the tunnel held includes the unanswered keep-alives and handshakes (a frame each);
    // the rest is the end of the stream.
    const TTunnelUndelivered left = m_tunnel.Undelivered();
    const std::uint64_t controls = std::min<std::uint64_t>(
        {m_nUnanswered, left.frames, left.bytes / qvwire::RPFrameSize(0)});
    const std::uint64_t data = left.bytes - controls * qvwire::RPFrameSize(0);
    return m_nStreamQueued - std::min(m_nStreamQueued, data);
}

} // namespace qvporthub
