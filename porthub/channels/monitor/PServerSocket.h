#pragma once
// CPServerSocket: the UDP socket through which one probe thread talks to the status service
// of one programming server (hub datagrams, markers 0xEB9BEB9B / 0xF7F7F7F7). Non-blocking;
// used by its probe thread alone (checked: the probe takes it over as its worker starts).
// Only datagrams from the server's address and port count.
#include "common/sys/NameLookup.h"
#include "common/sys/ThreadOwner.h"
#include "porthub/core/links/HubDatagram.h"

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qvporthub {

class CPServerSocket {
public:
    static constexpr int kBufferSize = 8192;
    static constexpr std::int64_t kReopenAfter = 10;   // seconds between open attempts

    CPServerSocket(const std::string& host, int port);
    virtual ~CPServerSocket();
    CPServerSocket(const CPServerSocket&) = delete;
    CPServerSocket& operator=(const CPServerSocket&) = delete;

    // 0 when open; -1 (too soon after the last attempt, the host's name still being looked
    // up, or no socket), -4 (bind failed). A name is looked up off the calling thread: wake
    // runs on the lookup's thread when the answer is in (not after Close), and the next call
    // makes the socket.
    int Open(std::function<void()> wake = {});
    // Shuts down, waits 100 ms for datagrams on their way out, closes.
    void Close();
    // 0 one valid datagram read, -1 nothing read, -9 from another sender, -2 invalid.
    int Receive(THubDatagram& out);
    // 0 sent, -1 not open, -2 the send failed.
    int Send(const std::uint8_t* header16, const void* body, int length);

    // Hands the socket to the calling thread (the worker, before it uses it).
    void Rebind() { m_thread.Rebind(); }

    bool IsOpen() const { return m_bOpen; }
    int Fd() const { return m_fd; }

private:
    std::string m_strHost;
    int m_nPort;
    int m_fd = -1;
    bool m_bOpen = false;
    std::int64_t m_tmLastOpen = 0;
    std::unique_ptr<std::uint8_t[]> m_pBuffer;
    sockaddr_in m_dest{};
    bool m_bDestValid = false;
    qvsys::CNameLookup m_lookup;
    qvsys::CThreadOwner m_thread;
};

} // namespace qvporthub
