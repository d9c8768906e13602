#include "testpeers/LoopbackTcp.h"

#include "common/wire/RPFrameAssembler.h"
#include "tests/support/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qvpeers {

sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

namespace {

int BindLoopbackAt(int type, int& port, int want)
{
    const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // A peer may come back where it was (samePort) while connections of its last run still
    // wait out their close; every listener allows for that from the start. (Not for UDP,
    // where the option would let two sockets share a port.)
    if (type == SOCK_STREAM) {
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_in a = LoopbackAddress(want);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 8) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

} // namespace

int BindLoopback(int type, int& port, bool samePort)
{
    if (samePort)
        return BindLoopbackAt(type, port, port);
    // Below the kernel's ephemeral range: a peer that stops and comes back on its port must
    // not find it taken by someone's bind(0) or outgoing connection meanwhile.
    for (int tries = 0; tries < 8; ++tries) {
        const int want = qvtest::FreePort(type);
        if (want == 0)
            break;
        const int fd = BindLoopbackAt(type, port, want);
        if (fd >= 0)
            return fd;
    }
    return BindLoopbackAt(type, port, 0);
}

int ConnectLoopback(int port, int receiveBuffer, int maxSegment)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (maxSegment > 0)
        ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &maxSegment, sizeof maxSegment);
    const sockaddr_in a = LoopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void ReadFrames(int& fd, qvwire::CRPFrameAssembler& assembler,
                const std::function<void(const qvwire::CRPFrame&)>& onFrame, int maxReads)
{
    // Reused: a peer answering small frames one by one would otherwise clear 64 KiB per read.
    thread_local std::vector<std::uint8_t> buf(65536);
    for (int reads = 0; fd >= 0 && reads != maxReads; ++reads) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            ::close(fd);
            fd = -1;
            return;
        }
        if (n < 0)
            return;
        assembler.Feed(buf.data(), static_cast<std::size_t>(n));
        while (auto frame = assembler.TakePlainFrame())
            onFrame(*frame);
        // A short read emptied the socket: asking again would only find nothing.
        if (static_cast<std::size_t>(n) < buf.size())
            return;
    }
}

} // namespace qvpeers
