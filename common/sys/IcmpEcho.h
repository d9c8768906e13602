#pragma once
// ICMP echo with a timeout (the stand-in for the IP Helper echo call), over an unprivileged
// ICMP datagram socket. Where the kernel does not allow those sockets for this user
// (net.ipv4.ping_group_range), a raw ICMP socket is tried next, which root (or a holder of
// CAP_NET_RAW) may open; without either Send reports NotAvailable: never a made-up reply.
#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace qvsys {

// Echo status codes, the IP_STATUS values of the Windows interface.
inline constexpr std::uint32_t IP_SUCCESS = 0;
inline constexpr std::uint32_t IP_DEST_NET_UNREACHABLE = 11002;
inline constexpr std::uint32_t IP_DEST_HOST_UNREACHABLE = 11003;
inline constexpr std::uint32_t IP_DEST_PROT_UNREACHABLE = 11004;
inline constexpr std::uint32_t IP_DEST_PORT_UNREACHABLE = 11005;
inline constexpr std::uint32_t IP_NO_RESOURCES = 11006;
inline constexpr std::uint32_t IP_PACKET_TOO_BIG = 11009;
inline constexpr std::uint32_t IP_REQ_TIMED_OUT = 11010;
inline constexpr std::uint32_t IP_BAD_ROUTE = 11012;
inline constexpr std::uint32_t IP_TTL_EXPIRED_TRANSIT = 11013;
inline constexpr std::uint32_t IP_TTL_EXPIRED_REASSEM = 11014;
inline constexpr std::uint32_t IP_PARAM_PROBLEM = 11015;
inline constexpr std::uint32_t IP_SOURCE_QUENCH = 11016;
inline constexpr std::uint32_t IP_BAD_DESTINATION = 11018;
inline constexpr std::uint32_t IP_GENERAL_FAILURE = 11050;

enum class IcmpEchoResult {
    Replied,      // an answer came: an echo reply (status 0) or an ICMP error (its status)
    TimedOut,     // nothing within the timeout
    NotAvailable, // no ICMP socket for this user (reply.systemError: the datagram socket's errno)
    Failed,       // the request could not be sent (reply.systemError)
};

struct IcmpEchoOptions {
    std::uint8_t ttl = 128;
    std::uint8_t tos = 0;
    bool dontFragment = false;
    std::uint32_t timeoutMs = 1000;
    std::string payload; // echo data
};

struct IcmpEchoReply {
    std::string address;                  // dotted text of the answering host
    std::uint32_t status = IP_REQ_TIMED_OUT;
    std::uint32_t roundTripMs = 0;
    int ttl = 0;                          // of the reply, 0 when the kernel did not say
    int systemError = 0;                  // errno behind NotAvailable or Failed
};

class CIcmpEcho {
public:
    // One echo to an IPv4 address; blocks for at most the timeout.
    static IcmpEchoResult Send(in_addr target, const IcmpEchoOptions& options,
                               IcmpEchoReply& reply);

    // The status for an ICMP error message of this type and code.
    static std::uint32_t StatusForIcmpError(std::uint8_t type, std::uint8_t code);
    // True when the datagram (ICMP header first, as the socket returns it) answers the
    // echo with this sequence number.
    static bool IsReplyTo(const std::uint8_t* data, std::size_t len, std::uint16_t sequence);
    // A datagram of a raw ICMP socket (IPv4 header first): true when it is the echo reply to
    // (identifier, sequence) or an ICMP error about that echo, with status, address and TTL
    // read into reply. Everything else the socket sees is not ours: false.
    static bool ReadRawAnswer(const std::uint8_t* data, std::size_t len, std::uint16_t identifier,
                              std::uint16_t sequence, IcmpEchoReply& reply);
    // The Internet checksum over the bytes.
    static std::uint16_t Checksum(const std::uint8_t* data, std::size_t len);

    // Opens the sockets (socket(2) by default); tests put one in that fails. Returns the
    // one it replaces; null restores the default.
    using SocketOpener = int (*)(int domain, int type, int protocol);
    static SocketOpener SetSocketOpener(SocketOpener opener);
};

} // namespace qvsys
