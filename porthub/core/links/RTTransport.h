#pragma once
// IRTTransport: what carries the frames of one RT link (a TCP connection to the programming
// server, or the UDP tunnel to the gateway), IRTTransportOwner: what a transport tells the
// link session that made it, and IRTFrameSink: where it hands what it reads (the session's
// receiver). The session chooses the transport once, when it connects; everything else it
// asks of the transport goes through this interface. Link's thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvporthub {

class CRTFrame;

// Where a transport's received frames go (the session's receiver).
class IRTFrameSink {
public:
    // A received frame, in order; OnTransportFramesTaken once a read's frames are all handed
    // over (they are then dispatched).
    virtual void OnTransportFrame(std::unique_ptr<CRTFrame> frame) = 0;
    virtual void OnTransportFramesTaken() = 0;
    virtual void OnTransportBytes(std::uint32_t n) = 0;
    // The channel's local side holds the link's reading.
    virtual bool ChannelHoldsReceive() const = 0;

protected:
    ~IRTFrameSink() = default;
};

class IRTTransportOwner {
public:
    // The connection opened for sending (not yet logged in) or was reset.
    virtual void OnLinkWritable() = 0;
    virtual void OnLinkReset() = 0;
    // The queue moved on: the flow gate may open.
    virtual void OnTransportProgress() = 0;
    // A connection was refused, or ended before it carried port data: the link stays down
    // for now (the transport redials itself).
    virtual void OnAttemptFailed() = 0;
    // The connection failed or ended while it mattered: the link is lost (redialNow: at once).
    virtual void OnTransportLost(const std::string& reason, bool redialNow) = 0;
    // Whether port data went over the connection since the link last counted as lost.
    virtual bool TransportCarried() = 0;
    virtual void LogTransportLine(const std::string& text) = 0;

protected:
    ~IRTTransportOwner() = default;
};

class IRTTransport {
public:
    virtual ~IRTTransport() = default;

    // The frame sent or queued whole (>= 0), not ready (-1: lost but counted), or failed
    // (-2: the owner hears OnTransportLost).
    virtual int SendFrame(std::uint16_t command, const void* body, int length) = 0;
    // Bodies lying back to back (lengths[i] bytes each), each sent as a frame of its own,
    // all queued before the first goes out. Results as SendFrame's, for the lot.
    virtual int SendFrames(std::uint16_t command, const std::uint8_t* bodies,
                           const std::vector<std::uint32_t>& lengths) = 0;
    // Bytes waiting to go, and all bytes that went so far (the stall watch compares them).
    virtual std::size_t PendingBytes() const = 0;
    virtual std::uint64_t Progress() const = 0;
    // Bytes handed on and not yet confirmed by the peer (a TCP socket's kernel queue): the
    // stall watch counts them as waiting; the flow gate does not (the transport bounds them).
    virtual std::size_t InFlight() const { return 0; }
    // Bytes are in flight and the peer answers everything asked of it, though it may take
    // nothing (its window closed): it waits on its reader and the line is alive however long
    // that lasts. False where the transport cannot tell, and for a path that answers nothing.
    virtual bool PeerAnswers() const { return false; }
    // What the link carries per second as the transport measured it (0: nothing measured
    // yet), or CRTFlowGate::kRateUnknown (-1) where it measures nothing: the flow gate's
    // marks follow it.
    virtual double DeliveryRate() const { return -1; }
    // This connection's outgoing stream: the bytes queued into it so far, and how far the
    // peer has confirmed it. The sender tells from them what a lost link did not deliver;
    // a transport that does not follow its stream (TracksStream false) tells that itself
    // when it stops, and the sender counts nothing.
    virtual bool TracksStream() const { return false; }
    virtual std::uint64_t StreamQueued() const { return 0; }
    virtual std::uint64_t StreamConfirmed() const { return 0; }
    // Whether the stream's delivered end is known only once the transport stopped (the
    // tunnel's worker counts what it still held when it ends); otherwise it is read before.
    virtual bool ConfirmsAfterStop() const { return false; }
    // The gateway answered a handshake or keep-alive: those sent before it reached it.
    virtual void PeerAnswered() {}
    // Stops reading while the session or its channel cannot take more.
    virtual void HoldReceive(bool hold) = 0;
    // The queue passed the high-water mark: a transport that drains on a thread of its own
    // tells the session's message target (WM_RT_FLOW) once it is below `low`.
    virtual void WantDrainNotice(std::size_t low) = 0;
    // Once per timer tick: false while the transport is not ready for the session's pacing
    // (it redials itself).
    virtual bool Tick(std::int64_t now) = 0;
    // After a loss: drops the connection and redials itself (true), or cannot (false: the
    // session makes a new transport).
    virtual bool Redial(bool now) = 0;
    // Closes the connection; the owner hears it while the transport still exists.
    virtual void Stop() = 0;
    // Whether the gateway's own commands (handshake answers, tunnel port replies) come this way.
    virtual bool CarriesGatewayCommands() const = 0;
    // The session number shown in the pacing lines (the tunnel's server port; 0 for none).
    virtual int SessionPort() const = 0;
    // The system reports what goes to the peer refused (its port is closed) and nothing came
    // back since. A TCP connection reports that as its own close.
    virtual bool PeerRefuses() const = 0;
    // The session has nothing of its own waiting to go (idle) or received and undispatched
    // (drained): another thread may then write or read for the channel where supported.
    virtual void Settle(bool idle) = 0;
    virtual void LendReading(bool drained) = 0;
    // A notice posted to the session for its transport (frames read, a cut direct send, lent
    // reading handed back).
    virtual void OnNotice(std::uint32_t code) = 0;
};

} // namespace qvporthub
