// What the fake programming server saw and did, as the tests read it: each under the
// server's lock, a copy or a count.
#include "testpeers/FakeProgServer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qvpeers {

std::vector<FakePortOp> CFakeProgServer::PortOps() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_portOps;
}

std::vector<TProgFrame> CFakeProgServer::Frames() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames;
}

std::size_t CFakeProgServer::CountFrames(std::uint16_t command, bool overUdp) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<std::size_t>(std::count_if(m_frames.begin(), m_frames.end(), [&](const TProgFrame& f) {
        return f.header.command == command && f.overUdp == overUdp;
    }));
}

std::vector<std::vector<std::uint8_t>> CFakeProgServer::FirstDatagrams() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_firstDatagrams;
}

std::size_t CFakeProgServer::LargestDatagram() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_largestIn;
}

std::size_t CFakeProgServer::LargestSent() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_largestOut;
}

std::size_t CFakeProgServer::ProbeCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_probes;
}

std::size_t CFakeProgServer::DroppedDatagrams() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dropped;
}

std::size_t CFakeProgServer::TcpConnections() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tcpAccepted;
}

} // namespace qvpeers
