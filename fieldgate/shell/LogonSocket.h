#pragma once
// CLogonSocket: the logon dialog's TCP connection to the platform's authentication server.
// It writes RPFrames with the marker pair of the selected platform generation and feeds
// what it reads into that generation's frame assembler (the bridge's reader: low 30 bits,
// at most 32 MiB), which posts WM_RP_FRAME to the dialog. Socket events reach the dialog
// through one callback, in the manner of WM_RP_SOCKET.
#include "common/sys/AsyncSocket.h"
#include "common/sys/MsgTarget.h"
#include "common/wire/QVSocket.h"
#include "common/wire/RPFrameAssembler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvfieldgate {

inline constexpr std::uint32_t WM_RP_SOCKET = 0x500;

class CLogonSocket final : public qvsys::CAsyncSocket, public qvwire::IQVSocket {
public:
    enum class Event { Read, Write, Connect, Close };
    using EventFn = std::function<void(Event, int errorCode)>;

    static constexpr int kReadsPerEvent = 33;
    static constexpr int kReadSize = 64 * 1024;
    static constexpr std::int64_t kThrottleSeconds = 10;

    // Frames are announced to target with WM_RP_FRAME.
    CLogonSocket(qvsys::MsgTargetId target, EventFn onEvent);
    ~CLogonSocket() override;

    // 0 when started or already connected; 1 when throttled (an attempt within 10 s, not
    // forced); otherwise the socket error code of a connect that failed at once.
    int Connect(const std::string& host, int port, std::int64_t now, bool force);
    bool IsConnected() const { return m_bConnected && m_bWritable; }
    // The frame's byte count (what the kernel did not take follows on send-ready), or -1
    // when not connected and writable, or when sending failed: the connection is then
    // closed and Event::Close reported with the error.
    int Send(std::uint16_t command, const void* payload, int length);
    void Close() override;
    void ResetLastConnect() { m_tmLastConnect = 0; }

    // 0: first generation (V1 markers), otherwise the second (V2).
    void SetGeneration(int gen) { m_nGen = gen == 0 ? 0 : 1; }
    qvwire::CRPFrameAssembler& Assembler() { return m_nGen == 0 ? *m_pAsm1 : *m_pAsm2; }

    qvwire::IQVRPFrame* CreateFrame() override;
    void ReleaseFrame(qvwire::IQVRPFrame* frame) override;
    void OnParseResult(int) override {}

protected:
    void OnConnect(int errorCode) override;
    void OnReceive(int errorCode) override;
    void OnSend(int errorCode) override;
    void OnClose(int errorCode) override;

private:
    bool Flush();

    EventFn m_onEvent;
    std::unique_ptr<qvwire::CRPFrameAssembler> m_pAsm1;
    std::unique_ptr<qvwire::CRPFrameAssembler> m_pAsm2;
    std::unique_ptr<std::uint8_t[]> m_pBuffer;
    std::vector<std::uint8_t> m_queue;
    bool m_bConnected = false;
    bool m_bWritable = false;
    int m_nGen = 0;
    std::int64_t m_tmLastConnect = 0;
};

} // namespace qvfieldgate
