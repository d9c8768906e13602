#pragma once
// CRTClientSocket: the TCP transport of the RT link. A non-blocking connection from one
// channel's RT link window to a programming server, with 1 MiB socket buffers, an outgoing
// queue of whole frames written on send-ready, and an RT frame assembler that posts
// WM_RP_FRAME to the window. Socket events go to the window's notice handler. UI thread only.
//
// A frame goes out whole or the link is closed: what the kernel does not take at once waits
// in the queue, never behind a sleep. The window reads Pending() to hold back the channel's
// local side (its high-water mark) and closes the link when the queue stops moving.
#include "common/sys/AsyncSocket.h"
#include "common/sys/SendQueue.h"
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
    // Bytes the queue may hold at all: the channels stop feeding it far below this, so
    // reaching it means the link is stuck (it is then closed, never cut).
    static constexpr std::size_t kQueueLimit = 64u << 20;
    static constexpr int kMaxReadsPerNotice = 32;
    static constexpr std::int64_t kRedialSeconds = 30;

    explicit CRTClientSocket(CRTClientWnd& owner);
    ~CRTClientSocket() override;

    bool IsConnected() const { return m_bConnected && m_bWritable; }
    // 0 (attempt started, throttled or already connected), -1 (no socket), -3 (connect
    // reported an error at once; the socket stays open and the outcome follows).
    int Connect(std::int64_t now);
    void Close() override;
    // Frame length (payload + 28) once it is sent or queued whole; -1 when not ready, -2
    // when the queue is full or the socket failed (nothing of the frame is sent; the owner
    // is told with OnSendFailed and closes the link).
    int SendFrame(std::uint16_t command, const void* payload, int length);
    // Bytes queued and not yet taken by the kernel, and all bytes it took so far.
    std::size_t Pending() const { return m_sendQueue.Pending(); }
    std::uint64_t Written() const { return m_sendQueue.Written(); }
    // Up to 32 reads; each chunk goes to the assembler and the owner's byte counter. While
    // receiving is held nothing is read (the server then waits); releasing reads again.
    void Receive(int maxReads = kMaxReadsPerNotice);
    void HoldReceive(bool hold);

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
    qvsys::CSendQueue m_sendQueue{kQueueLimit};
    bool m_bReceiveHeld = false;
    bool m_bReadDeferred = false;
};

} // namespace qvporthub
