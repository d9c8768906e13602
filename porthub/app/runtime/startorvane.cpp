// Stand-in for the edge runtime's launcher: startorvane MODE ADDRESS MASK GATEWAY.
// It builds no virtual network adapter (there is none to build here) and says so; it then
// connects to the remote-programming relay on 127.0.0.1 as the adapter's tunnel would
// (665 in bridge mode, 666 in router mode, or QVPORTHUB_RELAY_PORT) and copies its standard
// input to the relay and the relay to its standard output. A connection closed at once (the
// relay's gate is shut until the gateway answers) is tried again. QV_STARTORVANE_NOTE names
// a file that gets the four arguments, for the tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kAttempts = 120;
constexpr int kRetryMs = 500;
constexpr int kSettleMs = 300;

int RelayPort(const std::string& mode)
{
    if (const char* text = std::getenv("QVPORTHUB_RELAY_PORT")) {
        const int port = std::atoi(text);
        if (port > 0 && port <= 65535)
            return port;
    }
    return mode == "router" ? 666 : 665;
}

int Connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// True when the relay closed the fresh connection at once.
bool ClosedAtOnce(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kSettleMs) <= 0)
        return false;
    char c;
    return ::recv(fd, &c, 1, MSG_PEEK) == 0;
}

bool WriteAll(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // Standard output is not a socket.
            const ssize_t x = ::write(fd, p, n);
            if (x <= 0)
                return false;
            p += x;
            n -= static_cast<std::size_t>(x);
            continue;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

void Relay(int sock)
{
    char buf[65536];
    bool inputOpen = true;
    for (;;) {
        pollfd fds[2] = {{sock, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(fds, inputOpen ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            if (!WriteAll(STDOUT_FILENO, buf, static_cast<std::size_t>(n)))
                return;
        }
        if (inputOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                inputOpen = false;
                ::shutdown(sock, SHUT_WR);
            } else if (!WriteAll(sock, buf, static_cast<std::size_t>(n))) {
                return;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: startorvane bridge|router ADDRESS MASK GATEWAY\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int port = RelayPort(mode);
    std::fprintf(stderr,
                 "startorvane: no virtual network adapter is built on this system (mode %s, address %s, "
                 "mask %s, gateway %s); relaying standard input and output through 127.0.0.1:%d\n",
                 argv[1], argv[2], argv[3], argv[4], port);
    // For the tests: where the stand-in notes how it was started.
    if (const char* note = std::getenv("QV_STARTORVANE_NOTE")) {
        if (FILE* f = std::fopen(note, "a")) {
            std::fprintf(f, "%s %s %s %s\n", argv[1], argv[2], argv[3], argv[4]);
            std::fclose(f);
        }
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int sock = Connect(port);
        if (sock >= 0 && !ClosedAtOnce(sock)) {
            Relay(sock);
            ::close(sock);
            return 0;
        }
        if (sock >= 0)
            ::close(sock);
        ::usleep(kRetryMs * 1000);
    }
    std::fprintf(stderr, "startorvane: the relay on 127.0.0.1:%d did not take the connection\n", port);
    return 1;
}
