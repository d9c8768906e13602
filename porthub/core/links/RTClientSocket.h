#pragma once
// CRTClientSocket: the TCP transport of the RT link. A non-blocking connection from one
// channel's RT link window to a programming server, with 1 MiB socket buffers, a sender that
// pushes whole frames through in 8 KiB pieces, and an RT frame assembler that posts
// WM_RP_FRAME to the window. Socket events go to the window's notice handler. UI thread only.
#include "common/sys/AsyncSocket.h"
#include "common/wire/QVSocket.h"
#include "common/wire/RPFrameAssembler.h"

#include <cstdint>
#include <memory>

namespace qvporthub {

class CRTClientWnd;

class CRTClientSocket final : public qvsys::CAsyncSocket, public qvwire::IQVSocket {
public:
    static constexpr int kReceiveBufferSize = 65536;
    static constexpr int kSocketBufferSize = 1048576;
    static constexpr int kSendPiece = 8192;
    static constexpr int kMaxBlockedRetries = 512;
    static constexpr int kMaxReadsPerNotice = 32;
    static constexpr std::int64_t kRedialSeconds = 30;

    explicit CRTClientSocket(CRTClientWnd& owner);
    ~CRTClientSocket() override;

    bool IsConnected() const { return m_bConnected && m_bWritable; }
    // 0 (attempt started, throttled or already connected), -1 (no socket), -3 (connect
    // reported an error at once; the socket stays open and the outcome follows).
    int Connect(std::int64_t now);
    void Close() override;
    // Frame length (payload + 28), or -1 when not ready or the send failed.
    int SendFrame(std::uint16_t command, const void* payload, int length);
    // length, or -1 when the rest could not be sent.
    int SendAll(const void* bytes, int length);
    // Up to 32 reads; each chunk goes to the assembler and the owner's byte counter.
    void Receive();

    void SetConnected(bool on) { m_bConnected = on; }
    void SetWritable(bool on) { m_bWritable = on; }
    std::int64_t LastAttempt() const { return m_tmLastAttempt; }
    void SetLastAttempt(std::int64_t t) { m_tmLastAttempt = t; }
    qvwire::CRPFrameAssembler& Assembler() { return *m_pAssembler; }

    // IQVSocket
    qvwire::IQVRPFrame* CreateFrame() override;
    void ReleaseFrame(qvwire::IQVRPFrame* frame) override;
    void OnParseResult(int code) override;

protected:
    void OnConnect(int errorCode) override;
    void OnReceive(int errorCode) override;
    void OnSend(int errorCode) override;
    void OnClose(int errorCode) override;

private:
    CRTClientWnd& m_owner;
    std::unique_ptr<qvwire::CRPFrameAssembler> m_pAssembler;
    bool m_bConnected = false;
    bool m_bWritable = false;
    std::int64_t m_tmLastAttempt = 0;
    std::unique_ptr<std::uint8_t[]> m_pReceiveBuffer;
};

} // namespace qvporthub
