#pragma once
// CRTClientSocket: the socket of the RT link's TCP transport. A non-blocking connection from
// one channel's RT link to a programming server, with 1 MiB socket buffers, an outgoing
// queue of whole frames written on send-ready, and an RT frame assembler whose frames the
// owner takes right after each read (the WM_RP_FRAME notice is only the fallback). Socket
// events go to its owner through IRTClientSocketOwner. UI thread only.
//
// A frame goes out whole or the link is closed: what the kernel does not take at once waits
// in the queue, never behind a sleep. The link reads Pending() to hold back the channel's
// local side (its flow gate) and closes the link when the queue stops moving.
#include "common/link/FramedClientSocket.h"
#include "common/sys/ThreadOwner.h"
#include "porthub/core/links/FlowMarks.h"

#include <netinet/in.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qvporthub {

class CRTClientSocket;

// What the socket tells the link that owns it, on the owner's thread.
class IRTClientSocketOwner {
public:
    // Connect, read, first send-ready and close notices.
    virtual void OnSocketNotice(CRTClientSocket& socket, long event, int error) = 0;
    // A frame could not be queued or written (error 0: the queue is full).
    virtual void OnSendFailed(CRTClientSocket& socket, int error) = 0;
    // A later send-ready moved the queue on.
    virtual void OnSendProgress() = 0;
    // The socket was closed: whatever was attached to it is gone.
    virtual void OnLinkReset() = 0;
    // The assembler queued a frame outside a read the owner drains itself.
    virtual void NoteSocketFrames() = 0;
    virtual void AddBytesReceived(std::uint32_t n) = 0;
    // A connect attempt's line for the link's log.
    virtual void LogSocketLine(const std::string& text) = 0;

protected:
    ~IRTClientSocketOwner() = default;
};

class CRTClientSocket final : public qvlink::CFramedClientSocket {
public:
    static constexpr int kReceiveBufferSize = 65536;
    static constexpr int kSocketBufferSize = 1048576;
    // Bytes the queue may hold at all: the channels stop feeding it far below this, so
    // reaching it means the link is stuck (it is then closed, never cut).
    static constexpr std::size_t kQueueLimit = kLinkQueueLimit;
    static constexpr int kMaxReadsPerNotice = 32;
    static constexpr std::int64_t kRedialSeconds = 30;
    // However the last attempt was moved back (a refusal, a link found lost), and however
    // the connection ended (a server that accepts and closes at once), never two attempts
    // within a second.
    static constexpr std::int64_t kRedialFloorSeconds = 1;

    explicit CRTClientSocket(IRTClientSocketOwner& owner);

    // The server the next attempts go to.
    void SetServer(const std::string& host, int port);
    // 0 (attempt started, throttled or already connected), -1 (no socket), -3 (connect
    // reported an error at once; the socket stays open and the outcome follows).
    int Connect(std::int64_t now);
    void Close() override;
    // Frame length (payload + 28) once it is sent or queued whole; -1 when not ready, -2
    // when the queue is full or the socket failed (nothing of the frame is sent; the owner
    // is told with OnSendFailed and closes the link).
    int SendFrame(std::uint16_t command, const void* payload, int length);
    // Several frames of one command, their bodies back to back: queued whole, then one send.
    // The bytes of all the frames, or SendFrame's -1 or -2.
    int SendFrames(std::uint16_t command, const std::uint8_t* bodies, std::span<const std::uint32_t> lengths);
    // The rest of a frame already begun on the wire from another thread: queued ahead of
    // everything sent later. Results as SendFrame's.
    int SendRest(const void* bytes, std::size_t n);
    // Bytes queued and not yet taken by the kernel, and all bytes it took so far.
    std::size_t Pending() const { return m_sendQueue.Pending(); }
    // Up to 32 reads; each chunk goes to the assembler and the owner's byte counter. While
    // receiving is held nothing is read (the server then waits); releasing reads again.
    // The caller acknowledges them (AcknowledgeNow) once it has passed their frames on.
    void Receive(int maxReads = kMaxReadsPerNotice);
    void HoldReceive(bool hold);
    // While its reading is lent to another thread (CRTDirectReceive) the socket neither
    // watches for data nor reads; taking it back watches again.
    void LendReceive(bool lent);
    bool IsReceiveLent() const { return m_bReceiveLent; }

    void SetConnected(bool on) { m_bConnected = on; }
    void SetWritable(bool on) { m_bWritable = on; }

protected:
    void OnSocketEvent(long event, int errorCode) override;

private:
    qvsys::CThreadOwner m_thread;  // the UI thread
    // Sends what the queue holds; false (the owner told) when the connection failed.
    bool DrainQueue();
    // The server's address, looked up once per host and port: a redial once a second need
    // not ask the name service each time. KnownPeer is false until a connect by name has
    // reached its outcome with an address (KeepLookedUpPeer, on the connect notice).
    bool KnownPeer(const std::string& host, int port, sockaddr_in& out) const;
    void KeepLookedUpPeer();
    std::string m_strPeerHost;
    int m_nPeerPort = 0;
    sockaddr_in m_peer{};
    std::string m_strLookupHost; // the connect by name under way
    int m_nLookupPort = 0;

    IRTClientSocketOwner& m_owner;
    std::string m_strHost;
    int m_nPort = 0;
    bool m_bReceiveHeld = false;
    bool m_bReadDeferred = false;
    bool m_bReceiveLent = false;
};

} // namespace qvporthub
