#pragma once
// The asynchronous socket: a non-blocking IPv4 socket watched by the event loop of the
// thread that created it, reporting what happened through virtual functions, in the
// manner of the Windows socket class it stands for:
//
//   OnConnect(error)  the connect started by Connect() finished (error 0: it is up)
//   OnReceive(0)      data (or a datagram) waits; re-armed by the next Receive call
//   OnSend(0)         sending may go on: once after connecting, accepting or creating a
//                     datagram socket, then only after a Send that would have blocked
//   OnClose(error)    the peer closed (0) or reset the connection, after its data
//   OnAccept(0)       a connection waits on a listening socket; re-armed by Accept
//
// Calls return false or -1 on failure with the Winsock code in GetLastError();
// WSAEWOULDBLOCK means "not now, the matching event follows". Every outcome of a
// started connection (refused, unreachable, unknown host) arrives through OnConnect.
// Use an object on its creating thread only; it may be deleted inside its own handler.
// On a thread without a Qt event loop the calls still work but no event is reported.
// Linux needs no counterpart of SO_EXCLUSIVEADDRUSE: without SO_REUSEADDR a bound
// datagram port is already exclusive.
#include "common/sys/NameLookup.h"
#include "common/sys/SockError.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QObject;
class QSocketNotifier;

namespace qvsys {

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

// Event selection bits (the Winsock values).
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;
constexpr long FD_ALL_EVENTS = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

class CAsyncSocket {
public:
    enum { receives = SHUT_RD, sends = SHUT_WR, both = SHUT_RDWR };

    CAsyncSocket();
    virtual ~CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    // Makes the socket (SOCK_STREAM or SOCK_DGRAM) and binds it to the address (empty:
    // any; dotted or a host name) and port (0: a free one), watching the given events.
    // A host name is looked up here, however long that takes: a window looks it up first
    // (CNameLookup) and passes the dotted address.
    bool Create(unsigned port = 0, int type = SOCK_STREAM, long events = FD_ALL_EVENTS,
                const std::string& address = {});
    bool Listen(int backlog = 5);
    // Takes a waiting connection into conn (which must hold no socket). The new socket
    // watches the listener's events and gets its first OnSend. Out of descriptors or memory
    // (IsResourceShortage), the connection waits and OnAccept comes again only after
    // kShortagePauseMs, not at once: IsAcceptPaused tells such a failure.
    bool Accept(CAsyncSocket& conn, sockaddr_in* peer = nullptr);
    bool IsAcceptPaused() const { return m_acceptPaused; }
    // Starts connecting to host (dotted or a name) and port. Normally false with
    // WSAEWOULDBLOCK, the outcome following in OnConnect; true only when the connection
    // was made at once (OnConnect(0) still follows). A name is looked up on a thread of its
    // own and the connect goes on when the answer comes back to this thread's loop (a name
    // not found: OnConnect(WSAHOST_NOT_FOUND)); a socket closed meanwhile hears nothing.
    // Without an event loop, and for a datagram socket, the name is looked up here.
    bool Connect(const std::string& host, unsigned port);
    bool Connect(const sockaddr_in& peer);
    // The address the last connect of this socket went to (for a name, once looked up);
    // false when none has since the socket was opened.
    bool ConnectAddress(sockaddr_in& out) const;

    // Sends from the buffer: bytes taken, or SOCKET_ERROR (WSAEWOULDBLOCK: buffer full,
    // OnSend follows). Never raises SIGPIPE.
    int Send(const void* buf, int len, int flags = 0);
    // Receives into the buffer: bytes read, 0 once the peer has closed, or SOCKET_ERROR.
    int Receive(void* buf, int len, int flags = 0);
    // To host (dotted or a name) and port. A name is looked up on a thread of its own: the
    // datagram is taken (len returned) and leaves from this thread's loop once the name is
    // found, in order with the others sent to that name meanwhile; a name not found loses
    // them, as the network may, and a socket closed meanwhile sends none. More than
    // kMaxNamedSends waiting for one name: WSAENOBUFS. Without an event loop the name is
    // looked up here.
    static constexpr std::size_t kMaxNamedSends = 64;
    int SendTo(const void* buf, int len, unsigned port, const std::string& host, int flags = 0);
    int SendTo(const void* buf, int len, const sockaddr_in& to, int flags = 0);
    // One datagram; a datagram longer than len is lost with WSAEMSGSIZE, as on Windows.
    int ReceiveFrom(void* buf, int len, sockaddr_in* from, int flags = 0);
    int ReceiveFrom(void* buf, int len, std::string& fromAddress, unsigned& fromPort, int flags = 0);

