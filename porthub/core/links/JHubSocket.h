#pragma once
// CJHubSocket: the application-wide hub socket of the channel kinds that go through the
// platform (PnP kinds 5 and 6): HubDatagrams with the markers 0xEB93EB93 / 0xFDFDFDFD to the
// platform host's PnP port. The application decides whether to make one; received valid
// datagrams from the peer go to the handler (none: dropped). A host given by name is looked
// up off the window's thread (Open). UI thread only.
#include "common/sys/AsyncSocket.h"
#include "common/sys/NameLookup.h"
#include "common/sys/ThreadOwner.h"
#include "porthub/core/links/HubDatagram.h"

#include <netinet/in.h>

#include <functional>
#include <memory>
#include <string>

namespace qvporthub {

class CJHubSocket final : public qvsys::CAsyncSocket {
public:
    static constexpr int kDefaultPort = 5192;
    static constexpr int kReceiveBufferSize = 65536;
    using Handler = std::function<void(const THubDatagram&)>;

    CJHubSocket() : m_pBuffer(std::make_unique<std::uint8_t[]>(kReceiveBufferSize)) {}
    ~CJHubSocket() override;

    static constexpr int kLookingUp = 1;

    // An Open's result once the host's name has been looked up, on this thread's loop.
    using Opened = std::function<void(int result)>;
    // Peer = host and port; opens the socket unless open. 0, -1 (no socket or no address).
    // A host name is looked up on a thread of its own: kLookingUp, and the result goes to
    // opened, unless Close, another Open or the socket's end comes first.
    int Open(const std::string& host, int port = kDefaultPort, Opened opened = {});
    void Close() override;
    void SetHandler(Handler handler) { m_handler = std::move(handler); }

    // 0, -1 (not open), -2 (sendto failed).
    int SendCommandTo(std::uint16_t command, std::uint32_t value1, std::uint32_t value2,
                      const void* payload, int length, const sockaddr_in& to);
    int SendDatagramTo(const std::uint8_t* header16, const void* payload, int length, const sockaddr_in& to);
    const sockaddr_in& Peer() const { return m_peer; }
    bool IsOpenToPeer() const { return m_bOpen; }

protected:
    void OnReceive(int errorCode) override;

private:
    int OpenTo(const in_addr& address, int port);

    qvsys::CThreadOwner m_thread;  // the UI thread
    sockaddr_in m_peer{};
    bool m_bOpen = false;
    std::unique_ptr<std::uint8_t[]> m_pBuffer;
    Handler m_handler;
    qvsys::CNameLookup m_lookup;  // the host's name, while an Open waits for it
};

} // namespace qvporthub
