#pragma once
// CJTunHubSocket: a run window's UDP socket for hub datagrams with its programming server.
// Read and write events reach the owner as WM_HUB_SOCKET (wParam the socket handle, lParam
// the event); the owner then calls Receive. Only datagrams from the server's address and
// port are taken: anything else is consumed and reported as invalid. UI thread only.
#include "common/sys/AsyncSocket.h"
#include "common/sys/MsgTarget.h"
#include "common/sys/ThreadOwner.h"
#include "porthub/core/links/HubDatagram.h"

#include <memory>
#include <string>

namespace qvporthub {

class CJTunHubSocket final : public qvsys::CAsyncSocket {
public:
    static constexpr int kDefaultPort = 5193;
    static constexpr int kReceiveBufferSize = 8192;

    explicit CJTunHubSocket(qvsys::MsgTargetId owner);
    ~CJTunHubSocket() override;

    // Results of Open. Event registration and the exclusive-address option cannot fail here;
    // a host that does not resolve (or a port outside 1-65535) has a code of its own.
    static constexpr int kOpenNoSocket = -1;
    static constexpr int kOpenBindFailed = -4;
    static constexpr int kOpenNoHost = -5;

    // 0 when open (a no-op when already open to the same host and port), else a kOpen* code.
    int Open(const std::string& host, int port);
    void Close() override;
    // 0 (filled), -1 (nothing read or not open), -2 (invalid or foreign datagram, consumed).
    int Receive(THubDatagram& out);
    // 0, -1 (not open), -2 (sendto failed).
    int Send(const std::uint8_t* header16, const void* payload, int length);
    int Send(const THubHeader& header, const void* payload, int length);

    bool IsOpenToPeer() const { return m_bOpen; }
    const std::string& Host() const { return m_strHost; }
    int PeerPort() const { return m_nPort; }

protected:
    void OnReceive(int errorCode) override;
    void OnSend(int errorCode) override;

private:
    qvsys::CThreadOwner m_thread;  // the UI thread
    qvsys::MsgTargetId m_owner;
    std::string m_strHost;
    int m_nPort = kDefaultPort;
    sockaddr_in m_peer{};
    bool m_bOpen = false;
    std::unique_ptr<std::uint8_t[]> m_pBuffer;
};

} // namespace qvporthub
