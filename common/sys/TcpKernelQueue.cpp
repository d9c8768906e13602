#include "common/sys/TcpKernelQueue.h"

// The kernel's own headers: glibc's <netinet/tcp.h> lacks the acknowledged-bytes count.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <limits>

namespace qvsys {

namespace {

bool ReadQueueIoctl(int fd, unsigned long request, std::size_t& bytes)
{
    int n = 0;
    if (fd < 0 || ::ioctl(fd, request, &n) != 0)
        return false;
    bytes = static_cast<std::size_t>(std::max(n, 0));
    return true;
}

} // namespace

bool ReadTcpKernelQueue(int fd, TTcpKernelQueue& out)
{
    tcp_info info{};
    socklen_t len = sizeof info;
    std::size_t unacked = 0;
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
        !ReadQueueIoctl(fd, SIOCOUTQ, unacked))
        return false;
    out.acked = info.tcpi_bytes_acked;
    out.unacked = unacked;
    out.unsent = info.tcpi_notsent_bytes;
    // The kernel counts the window probes left unanswered and the timed-out resends since the
    // stream last moved. A far end that holds its window answers each probe; one that cannot
    // be reached leaves the one count or the other standing, even while segments of its own
    // still arrive (the time of the last acknowledgement alone would count those).
    out.peerAnswers = info.tcpi_probes == 0 && info.tcpi_retransmits == 0;
    return true;
}

bool ReadTcpUnacked(int fd, std::size_t& bytes)
{
    return ReadQueueIoctl(fd, SIOCOUTQ, bytes);
}

bool ReadTcpUnsent(int fd, std::size_t& bytes)
{
    return ReadQueueIoctl(fd, SIOCOUTQNSD, bytes);
}

bool SetTcpUnsentLimit(int fd, std::size_t bytes)
{
    const auto value = static_cast<unsigned>(std::min<std::size_t>(bytes, std::numeric_limits<unsigned>::max()));
    return fd >= 0 && ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, sizeof value) == 0;
}

} // namespace qvsys
