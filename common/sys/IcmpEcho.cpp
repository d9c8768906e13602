/*
 * Sends one ICMP echo request over IPv4 and waits for its reply, an ICMP error about it or the
 * timeout. Send prefers a datagram ICMP socket and falls back to a raw one; SendOn then sets the
 * options, builds the packet, sends it and polls. On a datagram socket replies come through
 * TakeReply and errors through the socket's error queue, while on a raw socket TakeRawAnswer sorts
 * both out of whole IP packets. Answers are matched to their request by a sequence number drawn
 * from a process-wide counter.
 */
#include "common/sys/IcmpEcho.h"

#include "common/sys/IpErrorQueue.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace qvsys {

namespace {

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kDestUnreachable = 3;
constexpr std::uint8_t kSourceQuench = 4;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kTimeExceeded = 11;
constexpr std::uint8_t kParamProblem = 12;
constexpr std::size_t kIcmpHeader = 8;
// An echo's data plus its header must fit one IPv4 datagram.
constexpr std::size_t kMaxPayload = 65507 - kIcmpHeader;

constexpr std::size_t kIpHeaderMin = 20;

// Atomic, so echoes sent from several threads draw different numbers until the counter wraps from
// 65535 to 0.
std::atomic<std::uint16_t> g_sequence{1};
std::atomic<CIcmpEcho::SocketOpener> g_opener{nullptr};

// Send reads errno when this fails, so a replacement opener has to set it as socket() does.
int OpenSocket(int domain, int type, int protocol)
{
    CIcmpEcho::SocketOpener opener = g_opener.load();
    return opener ? opener(domain, type, protocol) : socket(domain, type, protocol);
}

// Reads network byte order: the bytes 12 34 give 0x1234.
std::uint16_t Word(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// Owns one descriptor, so that each return from SendOn closes it. Copying is barred because two
// owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::string Dotted(const in_addr& a)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Measured on the steady clock, so setting the wall time neither stretches nor cuts the wait.
std::uint32_t ElapsedMs(std::chrono::steady_clock::time_point since)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - since);
    return static_cast<std::uint32_t>(ms.count());
}

// An ICMP error about our echo waits in the socket's error queue; true when one was taken.
bool TakeQueuedError(int fd, std::uint16_t sequence, IcmpEchoReply& reply)
{
    std::uint8_t data[576];
    TIpError err;
    if (!TakeIpError(fd, err, data, sizeof data))
        return false;
    // The queued data is our own request; an error about another one is not ours.
    if (err.dataLength >= kIcmpHeader) {
        std::uint16_t seq = static_cast<std::uint16_t>(data[6] << 8 | data[7]);
        if (data[0] != kEchoRequest || seq != sequence)
            return false;
    }
    if (!err.found)
        return false;
    // An error that came as an ICMP message is translated from its type and code. Any other is
    // judged by its errno value, where EMSGSIZE means the packet was too large to send.
    if (err.origin == SO_EE_ORIGIN_ICMP) {
        reply.status = CIcmpEcho::StatusForIcmpError(err.type, err.code);
        reply.address = err.offender.sin_family == AF_INET ? Dotted(err.offender.sin_addr) : "";
    } else if (err.error == EMSGSIZE) {
        reply.status = IP_PACKET_TOO_BIG;
    } else {
        reply.status = IP_GENERAL_FAILURE;
    }
    return true;
}

// An echo reply waiting on the socket; true when it answers our request.
bool TakeReply(int fd, std::uint16_t sequence, IcmpEchoReply& reply)
{
    // An IPv4 datagram has at most 65535 bytes, so a reply is not cut short.
    std::vector<std::uint8_t> data(65536);
    alignas(cmsghdr) std::uint8_t control[128];
    sockaddr_in from{};
    iovec iov{data.data(), data.size()};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
    if (n < 0 || !CIcmpEcho::IsReplyTo(data.data(), static_cast<std::size_t>(n), sequence))
        return false;
    reply.status = IP_SUCCESS;
    reply.address = Dotted(from.sin_addr);
    // A datagram ICMP socket delivers the message without its IP header, so the TTL comes as
    // ancillary data, which SendOn asked for with IP_RECVTTL.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
            int ttl = 0;
            std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
            reply.ttl = ttl;
        }
    }
    return true;
}

