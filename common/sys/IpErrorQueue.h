#pragma once
// What the system queued about a datagram we sent, with IP_RECVERR set on the socket: an ICMP
// answer (port unreachable, host unreachable, time exceeded) or a local error (message too
// big), read from the socket's error queue without blocking.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace qvsys {

struct TIpError {
    bool found = false;         // an IP_RECVERR record came with what was taken
    int error = 0;              // the errno it stands for (ECONNREFUSED: port unreachable)
    std::uint8_t origin = 0;    // SO_EE_ORIGIN_*
    std::uint8_t type = 0;      // the ICMP type and code, for an ICMP origin
    std::uint8_t code = 0;
    sockaddr_in destination{};  // where the datagram went
    bool hasDestination = false;
    sockaddr_in offender{};     // who answered with the ICMP error
    std::size_t dataLength = 0; // bytes of the datagram copied into the caller's buffer
};

// Takes one entry of the error queue; false when none waits. data (may be null) receives the
// start of the datagram the entry is about.
bool TakeIpError(int fd, TIpError& out, void* data = nullptr, std::size_t size = 0);

} // namespace qvsys
