#include "porthub/core/links/TcpKernelQueue.h"

// The kernel's own headers: glibc's <netinet/tcp.h> lacks the acknowledged-bytes count.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <limits>

namespace qvporthub {

bool ReadTcpKernelQueue(int fd, TTcpKernelQueue& out)
{
    if (fd < 0)
        return false;
    tcp_info info{};
    socklen_t len = sizeof info;
    int unacked = 0;
    int unsent = 0;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 || ::ioctl(fd, SIOCOUTQ, &unacked) != 0 ||
        ::ioctl(fd, SIOCOUTQNSD, &unsent) != 0)
        return false;
    out.acked = info.tcpi_bytes_acked;
    out.unacked = static_cast<std::size_t>(std::max(unacked, 0));
    out.unsent = static_cast<std::size_t>(std::max(unsent, 0));
    return true;
}

bool SetTcpUnsentLimit(int fd, std::size_t bytes)
{
    const auto value = static_cast<unsigned>(std::min<std::size_t>(bytes, std::numeric_limits<unsigned>::max()));
    return fd >= 0 && ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, sizeof value) == 0;
}

} // namespace qvporthub
