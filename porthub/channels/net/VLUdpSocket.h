#pragma once
// The local UDP endpoints: CVLUdpSocket (UDP channel, 32768-byte datagrams) and
// CVLCanUdpSocket (CAN channel, 65536). Bound to the local address, they take datagrams only
// from the peer's IP address (any port) and tell the owner window of read and send-ready
// events with WM_LOCAL_UDP_SOCKET; the owner then calls ReadDatagram. A datagram larger than
// the buffer is dropped whole, never passed on cut.
#include "common/sys/AsyncSocket.h"
#include "porthub/channels/net/LocalSocketDefs.h"

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qvporthub {

class CVLUdpBase : public qvsys::CAsyncSocket {
public:
    CVLUdpBase(const std::string& localAddr, int localPort, const std::string& peerAddr, int peerPort,
               IVLUdpOwner& owner, int bufferSize);
    ~CVLUdpBase() override;

    // 0; -1 no socket could be made; -3 the bind failed.
    int Open();
    void Close() override;
    // The length passed to the owner; 0 nothing read; -1 not open or not yet writable; -2 no
    // socket; -9 a sender other than the peer; or the failing receive's result.
    int ReadDatagram();
    // 0 when not open, else the result of the send.
    int SendDatagram(const void* data, int length);
    // The owner's mark on the first FD_WRITE.
    void SetWritable();

    bool IsWritable() const { return m_bWritable != 0; }
    const sockaddr_in& PeerAddress() const { return m_peer; }

    std::string m_strLocalAddr;
    std::int32_t m_nLocalPort;
    std::string m_strPeerAddr;
    std::int32_t m_nPeerPort;

protected:
    void OnReceive(int errorCode) override;
    void OnSend(int errorCode) override;
    // Where an answer goes.
    virtual const sockaddr_in& SendTarget() const { return m_peer; }
    virtual void OnAccepted(const sockaddr_in& /*sender*/) {}

    sockaddr_in m_local{};
    sockaddr_in m_peer{};

private:
    void Notify(long event);

    std::int32_t m_bWritable = 0;
    std::int32_t m_bOpen = 0;
    IVLUdpOwner& m_owner;
    int m_nBufferSize;
    std::unique_ptr<std::uint8_t[]> m_buffer;
};

class CVLUdpSocket final : public CVLUdpBase {
public:
    static constexpr int kBufferSize = 32768;
    CVLUdpSocket(const std::string& localAddr, int localPort, const std::string& peerAddr, int peerPort,
                 IVLUdpOwner& owner);

protected:
    // Peer port 0: the last sender.
    const sockaddr_in& SendTarget() const override;
    void OnAccepted(const sockaddr_in& sender) override { m_lastSender = sender; }

private:
    sockaddr_in m_lastSender{};
};

class CVLCanUdpSocket final : public CVLUdpBase {
public:
    static constexpr int kBufferSize = 65536;
    CVLCanUdpSocket(const std::string& localAddr, int localPort, const std::string& peerAddr, int peerPort,
                    IVLUdpOwner& owner)
        : CVLUdpBase(localAddr, localPort, peerAddr, peerPort, owner, kBufferSize)
    {
    }
};

} // namespace qvporthub