// Datagrams waiting on a raw socket, read until the one that answers our echo.
bool TakeRawAnswer(int fd, std::uint16_t identifier, std::uint16_t sequence, std::vector<std::uint8_t>& buffer,
                   IcmpEchoReply& reply)
{
    // Skips unrelated messages until one matches or recv has nothing more; false then sends SendOn
    // back to poll with the time that is left.
    while (true) {
        ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0)
            return false;
        if (CIcmpEcho::ReadRawAnswer(buffer.data(), static_cast<std::size_t>(n), identifier, sequence, reply))
            return true;
    }
}

} // namespace

CIcmpEcho::SocketOpener CIcmpEcho::SetSocketOpener(SocketOpener opener)
{
    // Hands back the opener it replaces, so a caller can restore it; nullptr selects plain
    // socket() again.
    return g_opener.exchange(opener);
}

// Ones' complement of the ones' complement sum of big-endian 16-bit words. For the bytes 08 00 00
// 00 00 01 00 02 the words add up to 0x0803 and the result is 0xF7FC.
std::uint16_t CIcmpEcho::Checksum(const std::uint8_t* data, std::size_t len)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < len; i += 2)
        sum += Word(data + i);
    // An odd last byte counts as the high half of a word padded with zero: AB adds 0xAB00.
    if (len % 2 != 0)
        sum += static_cast<std::uint32_t>(data[len - 1]) << 8;
    // Folds the carries back into the low 16 bits. One pass may not do: 0x1FFFF becomes 0x10000
    // and only then 0x0001.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

bool CIcmpEcho::ReadRawAnswer(const std::uint8_t* data, std::size_t len, std::uint16_t identifier,
                              std::uint16_t sequence, IcmpEchoReply& reply)
{
    // IPv4 header, then the ICMP message; an error message quotes the IPv4 header and the
    // first 8 bytes of the datagram it is about.
    const auto ipHeader = [](const std::uint8_t* p, std::size_t n) -> std::size_t {
        if (n < kIpHeaderMin || (p[0] >> 4) != 4)
            return 0;
        // The low nibble counts 32-bit words, so 0x45 gives 5 * 4 = 20 bytes. The result is 0
        // unless eight more bytes follow the header, and the reads of ICMP fields below rely on
        // that.
        const std::size_t ihl = static_cast<std::size_t>(p[0] & 0x0F) * 4;
        return ihl >= kIpHeaderMin && n >= ihl + kIcmpHeader ? ihl : 0;
    };
    if (!data)
        return false;
    const std::size_t ihl = ipHeader(data, len);
    if (ihl == 0 || data[9] != IPPROTO_ICMP)
        return false;
    const std::uint8_t* icmp = data + ihl;
    const std::size_t icmpLen = len - ihl;
    in_addr from{};
    std::memcpy(&from, data + 12, sizeof from);
    const std::uint8_t type = icmp[0];
    if (type == kEchoReply) {
        // The identifier is compared as well, because replies to other programs' echoes also reach
        // a raw socket and may carry the same sequence.
        if (!IsReplyTo(icmp, icmpLen, sequence) || Word(icmp + 4) != identifier)
            return false;
        reply.status = IP_SUCCESS;
        reply.address = Dotted(from);
        reply.ttl = data[8];
        return true;
    }
    // Other types are passed over, among them our own echo request, which a raw socket also sees
    // when the target is this host.
    if (type != kDestUnreachable && type != kSourceQuench && type != kTimeExceeded && type != kParamProblem)
        return false;
    const std::uint8_t* quoted = icmp + kIcmpHeader;
    const std::size_t quotedLen = icmpLen - kIcmpHeader;
    const std::size_t quotedIhl = ipHeader(quoted, quotedLen);
    if (quotedIhl == 0 || quoted[9] != IPPROTO_ICMP)
        return false;
    const std::uint8_t* echo = quoted + quotedIhl;
    if (echo[0] != kEchoRequest || Word(echo + 4) != identifier || Word(echo + 6) != sequence)
        return false;
    reply.status = StatusForIcmpError(type, icmp[1]);
    // This is the sender of the error, which may be a router on the way and not the target.
    reply.address = Dotted(from);
    return true;
}

