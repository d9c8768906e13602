/*
 * Keeps unsent bytes in one vector, with m_sent marking where the waiting part begins. Append and
 * AppendSpace add at the end, and Drain sends from m_sent until the queue is empty or the socket
 * would block.
 */
#include "common/sys/SendQueue.h"

#include <cstring>

namespace qvsys {

std::uint8_t* CSendQueue::AppendSpace(std::size_t n)
{
    // Testing n first keeps the subtraction from wrapping below zero.
    if (n > m_limit || Pending() > m_limit - n)
        return nullptr;
    // Written bytes are dropped before the vector grows: with 100 KiB of 150 KiB sent, the erase
    // moves the last 50 KiB to the front.
    if (m_sent == m_bytes.size()) {
        m_bytes.clear();
        m_sent = 0;
    } else if (m_sent >= (64u << 10) && m_sent >= m_bytes.size() / 2) {
        // A queue that never runs dry must not keep what it wrote long ago.
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_sent));
        m_sent = 0;
    }
    const std::size_t at = m_bytes.size();
    m_bytes.resize(at + n);
    // The pointer holds only until the next change to the queue, since growth can move the bytes.
    return m_bytes.data() + at;
}

bool CSendQueue::Append(const void* bytes, std::size_t n)
{
    std::uint8_t* space = AppendSpace(n);
    if (space == nullptr)
        return false;
    if (n > 0)
        std::memcpy(space, bytes, n);
    return true;
}

bool CSendQueue::Drain(CAsyncSocket& socket)
{
    while (m_sent < m_bytes.size()) {
        const std::size_t left = m_bytes.size() - m_sent;
        const int chunk = left > 0x100000 ? 0x100000 : static_cast<int>(left);
        const int n = socket.Send(m_bytes.data() + m_sent, chunk);
        if (n == SOCKET_ERROR) {
            // The rest stays queued, and the next Drain resumes at m_sent.
            if (CAsyncSocket::GetLastError() == WSAEWOULDBLOCK)
                return true;
            Clear();
            return false;
        }
        m_sent += static_cast<std::size_t>(n);
        m_written += static_cast<std::uint64_t>(n);
    }
    m_bytes.clear();
    m_sent = 0;
    return true;
}

void CSendQueue::Clear()
{
    m_bytes.clear();
    m_sent = 0;
}

} // namespace qvsys