    bool ShutDown(int how = sends);
    // Stops watching and closes the handle; safe to call on a closed socket.
    virtual void Close();

    // Changes the watched events (for example dropping FD_READ to hold back a peer).
    // As on Windows, data or send room already there is reported after the change.
    bool AsyncSelect(long events = FD_ALL_EVENTS);
    // Takes over an open socket handle (made non-blocking).
    bool Attach(SOCKET handle, long events = FD_ALL_EVENTS);

    bool GetSockName(std::string& address, unsigned& port) const;
    bool GetPeerName(std::string& address, unsigned& port) const;
    bool GetSockName(sockaddr_in& address) const;
    bool GetPeerName(sockaddr_in& address) const;
    // The bound local port (0 when none), for a socket created on port 0.
    unsigned LocalPort() const;
    bool SetSockOpt(int optionName, const void* value, socklen_t len, int level = SOL_SOCKET);

    SOCKET Handle() const { return m_hSocket; }
    bool IsOpen() const { return m_hSocket != INVALID_SOCKET; }

    // The Winsock code of the calling thread's last failed call.
    static int GetLastError();
    // An IPv4 address from a dotted text or, failing that, a host name (first address),
    // looked up on the calling thread however long that takes.
    static bool Resolve(const std::string& host, unsigned port, sockaddr_in& out);
    static std::string AddressText(const sockaddr_in& address);

protected:
    virtual void OnReceive(int /*errorCode*/) {}
    virtual void OnSend(int /*errorCode*/) {}
    virtual void OnOutOfBandData(int /*errorCode*/) {}
    virtual void OnAccept(int /*errorCode*/) {}
    virtual void OnConnect(int /*errorCode*/) {}
    virtual void OnClose(int /*errorCode*/) {}

    // For a stream whose OnReceive reads until a short read: a read notice goes straight to
    // OnReceive without first looking whether data or the end of the stream waits, and the
    // end (or a reset) that Receive meets is reported by OnClose as the handler returns.
    // A handler that reads nothing learns of a close as before.
    void SetCloseFromReads(bool on) { m_closeFromReads = on; }

private:
    // After OnReceive: reports the end that Receive met, or looks for one that a handler
    // which did not read left unseen.
    void ReportCloseAfterRead(std::uint32_t generation);
    // One byte of a stream looked at without taking it: 1 data waits, 0 nothing yet, -1 the
    // stream has ended (its close code in closeError).
    int PeekStream(int& closeError) const;
    void Watch();
    void Unwatch();
    void UpdateNotifiers();
    void ReadReady();
    void WriteReady();
    bool PostConnectResult(int error);
    // The owner thread's end of a connect by name.
    void ConnectLookedUp(bool found, const in_addr& address, unsigned port);
    // The owner thread's end of the datagrams sent to a name.
    void SendLookedUp(const std::string& host, bool found, const in_addr& address);
    void PauseAccepting();
    static bool Fail(int err);

    SOCKET m_hSocket = INVALID_SOCKET;
    int m_type = SOCK_STREAM;
    long m_events = 0;
    bool m_listening = false;
    bool m_connecting = false;
    bool m_connected = false;  // a connected stream, or any datagram socket
    bool m_readArmed = false;  // an OnReceive / OnAccept / OnClose may be reported
    bool m_writeArmed = false; // an OnSend (or the connect outcome) is awaited
    bool m_closeSeen = false;  // OnClose reported; no more read events
    bool m_closeFromReads = false;
    bool m_acceptPaused = false; // the last accept failed for want of descriptors or memory
    bool m_eofPending = false; // Receive met the end of the stream; not yet reported
    int m_eofError = 0;        // its close code
    QObject* m_context = nullptr; // owns the notifiers; lives on the owner's thread
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    int m_dispatching = 0;
    std::uint32_t m_generation = 0; // counts Close: tells stale events apart
    std::shared_ptr<bool> m_alive;
    CNameLookup m_lookup;             // the name a connect waits for
    // Datagrams that wait for their name's lookup, by name.
    struct TNamedSend {
        std::vector<char> bytes;
        unsigned port = 0;
        int flags = 0;
    };
    struct TNamedSends {
        CNameLookup lookup;
        std::vector<TNamedSend> datagrams;
    };
    std::map<std::string, std::unique_ptr<TNamedSends>> m_namedSends;
    sockaddr_in m_connectAddress{};   // where the last connect went
    bool m_hasConnectAddress = false;
};

} // namespace qvsys
