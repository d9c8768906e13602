#pragma once
// CUMSocket: a dialog's TCP link to the account server. It connects under a 10 s throttle,
// writes RPFrames with the V1 markers, reads them back through the account reader, and
// tells its dialog of every socket event by WM_UM_SOCKET, which the dialog hands to
// HandleEvent. Received frames wait in the assembler's queue (WM_RP_FRAME to the dialog).
//
// A frame the kernel does not take whole is finished on the next send-ready notice, so a
// busy link never puts half a frame on the wire while reporting it sent.
#include "accounts/link/UMWndEcho.h"
#include "common/sys/AsyncSocket.h"
#include "common/sys/SendQueue.h"
#include "common/wire/QVSocket.h"
#include "common/wire/RPFrameAssembler.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvaccounts {

class CUMFrame;

class CUMSocket final : public qvsys::CAsyncSocket, public qvwire::IQVSocket {
public:
    static constexpr int kReceiveBufferSize = 0x10000;
    static constexpr int kReadsPerNotice = 10;
    static constexpr std::int64_t kConnectThrottleSeconds = 10;

    // What HandleEvent tells the dialog.
    enum EventResult { kEventDone = 0, kEventLinkLost = 1 };

    explicit CUMSocket(IUMWndEcho* owner);
    ~CUMSocket() override;

    // 0: nothing to do, or connected at once; -2: the socket could not be made or watched;
    // -3: connect reported an error (usually would-block: the outcome follows).
    int Connect(const std::string& host, int port, std::int64_t now);
    bool IsReady() const { return m_bConnected && m_bWriteReady && IsOpen(); }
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

    qvwire::CRPFrameAssembler& Assembler() { return *m_pAssembler; }
    std::size_t QueuedBytes() const { return m_sendQueue.Pending(); }
    std::int64_t LastAttempt() const { return m_tmLastAttempt; }

    // IQVSocket
    qvwire::IQVRPFrame* CreateFrame() override;
    void ReleaseFrame(qvwire::IQVRPFrame* frame) override;
    void OnParseResult(int) override {}

protected:
    void OnConnect(int errorCode) override;
    void OnReceive(int errorCode) override;
    void OnSend(int errorCode) override;
    void OnClose(int errorCode) override;

private:
    void PostEvent(long event, int errorCode);

    IUMWndEcho* m_owner;
    std::unique_ptr<qvwire::CRPFrameAssembler> m_pAssembler;
    bool m_bConnected = false;
    bool m_bWriteReady = false;
    std::int64_t m_tmLastAttempt = 0;
    std::uint64_t m_id = 0;
    std::unique_ptr<std::uint8_t[]> m_pBuffer;
    qvsys::CSendQueue m_sendQueue;
};

} // namespace qvaccounts
