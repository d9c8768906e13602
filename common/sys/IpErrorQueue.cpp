/*
 * Takes one entry off a socket's error queue with recvmsg and spreads it over a TIpError: the
 * message name gives the destination, the IP_RECVERR control message the error and the offender,
 * the iovec the datagram's bytes.
 */
#include "common/sys/IpErrorQueue.h"

#include <linux/errqueue.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <cstring>

namespace qvsys {

bool TakeIpError(int fd, TIpError& out, void* data, std::size_t size)
{
    // Reset before the read, so a false return leaves nothing from an earlier entry.
    out = TIpError{};
    // Takes the bytes when the caller passes no buffer; dataLength then stays 0.
    char spare[64];
    iovec iov{data ? data : spare, data ? size : sizeof spare};
    alignas(cmsghdr) char control[512];
    msghdr msg{};
    msg.msg_name = &out.destination;
    msg.msg_namelen = sizeof out.destination;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (n < 0)
        return false;
    out.dataLength = data ? static_cast<std::size_t>(n) : 0;
    out.hasDestination = msg.msg_namelen >= sizeof out.destination && out.destination.sin_family == AF_INET;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
            continue;
        sock_extended_err err{};
        std::memcpy(&err, CMSG_DATA(c), sizeof err);
        out.found = true;
        out.error = static_cast<int>(err.ee_errno);
        out.origin = err.ee_origin;
        out.type = err.ee_type;
        out.code = err.ee_code;
        // The offender's address follows the record in the same control message.
        std::memcpy(&out.offender, SO_EE_OFFENDER(reinterpret_cast<sock_extended_err*>(CMSG_DATA(c))),
                    sizeof out.offender);
        break;
    }
    // True even without an IP_RECVERR record, because an entry was taken; found tells the two
    // apart.
    return true;
}

} // namespace qvsys
