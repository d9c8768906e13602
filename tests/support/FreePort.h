#pragma once
// A port for a test to listen on. Binding port 0 and closing again hands back a port from the
// kernel's ephemeral range, where any other test's bind(0) or outgoing connection may take it
// before the caller binds it. Ports below that range are handed out by nobody but tests, and
// each process walks them from a random start, so parallel tests do not meet. A port handed
// out is also claimed for other test processes (see ClaimPort): many callers bind it only
// later, once the program under test has been set up. Header-only: the fake peers use it too.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <string>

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

// Claims the port of the socket type against every other test process's FreePort: a lock on
// a file of its own, held until this process ends or has made many newer claims. Between the
// hand-out and a program's bind, another test's peer could otherwise take the same port (it
// is free until then) and the program's bind would fail. False when another process holds it;
// true also when no claim can be made here (no such folder, no descriptor free).
inline bool ClaimPort(int port, int type)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-test-ports-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    const std::string path = dir + (type == SOCK_DGRAM ? "/udp-" : "/tcp-") + std::to_string(port);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    static std::mutex lock;
    static std::deque<int> held;
    const std::lock_guard<std::mutex> guard(lock);
    held.push_back(fd);
    if (held.size() > 64) {  // long bound by now
        ::close(held.front());
        held.pop_front();
    }
    return true;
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
        if (PortIsFree(port, type) && ClaimPort(port, type))
            return port;
    }
    return 0;
}

} // namespace qvtest
