#include "porthub/core/links/JHubSocket.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

namespace qvporthub {

CJHubSocket::~CJHubSocket()
{
    if (IsOpen())
        CAsyncSocket::Close();
}

int CJHubSocket::Open(const std::string& host, int port, Opened opened)
{
    m_thread.Check("CJHubSocket::Open");
    m_lookup.Cancel();
    if (port <= 0 || port > 65535 || host.empty())
        return -1;
    auto answered = [this, port, opened = std::move(opened)](bool found, const in_addr& address) {
        m_lookup.Cancel();
        const int result = found ? OpenTo(address, port) : -1;
        if (opened)
            opened(result);  // may end this socket
    };
    in_addr address{};
    if (m_lookup.StartOnLoopUnlessDotted(host, address, std::move(answered)))
        return OpenTo(address, port);
    return kLookingUp;
}

int CJHubSocket::OpenTo(const in_addr& address, int port)
{
    m_peer = sockaddr_in{};
    m_peer.sin_family = AF_INET;
    m_peer.sin_port = htons(static_cast<std::uint16_t>(port));
    m_peer.sin_addr = address;
    if (m_bOpen)
        return 0;
    if (!Create(0, SOCK_DGRAM, qvsys::FD_READ))
        return -1;
    m_bOpen = true;
    return 0;
}

void CJHubSocket::Close()
{
    m_thread.Check("CJHubSocket::Close");
    m_lookup.Cancel();
    if (IsOpen()) {
        ShutDown(both);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CAsyncSocket::Close();
    }
    m_bOpen = false;
}

int CJHubSocket::SendDatagramTo(const std::uint8_t* header16, const void* payload, int length, const sockaddr_in& to)
{
    m_thread.Check("CJHubSocket::SendDatagramTo");
    if (!m_bOpen || !IsOpen())
        return -1;
    const std::vector<std::uint8_t> datagram = BuildHubDatagram(kHubMarkers, header16, payload, length);
    return SendTo(datagram.data(), static_cast<int>(datagram.size()), to) < 0 ? -2 : 0;
}

int CJHubSocket::SendCommandTo(std::uint16_t command, std::uint32_t value1, std::uint32_t value2,
                               const void* payload, int length, const sockaddr_in& to)
{
    m_thread.Check("CJHubSocket::SendCommandTo");
    THubHeader header;
    header.wCommand = command;
    header.dwWord1 = value1;
    header.dwWord2 = value2;
    std::uint8_t bytes[16];
    header.ToBytes(bytes);
    return SendDatagramTo(bytes, payload, length, to);
}

void CJHubSocket::OnReceive(int /*errorCode*/)
{
    m_thread.Check("CJHubSocket::OnReceive");
    sockaddr_in from{};
    const int n = ReceiveFrom(m_pBuffer.get(), kReceiveBufferSize, &from);
    if (n <= 0)
        return;
    if (from.sin_addr.s_addr != m_peer.sin_addr.s_addr || from.sin_port != m_peer.sin_port)
        return;  // only the platform's hub speaks on this socket
    THubDatagram datagram;
    if (ParseHubDatagram(kHubMarkers, m_pBuffer.get(), static_cast<std::size_t>(n), datagram,
                         kHubMinPlatformDatagram) == 0 && m_handler)
        m_handler(datagram);
}

} // namespace qvporthub