std::uint32_t CIcmpEcho::StatusForIcmpError(std::uint8_t type, std::uint8_t code)
{
    switch (type) {
    case kDestUnreachable:
        switch (code) {
        case 0: return IP_DEST_NET_UNREACHABLE;
        case 1: return IP_DEST_HOST_UNREACHABLE;
        case 2: return IP_DEST_PROT_UNREACHABLE;
        case 3: return IP_DEST_PORT_UNREACHABLE;
        case 4: return IP_PACKET_TOO_BIG;
        case 5: return IP_BAD_ROUTE;
        // Codes without a case of their own count as an unreachable host: code 13 gives
        // IP_DEST_HOST_UNREACHABLE.
        default: return IP_DEST_HOST_UNREACHABLE;
        }
    case kSourceQuench:
        return IP_SOURCE_QUENCH;
    case kTimeExceeded:
        return code == 1 ? IP_TTL_EXPIRED_REASSEM : IP_TTL_EXPIRED_TRANSIT;
    case kParamProblem:
        return IP_PARAM_PROBLEM;
    default:
        return IP_GENERAL_FAILURE;
    }
}

// Leaves the identifier out, since on a datagram socket the kernel chooses it and uses it to
// deliver replies; ReadRawAnswer adds that test itself.
bool CIcmpEcho::IsReplyTo(const std::uint8_t* data, std::size_t len, std::uint16_t sequence)
{
    if (!data || len < kIcmpHeader || data[0] != kEchoReply || data[1] != 0)
        return false;
    return static_cast<std::uint16_t>(data[6] << 8 | data[7]) == sequence;
}

