#pragma once
// CRMCommSocket: the console's TCP connection to the platform's RM service. It lives on the
// link thread (CRMCommThread), writes V1 RPFrames into a send queue that drains as the
// socket accepts bytes, and feeds what it receives to the frame assembler, handing each
// whole frame to the thread's incoming list.
#include "common/link/FramedClientSocket.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvconsole {

class CRMCommThread;

class CRMCommSocket final : public qvlink::CFramedClientSocket {
public:
    static constexpr int kReceiveBufferSize = 0x80000;
    static constexpr std::uint32_t kAssemblerBlock = 0x80000;
    // The socket allows one connection attempt per this many seconds.
    static constexpr std::int64_t kRedialSeconds = 30;
    // A link with no received frame for more than this many 50 ms ticks is dropped.
    static constexpr std::int64_t kIdleTickLimit = 3600;
    static constexpr std::int64_t kTickMs = 50;
    // Largest payload the platform reads back (its reader's limit less the header).
    static constexpr std::size_t kMaxPayload = 0x3000000 - 12;

    explicit CRMCommSocket(CRMCommThread& thread);

    // Writes one frame with the assembler's markers and sends it: -1 without a live
    // connection, -2 for a payload over kMaxPayload (nothing sent either way), else 0.
    int SendFrame(std::uint32_t word0, std::uint32_t word1, std::uint32_t word2,
                  const void* payload, int length);
    // Queues bytes and sends what the socket takes now; a hard error drops the link. 0.
    int SendRaw(const void* bytes, std::size_t length);
    // Starts a connection unless the last attempt was less than 30 s ago (then 0, nothing
    // done). Returns the immediate result: normally 0, the outcome following in OnConnect.
    int Connect(std::int64_t now, const std::string& host, int port);

    // Closes the connection and tells the thread and the window the link is down.
    void DropLink();
    // Closes without a notice (the window's reset of the link) and forgets the last attempt.
    void ResetLink();

    // The connection is up (the connect event came without an error).
    bool IsLive() const { return m_bConnected; }
    // Ticks of 50 ms since the last received frame (or since the connection attempt),
    // measured on the injectable clock so that tests move time by hand.
    std::int64_t IdleTicks() const;
    void ClearIdle();

protected:
    void OnSocketEvent(long event, int errorCode) override;

private:
    // Sends from the queue until the socket would block: false after a hard error (the
    // link has then been dropped) or without a socket.
    bool SendQueued();
    void OnReadable(int errorCode);

    std::uint64_t m_idleSinceMs = 0;
    CRMCommThread& m_thread;
};

} // namespace qvconsole
