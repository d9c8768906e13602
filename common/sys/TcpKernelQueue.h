#pragma once
// What the kernel holds of a TCP socket's outgoing stream: how far the peer has acknowledged
// it, what still waits (sent and unacknowledged, or not sent at all), and whether the peer
// answers what the kernel asks of it. Every reading of these goes through here. A sender
// judges its progress by them, not by its own writes: on a slow path the kernel's buffer
// drains for minutes while the socket never reports itself writable.
#include <cstddef>
#include <cstdint>

namespace qvsys {

struct TTcpKernelQueue {
    std::uint64_t acked = 0;  // bytes the peer acknowledged since the connection began
    std::size_t unacked = 0;  // bytes in the kernel not yet acknowledged (sent or not)
    std::size_t unsent = 0;   // of those, bytes not yet sent
    // Every window probe and every resend the kernel made was answered: the far end is
    // there, even while it takes nothing (its window closed). False from the first one left
    // unanswered past its timer until the far end answers it (a path that answers nothing).
    bool peerAnswers = false;
};

// All of it, in two calls. False (out left as it was) when fd is no connected TCP socket.
bool ReadTcpKernelQueue(int fd, TTcpKernelQueue& out);
// One figure, one call, for a path that needs no more; false as above.
bool ReadTcpUnacked(int fd, std::size_t& bytes);
bool ReadTcpUnsent(int fd, std::size_t& bytes);
// Limits the bytes the kernel keeps unsent: a write beyond it is refused (would block), and
// the socket reports itself writable once the unsent bytes fall below it.
bool SetTcpUnsentLimit(int fd, std::size_t bytes);

} // namespace qvsys
