#pragma once
// CJTunHubSocket: a run window's UDP socket for hub datagrams with its programming server.
// Read and write events reach the owner as WM_HUB_SOCKET (wParam the socket handle, lParam
// the event); the owner then calls Receive. Only datagrams from the server's address and
// port are taken: anything else is consumed and reported as invalid. A server given by name
// is looked up off the window's thread (Open). UI thread only.
#include "common/sys/AsyncSocket.h"
#include "common/sys/MsgTarget.h"
#include "common/sys/NameLookup.h"
#include "common/sys/ThreadOwner.h"
#include "porthub/core/links/HubDatagram.h"

#include <netinet/in.h>

#include <functional>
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
    static constexpr int kOpenLookingUp = 1;

    // An Open's result once the host's name has been looked up, on this thread's loop.
    using Opened = std::function<void(int result)>;
    // 0 when open (a no-op when already open to the same host and port), else a kOpen* code.
    // A host name is looked up on a thread of its own: kOpenLookingUp, and the result goes to
    // opened, unless Close, another Open or the socket's end comes first.
    int Open(const std::string& host, int port, Opened opened = {});
    // An Open waits for its host's name.
    bool IsLookingUp() const { return m_lookup.IsStarted(); }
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
    int OpenTo(const in_addr& address);

    qvsys::CThreadOwner m_thread;  // the UI thread
    qvsys::MsgTargetId m_owner;
    std::string m_strHost;
    int m_nPort = kDefaultPort;
    sockaddr_in m_peer{};
    bool m_bOpen = false;
    std::unique_ptr<std::uint8_t[]> m_pBuffer;
    qvsys::CNameLookup m_lookup;  // the host's name, while an Open waits for it
};

} // namespace qvporthub
