/*
 * Runs a bound, unconnected UDP socket for an owner that does the reading. Socket events are only
 * posted to the owner's target, which then calls back for the datagram. Open makes and binds the
 * socket, SetWritable lets reads through, and ReadDatagram checks the sender's address before it
 * hands the buffer to the owner. Answers go to the configured peer or, in CVLUdpSocket with peer
 * port 0, to the last accepted sender.
 */
#include "porthub/channels/net/VLUdpSocket.h"

#include <arpa/inet.h>

namespace qvporthub {

namespace {

// An address text of 7 or more characters names the address (an unreadable one gives
// 255.255.255.255, as the classic parser does); a shorter one gives the fallback.
sockaddr_in MakeAddress(const std::string& text, int port, in_addr_t fallback)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = text.size() >= 7 ? ::inet_addr(text.c_str()) : fallback;
    return a;
}

} // namespace

CVLUdpBase::CVLUdpBase(const std::string& localAddr, int localPort, const std::string& peerAddr, int peerPort,
                       IVLUdpOwner& owner, int bufferSize)
    : m_strLocalAddr(localAddr), m_nLocalPort(localPort), m_strPeerAddr(peerAddr), m_nPeerPort(peerPort),
      m_local(MakeAddress(localAddr, localPort, htonl(INADDR_ANY))),
      m_peer(MakeAddress(peerAddr, peerPort, htonl(INADDR_BROADCAST))), m_owner(owner), m_nBufferSize(bufferSize),
      m_buffer(new std::uint8_t[static_cast<std::size_t>(bufferSize)])
{
}

CVLUdpBase::~CVLUdpBase() { Close(); }

int CVLUdpBase::Open()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Without SO_REUSEADDR the bound port is this socket's alone.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&m_local), sizeof m_local) != 0) {
        ::close(fd);
        return -3;
    }
    if (!Attach(fd, qvsys::FD_READ | qvsys::FD_WRITE)) {
        ::close(fd);
        return -1;
    }
    m_bOpen = 1;
    return 0;
}

void CVLUdpBase::Close()
{
    if (IsOpen()) {
        ShutDown(both);
        CAsyncSocket::Close();
    }
    // Both marks fall even when no socket was open, so after a new Open reads wait for SetWritable
    // again.
    m_bOpen = 0;
    m_bWritable = 0;
}

void CVLUdpBase::SetWritable()
{
    if (m_bWritable || !IsOpen())
        return;
    m_bWritable = 1;
    // A datagram that came before this mark was not read: have it reported again.
    AsyncSelect(qvsys::FD_READ | qvsys::FD_WRITE);
}

int CVLUdpBase::ReadDatagram()
{
    if (!m_bOpen || !m_bWritable)
        return -1;
    if (!IsOpen())
        return -2;
    sockaddr_in from{};
    const int n = ReceiveFrom(m_buffer.get(), m_nBufferSize, &from);
    if (n <= 0)
        return n;
    // The datagram has already left the socket, so a stranger's is discarded here and never
    // becomes the last sender.
    if (from.sin_addr.s_addr != m_peer.sin_addr.s_addr)
        return -9;
    // The sender is noted before the owner gets the data, so an answer sent from within
    // OnLocalData already goes to it.
    OnAccepted(from);
    m_owner.OnLocalData(m_buffer.get(), n);
    return n;
}

int CVLUdpBase::SendDatagram(const void* data, int length)
{
    if (!m_bOpen)
        return 0;
    return SendTo(data, length, SendTarget());
}

void CVLUdpBase::Notify(long event)
{
    qvsys::PostMsg(m_owner.LocalTarget(), WM_LOCAL_UDP_SOCKET, static_cast<qvsys::WPARAM>(Handle()), event);
}

void CVLUdpBase::OnReceive(int /*errorCode*/) { Notify(qvsys::FD_READ); }

void CVLUdpBase::OnSend(int /*errorCode*/) { Notify(qvsys::FD_WRITE); }

CVLUdpSocket::CVLUdpSocket(const std::string& localAddr, int localPort, const std::string& peerAddr, int peerPort,
                           IVLUdpOwner& owner)
    : CVLUdpBase(localAddr, localPort, peerAddr, peerPort, owner, kBufferSize), m_lastSender(m_peer)
{
}

const sockaddr_in& CVLUdpSocket::SendTarget() const
{
    // Until a datagram is accepted, m_lastSender is the copy of m_peer made in the constructor.
    return m_nPeerPort != 0 ? m_peer : m_lastSender;
}

} // namespace qvporthub
