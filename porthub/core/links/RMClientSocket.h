#pragma once
// CRMClientSocket: the platform session's TCP connection. It opens connections under a
// throttle (one attempt per 60 s; a failed start makes the next one due 5 s later), writes
// RPFrames with the marker pair of the platform generation in use, and feeds what it reads
// into that generation's frame assembler, which tells the session of each frame.
//
// Unlike a bare send, a frame the kernel does not take whole is queued and finished on the
// next send-ready notice, so a busy link never puts half a frame on the wire.
#include "common/sys/AsyncSocket.h"
#include "common/wire/QVSocket.h"
#include "common/wire/RPFrameAssembler.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qvporthub {

class CRMClientWnd;

class CRMClientSocket final : public qvsys::CAsyncSocket, public qvwire::IQVSocket {
public:
    static constexpr int kReceiveBufferSize = 65536;
    static constexpr int kReadsPerNotice = 10;
    static constexpr std::int64_t kRetrySeconds = 60;
    // A failed start moves the last attempt back this far: the next one comes 5 s later.
    static constexpr std::int64_t kFailedStartBack = 55;
    // Bytes that may wait for the kernel before further frames are refused.
    static constexpr std::size_t kMaxQueued = 16u << 20;

    explicit CRMClientSocket(CRMClientWnd& owner);
    ~CRMClientSocket() override;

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

    bool IsConnected() const { return m_bConnected && m_bWritable; }
    // A send-ready notice of the socket (also what its event delivers).
    void OnSendReady(int errorCode);
    bool IsConnectedOnly() const { return m_bConnected; }
    // Platform generation: 0 the first (V1 markers), any other value the second (V2).
    void SetGeneration(int gen) { m_nGen = gen; }
    int Generation() const { return m_nGen; }
    qvwire::CRPFrameAssembler& Assembler() { return m_nGen == 0 ? *m_pAsm1 : *m_pAsm2; }

    std::int64_t LastAttempt() const { return m_tmLastAttempt; }
    void MoveLastAttemptBack(std::int64_t seconds) { m_tmLastAttempt -= seconds; }
    std::size_t QueuedBytes() const { return m_queue.size() - m_queuePos; }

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
    // Sends queued bytes until the kernel would block; false after a hard error.
    bool Drain();
    void CloseHandle();

    CRMClientWnd& m_owner;
    std::unique_ptr<qvwire::CRPFrameAssembler> m_pAsm1;
    std::unique_ptr<qvwire::CRPFrameAssembler> m_pAsm2;
    bool m_bConnected = false;
    bool m_bWritable = false;
    int m_nGen = 0;
    std::int64_t m_tmLastAttempt = 0;
    std::unique_ptr<std::uint8_t[]> m_pBuffer;
    std::vector<std::uint8_t> m_queue;
    std::size_t m_queuePos = 0;
};

} // namespace qvporthub
