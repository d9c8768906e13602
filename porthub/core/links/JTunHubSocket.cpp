#include "porthub/core/links/JTunHubSocket.h"

#include "porthub/core/links/RTLinkDefs.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

namespace qvporthub {

CJTunHubSocket::CJTunHubSocket(qvsys::MsgTargetId owner)
    : m_owner(owner), m_pBuffer(std::make_unique<std::uint8_t[]>(kReceiveBufferSize))
{
}

CJTunHubSocket::~CJTunHubSocket()
{
    if (IsOpen())
        CAsyncSocket::Close();
}

int CJTunHubSocket::Open(const std::string& host, int port, Opened opened)
{
    m_thread.Check("CJTunHubSocket::Open");
    m_lookup.Cancel();
    if (m_bOpen) {
        if (host == m_strHost && port == m_nPort)
            return 0;
        Close();
    }
    m_strHost = host;
    m_nPort = port;
    if (port <= 0 || port > 65535 || host.empty())
        return kOpenNoHost;
    auto answered = [this, opened = std::move(opened)](bool found, const in_addr& address) {
        m_lookup.Cancel();
        const int result = found ? OpenTo(address) : kOpenNoHost;
        if (opened)
            opened(result);  // may end this socket
    };
    in_addr address{};
    if (m_lookup.StartOnLoopUnlessDotted(host, address, std::move(answered)))
        return OpenTo(address);
    return kOpenLookingUp;
}

int CJTunHubSocket::OpenTo(const in_addr& address)
{
    m_peer = sockaddr_in{};
    m_peer.sin_family = AF_INET;
    m_peer.sin_port = htons(static_cast<std::uint16_t>(m_nPort));
    m_peer.sin_addr = address;
    if (!Create(0, SOCK_DGRAM, qvsys::FD_READ | qvsys::FD_WRITE)) {
        const int err = GetLastError();
        return err == qvsys::WSAEADDRINUSE || err == qvsys::WSAEADDRNOTAVAIL ? kOpenBindFailed : kOpenNoSocket;
    }
    m_bOpen = true;
    return 0;
}

void CJTunHubSocket::Close()
{
    m_thread.Check("CJTunHubSocket::Close");
    m_lookup.Cancel();
    if (IsOpen()) {
        ShutDown(both);
        // The pause lets datagrams already handed over leave before the handle goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CAsyncSocket::Close();
    }
    m_bOpen = false;
}

int CJTunHubSocket::Receive(THubDatagram& out)
{
    m_thread.Check("CJTunHubSocket::Receive");
    if (!m_bOpen || !IsOpen())
        return -1;
    sockaddr_in from{};
    const int n = ReceiveFrom(m_pBuffer.get(), kReceiveBufferSize, &from);
    if (n <= 0)
        return -1;
    if (from.sin_addr.s_addr != m_peer.sin_addr.s_addr || from.sin_port != m_peer.sin_port)
        return -2;  // only the programming server speaks on this socket
    return ParseHubDatagram(kTunHubMarkers, m_pBuffer.get(), static_cast<std::size_t>(n), out);
}

int CJTunHubSocket::Send(const std::uint8_t* header16, const void* payload, int length)
{
    m_thread.Check("CJTunHubSocket::Send");
    if (!m_bOpen || !IsOpen())
        return -1;
    const std::vector<std::uint8_t> datagram = BuildHubDatagram(kTunHubMarkers, header16, payload, length);
    if (SendTo(datagram.data(), static_cast<int>(datagram.size()), m_peer) < 0)
        return -2;
    return 0;
}

int CJTunHubSocket::Send(const THubHeader& header, const void* payload, int length)
{
    m_thread.Check("CJTunHubSocket::Send");
    std::uint8_t bytes[16];
    header.ToBytes(bytes);
    return Send(bytes, payload, length);
}

void CJTunHubSocket::OnReceive(int /*errorCode*/)
{
    m_thread.Check("CJTunHubSocket::OnReceive");
    qvsys::PostMsg(m_owner, WM_HUB_SOCKET, static_cast<qvsys::WPARAM>(Handle()), qvsys::FD_READ);
}

void CJTunHubSocket::OnSend(int /*errorCode*/)
{
    m_thread.Check("CJTunHubSocket::OnSend");
    qvsys::PostMsg(m_owner, WM_HUB_SOCKET, static_cast<qvsys::WPARAM>(Handle()), qvsys::FD_WRITE);
}

} // namespace qvporthub
