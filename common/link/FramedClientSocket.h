#pragma once
// CFramedClientSocket: the client end of an RPFrame link, the base of each program's link
// socket. It reads into the frame reader of the link's current marker pair, writes whole
// frames through a send queue that goes on at each send-ready notice, keeps the connection
// flags and the throttle of connection attempts, and hands every socket event to its class
// as (event, error code), in the manner of the asynchronous-select message. What a link
// does with an event, and what it answers its callers, stays with the link's class.
#include "common/link/ConnectThrottle.h"
#include "common/sys/AsyncSocket.h"
#include "common/sys/MsgTarget.h"
#include "common/sys/SendQueue.h"
#include "common/wire/QVSocket.h"
#include "common/wire/RPFrame.h"
#include "common/wire/RPFrameAssembler.h"
#include "common/wire/RPReaderConfig.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qvlink {

// The received-frame class of a link: how its readers make and free frames.
struct FrameKind {
    qvwire::IQVRPFrame* (*create)();
    void (*release)(qvwire::IQVRPFrame*);

    template <class Frame>
    static FrameKind Of()
    {
        return {[]() -> qvwire::IQVRPFrame* { return new Frame; },
                [](qvwire::IQVRPFrame* f) { delete static_cast<Frame*>(f); }};
    }
};

// What a link's socket is made with.
struct FramedLinkParams {
    // One reader per marker pair the link speaks, the first generation's first.
    std::vector<qvwire::RPReaderConfig> readers;
    FrameKind frames = FrameKind::Of<qvwire::CRPFrame>();
    // Told of each queued frame with WM_RP_FRAME; 0: frames are only queued.
    qvsys::MsgTargetId frameWindow = 0;
    // Called for each queued frame in place of the notice to frameWindow, where set.
    qvwire::CRPFrameAssembler::FrameNotice frameNotice;
    // Bytes one receive call may read.
    int readSize = 0x10000;
    // Bytes that may wait for the kernel before further frames are refused.
    std::size_t queueLimit = 16u << 20;
    // SO_SNDBUF and SO_RCVBUF of each new socket; 0 keeps the system's.
    int socketBuffer = 0;
    // Seconds from one connection attempt to the next.
    std::int64_t redialSeconds = 10;
};

class CFramedClientSocket : public qvsys::CAsyncSocket, public qvwire::IQVSocket {
public:
    explicit CFramedClientSocket(const FramedLinkParams& params);
    ~CFramedClientSocket() override;

    // Connected, and the first send-ready notice has come.
    bool IsConnected() const { return m_bConnected && m_bWritable; }

    // 0 selects the first reader and marker pair, any other value the second (where the
    // link has two).
    void SetGeneration(int gen) { m_nGen = gen; }
    qvwire::CRPFrameAssembler& Assembler() { return *m_readers[ReaderIndex()]; }
    const qvwire::RPMarkers& Markers() const { return m_readers[ReaderIndex()]->Markers(); }

    std::int64_t LastAttempt() const { return m_throttle.Last(); }
    void SetLastAttempt(std::int64_t t) { m_throttle.SetLast(t); }
    void MoveLastAttemptBack(std::int64_t seconds) { m_throttle.MoveBack(seconds); }

    // Bytes queued and not yet taken by the kernel, and all bytes it took so far.
    std::size_t QueuedBytes() const { return m_sendQueue.Pending(); }
    std::uint64_t Written() const { return m_sendQueue.Written(); }

    // IQVSocket: frames of the link's kind; a parse event changes nothing on any link.
    qvwire::IQVRPFrame* CreateFrame() override { return m_frames.create(); }
    void ReleaseFrame(qvwire::IQVRPFrame* frame) override { m_frames.release(frame); }
    void OnParseResult(int) override {}
    // Acknowledges at once what the reads since the last call took in, when the last read
    // left the socket empty (ReadFrames does so itself). A server that sends with Nagle's
    // algorithm holds its next small frame until this side acknowledges the one before; a
    // delayed acknowledgement would stall the tail of every burst for 40 ms.
    void AcknowledgeNow();

protected:
    // Each event of the socket: FD_CONNECT, FD_READ, FD_WRITE or FD_CLOSE, with its error.
    virtual void OnSocketEvent(long event, int errorCode) = 0;

    // Makes a new stream socket watching events, with the link's buffer sizes; false (the
    // reason in GetLastError) when it could not be made. What was open is closed first by
    // the caller, by its own rule.
    bool OpenStream(long events);
    // Shuts the connection down and closes it, clears both flags and the send queue, and
    // empties the readers: bytes of a dead connection must not start the next one
    // mid-frame. Frames already queued stay.
    void CloseLink();
    // Up to maxReads receive calls, stopping at the first that gives nothing; each piece goes
    // to the current reader, and what was read is acknowledged. Returns the bytes read.
    std::size_t ReadFrames(int maxReads);
    // One receive call into the current reader: the bytes read; 0 when nothing waits or the
    // peer has closed (its close event follows); -1 after a hard receive error.
    int ReadOnce();
    // Queues one whole frame with the current markers (no payload when payload is null or
    // length is 0 or less): its size, or -1 when the payload is too long or the queue would
    // pass its limit (nothing is kept).
    int QueueFrame(const qvwire::RPFrameHeader& header, const void* payload, int length);
    // The same with the header given as its three words (command in the low half of the first,
    // sub-code in its high half), as the links' callers hold it.
    int QueueFrame(std::uint32_t word0, std::uint32_t flags, std::uint32_t value, const void* payload, int length);
    // Writes queued bytes until the socket would block: false after a hard send error (the
    // queue is then emptied and the caller decides what the link does).
    bool Flush() { return m_sendQueue.Drain(*this); }

    CConnectThrottle& Throttle() { return m_throttle; }

    bool m_bConnected = false; // the connect event came without an error
    bool m_bWritable = false;  // the first send-ready event came
    qvsys::CSendQueue m_sendQueue;

private:
    void OnConnect(int errorCode) final { OnSocketEvent(qvsys::FD_CONNECT, errorCode); }
    void OnReceive(int errorCode) final { OnSocketEvent(qvsys::FD_READ, errorCode); }
    void OnSend(int errorCode) final { OnSocketEvent(qvsys::FD_WRITE, errorCode); }
    void OnClose(int errorCode) final { OnSocketEvent(qvsys::FD_CLOSE, errorCode); }
    std::size_t ReaderIndex() const { return m_nGen == 0 ? 0 : m_readers.size() - 1; }

    FrameKind m_frames;
    std::vector<std::unique_ptr<qvwire::CRPFrameAssembler>> m_readers;
    int m_nGen = 0;
    int m_readSize;
    bool m_bUnacknowledged = false;
    bool m_bDrained = true;  // the last read took all the socket held
    int m_socketBuffer;
    std::unique_ptr<std::uint8_t[]> m_readBuffer;
    CConnectThrottle m_throttle;
};

} // namespace qvlink
