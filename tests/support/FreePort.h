#pragma once
// A port for a test to listen on. Binding port 0 and closing again hands back a port from the
// kernel's ephemeral range, where any other test's bind(0) or outgoing connection may take it
// before the caller binds it. Ports below that range are handed out by nobody but tests, and
// each process walks them from a random start, so parallel tests do not meet. Header-only:
// the fake peers use it too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <random>

namespace qvtest {

// Whether a socket of the type can bind the port on every address now.
inline bool PortIsFree(int port, int type)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A port of the socket type (SOCK_STREAM, SOCK_DGRAM) that nothing holds now; 0 when none.
inline int FreePort(int type = SOCK_STREAM)
{
    int low = 32768, high = 60999; // the kernel's range for bind(0) and outgoing connections
    if (std::FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d %d", &low, &high) != 2)
            low = 32768, high = 60999;
        std::fclose(f);
    }
    int from = 10000, to = low - 1;
    if (to - from < 1000)
        from = high + 1, to = 65535;
    if (to - from < 1000)
        return 0;
    const unsigned span = static_cast<unsigned>(to - from + 1);
    static std::atomic<unsigned> next{std::random_device{}()};
    for (unsigned i = 0; i < span; ++i) {
        const int port = from + static_cast<int>(next.fetch_add(1) % span);
        if (PortIsFree(port, type))
            return port;
    }
    return 0;
}

} // namespace qvtest
