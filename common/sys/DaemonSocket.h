#pragma once
// DaemonSocket: the loopback UDP socket of the links to a local watchdog. It binds to
// 127.0.0.1 on its local port (0: any free one), sends to 127.0.0.1 on its peer port and
// reads one datagram at a time without blocking. Owned by one thread.
#include <netinet/in.h>

#include <cstdint>
#include <vector>

namespace qvsys {

class DaemonSocket {
public:
    DaemonSocket(std::uint16_t localPort, std::uint16_t peerPort, int bufferSize);
    ~DaemonSocket();
    DaemonSocket(const DaemonSocket&) = delete;
    DaemonSocket& operator=(const DaemonSocket&) = delete;

    // 1 when bound and open, 0 when the socket could not be made or bound (closed again).
    int Open();
    // One datagram into buffer: its length, 0 for an empty one, -1 when not open, when
    // nothing waits or on an error. A datagram longer than size counts as an error and is
    // dropped, so a cut datagram is never taken for a whole one.
    int ReceiveFrom(void* buffer, int size, sockaddr_in* peer);
    // One datagram into the socket's own buffer (Buffer(), BufferSize()).
    int Receive(sockaddr_in* peer) { return ReceiveFrom(m_buffer.data(), BufferSize(), peer); }
    // Sends one datagram to the peer: the byte count, or -1 when not open or it failed.
    int SendTo(const void* data, int length);
    // Shuts the socket down both ways, waits 100 ms and closes it; nothing when closed.
    void Close();

    bool IsOpen() const { return m_bOpen; }
    int Handle() const { return m_fd; }
    // The bound port (the chosen one when opened on port 0); 0 when closed.
    std::uint16_t LocalPort() const;
    const std::uint8_t* Buffer() const { return m_buffer.data(); }
    int BufferSize() const { return static_cast<int>(m_buffer.size()); }

private:
    int m_fd = -1;
    sockaddr_in m_local{};
    sockaddr_in m_peer{};
    bool m_bOpen = false;
    std::vector<std::uint8_t> m_buffer;
};

} // namespace qvsys
