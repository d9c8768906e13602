#include "porthub/core/links/RTTunnelTransport.h"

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

} // namespace qvporthub
