#include "common/sys/SendQueue.h"

namespace qvsys {

bool CSendQueue::Append(const void* bytes, std::size_t n)
{
    if (n > m_limit || Pending() > m_limit - n)
        return false;
    if (m_sent == m_bytes.size()) {
        m_bytes.clear();
        m_sent = 0;
    }
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    m_bytes.insert(m_bytes.end(), p, p + n);
    return true;
}

bool CSendQueue::Drain(CAsyncSocket& socket)
{
    while (m_sent < m_bytes.size()) {
        const std::size_t left = m_bytes.size() - m_sent;
        const int chunk = left > 0x100000 ? 0x100000 : static_cast<int>(left);
        const int n = socket.Send(m_bytes.data() + m_sent, chunk);
        if (n == SOCKET_ERROR) {
            if (CAsyncSocket::GetLastError() == WSAEWOULDBLOCK)
                return true;
            Clear();
            return false;
        }
        m_sent += static_cast<std::size_t>(n);
    }
    Clear();
    return true;
}

void CSendQueue::Clear()
{
    m_bytes.clear();
    m_sent = 0;
}

} // namespace qvsys
