#pragma once
// CRMClientSocket: the platform session's TCP connection. It opens connections under a
// throttle (one attempt per 60 s; a failed start makes the next one due 5 s later), writes
// RPFrames with the marker pair of the platform generation in use, and feeds what it reads
// into that generation's frame assembler, which tells the session of each frame. The
// session hears the socket's events through IRMClientSocketOwner.
//
// Unlike a bare send, a frame the kernel does not take whole is queued and finished on the
// next send-ready notice, so a busy link never puts half a frame on the wire.
#include "common/link/FramedClientSocket.h"

#include "common/sys/MsgTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvporthub {

struct TServerAddr;

// What the socket asks of and tells the platform session that owns it (its thread).
class IRMClientSocketOwner {
public:
    // Where the assembler posts its frame notices.
    virtual qvsys::MsgTargetId FrameTarget() const = 0;
    // The platform server to connect to next; null when there is none.
    virtual const TServerAddr* NextServer() const = 0;
    virtual void WriteLog(std::int32_t kind, std::int32_t level, const std::string& text) = 0;
    virtual void OnLinkReset() = 0;
    virtual void OnLinkWritable(int errorCode) = 0;
    virtual void OnConnectResult(int errorCode) = 0;
    virtual void OnServerClose(int errorCode) = 0;

protected:
    ~IRMClientSocketOwner() = default;
};

class CRMClientSocket final : public qvlink::CFramedClientSocket {
public:
    static constexpr int kReceiveBufferSize = 65536;
    static constexpr int kReadsPerNotice = 10;
    static constexpr std::int64_t kRetrySeconds = 60;
    // A failed start moves the last attempt back this far: the next one comes 5 s later.
    static constexpr std::int64_t kFailedStartBack = 55;
    // No two unforced attempts within a second, whatever moved the last one back.
    static constexpr std::int64_t kRedialFloorSeconds = 1;
    // Bytes that may wait for the kernel before further frames are refused.
    static constexpr std::size_t kMaxQueued = 16u << 20;

    explicit CRMClientSocket(IRMClientSocketOwner& owner);

    // 0: attempt started, throttled or already connected; -1: no platform server;
    // -2: the socket could not be made; -3: connect reported an error (the socket stays
    // open: the outcome follows as a connect notice).
    int Connect(std::int64_t now, bool force);
    // Closes the handle (when open) and tells the session the link is reset.
    void Close() override;
    // The whole frame's size when sent or queued; -1 when the socket is not ready or the
    // send queue is full (nothing is sent or kept).
    int SendFrame(std::uint16_t command, const void* payload, int length, std::uint32_t value,
                  std::uint16_t subCode = 0);
    void Receive();

    // The attempt under way failed (refused, or closed by the server): the next unforced one
    // comes `seconds` after it began, however far a failed start moved the last attempt back.
    // After a session that was up for longer, it comes at the next tick.
    void RetryAfterFailure(std::int64_t seconds);

    // A send-ready notice of the socket (also what its event delivers).
    void OnSendReady(int errorCode);
    bool IsConnectedOnly() const { return m_bConnected; }

protected:
    void OnSocketEvent(long event, int errorCode) override;

private:
    IRMClientSocketOwner& m_owner;
};

} // namespace qvporthub