namespace {

// One echo on an open ICMP socket (datagram or raw), which it closes.
IcmpEchoResult SendOn(int socketFd, bool raw, in_addr target, const IcmpEchoOptions& options, IcmpEchoReply& reply)
{
    Fd sock(socketFd);
    int fd = sock.get();
    // Linux refuses an IP_TTL of 0, so 0 in the options selects 128.
    int ttl = options.ttl == 0 ? 128 : options.ttl;
    int tos = options.tos;
    // IP_PMTUDISC_DO sets the don't-fragment bit and makes a send beyond the path MTU fail with
    // EMSGSIZE; IP_PMTUDISC_DONT lets the packet be fragmented.
    int pmtu = options.dontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    int on = 1;
    // The last two options are left out on a raw socket, which gets errors as ICMP messages and
    // the TTL inside the IP header.
    if (setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0
        || setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0
        || setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu) != 0
        || (!raw && setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0)
        || (!raw && setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) != 0)) {
        reply.systemError = errno;
        reply.status = IP_GENERAL_FAILURE;
        return IcmpEchoResult::Failed;
    }

    // The kernel fills in the identifier and the checksum of a datagram-socket echo; on a
    // raw socket they are ours, and every ICMP message of the host comes in to be sorted.
    const std::uint16_t sequence = g_sequence.fetch_add(1);
    // The process id is cut to 16 bits: 70000 becomes 4464.
    const std::uint16_t identifier = raw ? static_cast<std::uint16_t>(getpid()) : 0;
    std::vector<std::uint8_t> packet(kIcmpHeader + options.payload.size(), 0);
    packet[0] = kEchoRequest;
    packet[4] = static_cast<std::uint8_t>(identifier >> 8);
    packet[5] = static_cast<std::uint8_t>(identifier);
    packet[6] = static_cast<std::uint8_t>(sequence >> 8);
    packet[7] = static_cast<std::uint8_t>(sequence);
    std::memcpy(packet.data() + kIcmpHeader, options.payload.data(), options.payload.size());
    if (raw) {
        // Computed last, over the finished packet and while its own two bytes are still zero, as
        // the checksum rule demands.
        const std::uint16_t sum = CIcmpEcho::Checksum(packet.data(), packet.size());
        packet[2] = static_cast<std::uint8_t>(sum >> 8);
        packet[3] = static_cast<std::uint8_t>(sum);
    }
    std::vector<std::uint8_t> rawBuffer(raw ? 65536 : 0);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = target;
    const auto start = std::chrono::steady_clock::now();
    if (sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to)
        < 0) {
        reply.systemError = errno;
        reply.status = errno == EMSGSIZE ? IP_PACKET_TOO_BIG
            : errno == ENETUNREACH       ? IP_DEST_NET_UNREACHABLE
            : errno == EHOSTUNREACH      ? IP_DEST_HOST_UNREACHABLE
                                         : IP_GENERAL_FAILURE;
        return IcmpEchoResult::Failed;
    }

    // The time left is worked out anew on each turn, so signals and unrelated messages do not
    // extend the wait: with a timeout of 1000 ms and 300 ms gone, poll gets 700. A timeout of 0
    // ends at once without a poll.
    while (true) {
        std::uint32_t elapsed = ElapsedMs(start);
        if (elapsed >= options.timeoutMs)
            break;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(options.timeoutMs - elapsed));
        if (r < 0 && errno != EINTR) {
            reply.systemError = errno;
            break;
        }
        if (r <= 0)
            continue;
        bool answered = false;
        if (raw)
            answered = (p.revents & POLLIN) && TakeRawAnswer(fd, identifier, sequence, rawBuffer, reply);
        // POLLERR is reported although only POLLIN was asked for. When the queue holds no error
        // about this echo, a waiting reply is still read in the same turn.
        if (!raw && (p.revents & POLLERR))
            answered = TakeQueuedError(fd, sequence, reply);
        if (!raw && !answered && (p.revents & POLLIN))
            answered = TakeReply(fd, sequence, reply);
        if (answered) {
            reply.roundTripMs = ElapsedMs(start);
            return IcmpEchoResult::Replied;
        }
    }
    // A failed poll also ends here, with its errno left in systemError.
    reply.status = IP_REQ_TIMED_OUT;
    return IcmpEchoResult::TimedOut;
}

} // namespace

IcmpEchoResult CIcmpEcho::Send(in_addr target, const IcmpEchoOptions& options,
                               IcmpEchoReply& reply)
{
    // Clears what an earlier echo left behind, since later steps set just the fields they know.
    reply = IcmpEchoReply{};
    if (options.payload.size() > kMaxPayload) {
        reply.status = IP_PACKET_TOO_BIG;
        reply.systemError = EMSGSIZE;
        return IcmpEchoResult::Failed;
    }
    const int datagram = OpenSocket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (datagram >= 0)
        return SendOn(datagram, false, target, options, reply);
    // Unprivileged ICMP sockets refused here: root (or CAP_NET_RAW) still opens a raw one.
    const int datagramError = errno;
    const int raw = OpenSocket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (raw >= 0)
        return SendOn(raw, true, target, options, reply);
    // Reports why the datagram socket was refused, saved before the raw attempt could overwrite
    // errno.
    reply.systemError = datagramError;
    reply.status = IP_GENERAL_FAILURE;
    return IcmpEchoResult::NotAvailable;
}

} // namespace qvsys
