#pragma once
// Every mark at which a channel's port data is held back, and every hard limit behind them,
// in one place. A hold has one owner, named beside its mark; the classes give these values
// their own names for their callers. docs/data-path.md follows a byte past each of them.
//
// A mark holds and lets go: past `high` the owner stops the side that feeds it, at `low` or
// under it the side goes on. A limit does not hold: the marks stop the feeding far below it,
// so reaching it means the other end is stuck; what then happens is said beside each.
#include <cstddef>
#include <cstdint>

namespace qvporthub {

struct TFlowMarks {
    std::size_t high;
    std::size_t low;
};

// --- toward the gateway -----------------------------------------------------------------
// Bytes waiting to be packed or in the RT link's transport queue. Owner: CRTFlowGate, which
// has the channel stop reading its local side. Where the transport measures what it carries,
// the high mark is kLinkQueueMs of that rate, between kLinkSendFloor and kLinkSendMarks.high
// (the low mark a quarter of it): a keep-alive never waits behind a minute of a slow path's
// data. A transport that measures nothing keeps kLinkSendMarks.
inline constexpr TFlowMarks kLinkSendMarks{1u << 20, 256u << 10};
inline constexpr std::size_t kLinkSendFloor = 64u << 10;
inline constexpr std::uint64_t kLinkQueueMs = 2000;
// What the TCP link lets its kernel keep unsent: kLinkQueueMs of the measured rate, at least
// this (above the socket's buffer the bound does nothing, so a fast link is not slowed).
inline constexpr std::size_t kLinkUnsentFloor = 32u << 10;
// Bytes the TCP transport's queue may hold at all (CRTClientSocket): the link is closed.
inline constexpr std::size_t kLinkQueueLimit = 64u << 20;
// Frames the tunnel's queue toward KCP may hold at all (CJTunnel's worker): the oldest are
// dropped, with a line in the link's log.
inline constexpr std::size_t kTunnelQueuedFrames = 20000;
// Bytes the serial port's reads may wait for the window (CVspcPort). Unlike the other limits
// this one holds: beyond it the serial layer keeps the program's bytes and stops reading the
// port until the window took them.
inline constexpr std::size_t kSerialInLimit = 256u << 10;

// --- toward the local program -------------------------------------------------------------
// Bytes of received frames waiting for dispatch on the link's thread. Owner: CRTPortReceiver,
// which stops reading the transport past it and reads again as soon as it is back at it.
inline constexpr std::size_t kLinkHeldBytes = 1u << 20;
// Bytes the serial port holds for the program. Owner: CSerialRunWnd, which holds the link's
// reading (CRTPortReceiver::HoldReceive).
inline constexpr TFlowMarks kSerialOutMarks{1u << 20, 256u << 10};
// Chunks the remote-programming relay worker holds for the adapter's client (counted in
// chunks, not bytes). Owner: CPPRelayPath, which holds the link's reading.
inline constexpr TFlowMarks kRelayChunkMarks{64, 16};

// Bytes the local TCP clients queue toward their programs. Owner: the listener
// (CVLListenBase), which holds the link's reading through its channel, or one client's own.
struct TVLQueueMarks {
    std::size_t clientHigh;  // one client's queue past it holds (oneStream: the link)...
    std::size_t clientLow;   // ...until it is back at this
    std::size_t totalHigh;   // all the queues together past it hold the link...
    std::size_t totalLow;    // ...until they are back at this
    // The clients take one stream: a client past clientHigh holds the link, until every
    // queue is back at clientLow, not only the one that passed clientHigh. Otherwise each
    // client is a session of its own: past clientHigh only that client is no longer read
    // (what it sends drives what it is sent), until it is back at clientLow; the link is held
    // only past totalHigh.
    bool oneStream;
};
// Kinds 1 and 6: every client gets the same stream, so the slowest one sets its pace.
inline constexpr TVLQueueMarks kStreamQueueMarks{1u << 20, 256u << 10, SIZE_MAX, SIZE_MAX, true};
// Kind 4: every session is a visitor of its own on the shared link. A visitor that stops
// reading keeps up to 4 MiB (a whole reply of a device's web page, as a rule) before it is
// no longer read itself, until it took 1 MiB back; the replies it already asked for still
// reach its queue. Only all of them together past 32 MiB, however many there are, hold the
// link for everyone.
inline constexpr TVLQueueMarks kSessionQueueMarks{4u << 20, 3u << 20, 32u << 20, 28u << 20, false};

// --- how long a hold may last -------------------------------------------------------------
// A queue that does not move for this long loses what it feeds: the link (CRTFlowGate's
// stall watch), a local client (CVLStreamClient), the serial program's backlog
// (CSerialRunWnd). A queue moves when the line takes from it: what the peer's kernel
// acknowledged counts, not only what we wrote, so a slow line is never taken for a stopped
// one. Tests may shorten the link's and the local clients' own.
inline constexpr std::uint64_t kStallMs = 30000;

} // namespace qvporthub
