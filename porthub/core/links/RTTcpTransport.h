#pragma once
// CRTTcpTransport: the RT link over TCP to a programming server. It owns the socket (whole
// frames from its queue, frames read through the shared RT frame reader) and works the two
// doors another thread may use while the link's own traffic allows: the direct send and the
// lent reading (their objects belong to the session, which outlives each connection).
// Socket events arrive here; the session hears what matters through IRTTransportOwner.
// Progress is what the peer acknowledged (the kernel's queue draining), not only what we
// wrote; the rate it acknowledges sets how much the kernel may keep unsent (a few seconds of
// it), so a frame of our own never waits behind minutes of data in the kernel.
// Link's thread only.
#include "common/sys/MsgTarget.h"
#include "common/sys/TcpKernelQueue.h"
#include "common/sys/ThreadOwner.h"
#include "porthub/core/links/RTClientSocket.h"
#include "common/kcp/RateEstimator.h"
#include "porthub/core/links/RTTransport.h"

#include <memory>
#include <string>

namespace qvporthub {

class CRTDirectReceive;
class CRTDirectSend;

class CRTTcpTransport final : public IRTTransport, private IRTClientSocketOwner {
public:
    // frames: where received frames go; notices: the session's message target, which hands
    // WM_RP_FRAME back through OnNotice.
    CRTTcpTransport(IRTTransportOwner& owner, IRTFrameSink& frames, qvsys::MsgTargetId notices,
                    CRTDirectSend& direct, CRTDirectReceive& lend, const std::string& host, int port);
    ~CRTTcpTransport() override;

    CRTClientSocket& Socket() { return *m_pSocket; }

    int SendFrame(std::uint16_t command, const void* body, int length) override;
    int SendFrames(std::uint16_t command, const std::uint8_t* bodies,
                   const std::vector<std::uint32_t>& lengths) override;
    std::size_t PendingBytes() const override { return m_pSocket->Pending(); }
    // Our writes plus the peer's acknowledgements: moves whenever the line does.
    std::uint64_t Progress() const override;
    std::size_t InFlight() const override;
    // The kernel's window probes and resends are answered.
    bool PeerAnswers() const override;
    double DeliveryRate() const override { return m_rate.BytesPerSecond(); }
    bool TracksStream() const override { return true; }
    // The queue's bytes and the direct send's.
    std::uint64_t StreamQueued() const override;
    std::uint64_t StreamConfirmed() const override;
    void HoldReceive(bool hold) override;
    void WantDrainNotice(std::size_t) override {}
    bool Tick(std::int64_t now) override;
    bool Redial(bool now) override;
    void Stop() override { m_pSocket->Close(); }
    bool CarriesGatewayCommands() const override { return false; }
    int SessionPort() const override { return 0; }
    bool PeerRefuses() const override { return false; }
    void Settle(bool idle) override;
    void LendReading(bool drained) override;
    void OnNotice(std::uint32_t code) override;

private:
    qvsys::CThreadOwner m_thread;  // the link's thread
    // IRTClientSocketOwner
    void OnSocketNotice(CRTClientSocket& socket, long event, int error) override;
    void OnSendFailed(CRTClientSocket& socket, int error) override;
    void OnSendProgress() override;
    void OnLinkReset() override;
    void NoteSocketFrames() override;
    void AddBytesReceived(std::uint32_t n) override;
    void LogSocketLine(const std::string& text) override { m_owner.LogTransportLine(text); }

    void OnReadable();
    void OnWritable(int error);
    // Hands the assembler's frames to the session, then lets it dispatch them.
    void DrainFrames();
    // What the other thread began on the wire goes on before anything of ours.
    void ShutDirect();
    void TakeBackReceive();
    // The kernel's queue now (empty without a connection).
    qvsys::TTcpKernelQueue KernelQueue() const;
    // A sample of what the peer acknowledged, and the kernel's unsent bound that follows it.
    void MeasureRate();
    void LimitUnsent(bool force);

    IRTTransportOwner& m_owner;
    IRTFrameSink& m_frames;
    qvsys::MsgTargetId m_notices;
    CRTDirectSend& m_direct;
    CRTDirectReceive& m_lend;
    bool m_bNoticePending = false;    // a WM_RP_FRAME is posted and not yet handled
    bool m_bDrainingInline = false;   // a read handler drains the frames it reads itself
    std::uint32_t m_nBytesRead = 0;
    qvwire::CRateEstimator m_rate;
    std::size_t m_nUnsentLimit = 0;  // the kernel's bound now (0: none set on this connection)
    // Expires with the transport: a read handler learns that dispatching ended it.
    std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
    std::unique_ptr<CRTClientSocket> m_pSocket;
};

} // namespace qvporthub
