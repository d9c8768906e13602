#pragma once
// What the kernel holds of a TCP socket's outgoing stream: how far the peer has acknowledged
// it, and what still waits (sent and unacknowledged, or not sent at all). A link judges its
// progress by these, not by its own writes: on a slow path the kernel's 2 MiB buffer drains
// for minutes while the socket never reports itself writable.
#include <cstddef>
#include <cstdint>

namespace qvporthub {

struct TTcpKernelQueue {
    std::uint64_t acked = 0;    // bytes the peer acknowledged since the connection began
    std::size_t unacked = 0;    // bytes in the kernel not yet acknowledged (sent or not)
    std::size_t unsent = 0;     // of those, bytes not yet sent
};

// False (out left as it was) when fd is no connected TCP socket.
bool ReadTcpKernelQueue(int fd, TTcpKernelQueue& out);
// Limits the bytes the kernel keeps unsent: a write beyond it is refused (would block), and
// the socket reports itself writable once the unsent bytes fall below it.
bool SetTcpUnsentLimit(int fd, std::size_t bytes);

} // namespace qvporthub
