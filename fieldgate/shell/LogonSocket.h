#pragma once
// CLogonSocket: the logon dialog's TCP connection to the platform's authentication server.
// It writes RPFrames with the marker pair of the selected platform generation and feeds
// what it reads into that generation's frame assembler (the bridge's reader: low 30 bits,
// at most 32 MiB), which posts WM_RP_FRAME to the dialog. Socket events reach the dialog
// through one callback, in the manner of WM_RP_SOCKET. SetGeneration: 0 the first generation
// (V1 markers), otherwise the second (V2).
#include "common/link/FramedClientSocket.h"
#include "common/sys/MsgTarget.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qvfieldgate {

inline constexpr std::uint32_t WM_RP_SOCKET = 0x500;

class CLogonSocket final : public qvlink::CFramedClientSocket {
public:
    enum class Event { Read, Write, Connect, Close };
    using EventFn = std::function<void(Event, int errorCode)>;

    static constexpr int kReadsPerEvent = 33;
    static constexpr int kReadSize = 64 * 1024;
    static constexpr std::int64_t kThrottleSeconds = 10;

    // Frames are announced to target with WM_RP_FRAME.
    CLogonSocket(qvsys::MsgTargetId target, EventFn onEvent);

    // 0 when started or already connected; 1 when throttled (an attempt within 10 s, not
    // forced); otherwise the socket error code of a connect that failed at once.
    int Connect(const std::string& host, int port, std::int64_t now, bool force);
    // The frame's byte count (what the kernel did not take follows on send-ready), or -1
    // when not connected and writable, or when sending failed: the connection is then
    // closed and Event::Close reported with the error.
    int Send(std::uint16_t command, const void* payload, int length);
    void Close() override { CloseLink(); }
    void ResetLastConnect() { SetLastAttempt(0); }

protected:
    void OnSocketEvent(long event, int errorCode) override;

private:
    bool SendQueued();

    EventFn m_onEvent;
};

} // namespace qvfieldgate
