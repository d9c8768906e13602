#pragma once
// CUMSocket: a dialog's TCP link to the account server. It connects under a 10 s throttle,
// writes RPFrames with the V1 markers, reads them back through the account reader, and
// tells its dialog of every socket event by WM_UM_SOCKET, which the dialog hands to
// HandleEvent. Received frames wait in the assembler's queue (WM_RP_FRAME to the dialog).
#include "accounts/link/UMWndEcho.h"
#include "common/link/FramedClientSocket.h"

#include <cstdint>
#include <string>

namespace qvaccounts {

class CUMSocket final : public qvlink::CFramedClientSocket {
public:
    static constexpr int kReceiveBufferSize = 0x10000;
    static constexpr int kReadsPerNotice = 10;
    static constexpr std::int64_t kConnectThrottleSeconds = 10;

    // What HandleEvent tells the dialog.
    enum EventResult { kEventDone = 0, kEventLinkLost = 1 };

    explicit CUMSocket(IUMWndEcho* owner);

    // 0: nothing to do, or connected at once; -2: the socket could not be made or watched;
    // -3: connect reported an error (usually would-block: the outcome follows).
    int Connect(const std::string& host, int port, std::int64_t now);
    bool IsReady() const { return IsConnected() && IsOpen(); }
    // -1 when not ready; else the frame's size when it went out or is being finished, or
    // SOCKET_ERROR when the send failed.
    int SendFrame(const std::uint32_t header[3], const void* body, int length);
    // Up to ten reads of 64 KiB into the frame reader.
    void OnReceive();
    void Close() override;

    // The id that WM_UM_SOCKET carries as wParam for the socket now open; 0 when none.
    std::uint64_t SocketId() const { return m_id; }
    // The shared handling of WM_UM_SOCKET.
    EventResult HandleEvent(qvsys::WPARAM wParam, qvsys::LPARAM lParam);

protected:
    // Posted to the dialog, handled when it takes the message (HandleEvent).
    void OnSocketEvent(long event, int errorCode) override;

private:
    IUMWndEcho* m_owner;
    std::uint64_t m_id = 0;
};

} // namespace qvaccounts
