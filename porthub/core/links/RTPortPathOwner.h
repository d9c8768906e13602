#pragma once
// IRTPortPathOwner: what the RT link's port-data path (CRTPortSender, CRTPortReceiver) asks
// of the session that owns it: the transport of the moment, the packer both directions share,
// the link state, the frames that are the session's own, and the channel's loss notice.
// Link's thread only.
#include <string>

namespace qvporthub {

class CPortDataPacker;
class CRTFrame;
class IRTTransport;

class IRTPortPathOwner {
public:
    // The transport carrying the link now; null between transports.
    virtual IRTTransport* PathTransport() const = 0;
    // The packer shared by sending and receiving, made on first use when make is set (its
    // threads end before anything they report to goes); null when not made yet.
    virtual CPortDataPacker* PathPacker(bool make) = 0;
    // Whether the link carries port data now.
    virtual bool PathUp() const = 0;
    // A received frame at its turn: the session renews its receive time and takes its own
    // (control) frames; port replies are left to the receiver.
    virtual void OnPathFrame(const CRTFrame& frame) = 0;
    // Port data the link could not take: the channel's local side is told.
    virtual void OnPortDataLost(const std::string& reason) = 0;

protected:
    ~IRTPortPathOwner() = default;
};

} // namespace qvporthub
