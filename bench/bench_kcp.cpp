// One large transfer through two KCP endpoints over real loopback UDP sockets (tunnel settings,
// 0 % and 5 % datagram loss applied at the senders), beside the same transfer over loopback TCP
// in the same run. Each KCP row carries ratio_to_tcp: its rate over the TCP row's rate. The
// rows "path window" send as the tunnel does (CKcp::SetPathSender); the endpoints are fresh for
// each transfer, so the sender's start from four segments (a few round trips of the peer's
// 10 ms ack interval) counts in each 8 MiB.
#include "common/kcp/Kcp.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// 8 MiB is exactly 512 chunks of 16384 bytes, so the KCP sender, which counts in whole chunks,
// stops exactly at this total.
constexpr std::size_t kTransfer = 8u << 20;
constexpr std::size_t kChunk = 16384;  // one KCP message / one TCP write

// The cast keeps the low 32 bits of the steady clock's milliseconds, so the value wraps about
// every 49.7 days.
std::uint32_t NowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Hands back rc so that it can wrap a call in place; a negative result prints errno's text and
// ends the whole process.
int Check(int rc, const char* what)
{
    if (rc < 0) {
        std::perror(what);
        std::exit(1);
    }
    return rc;
}

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    return sa;
}

// Reads back the port, in host order, that the kernel chose when a socket was bound to
// Loopback(0).
std::uint16_t PortOf(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    Check(getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len), "getsockname");
    return ntohs(sa.sin_port);
}

int UdpSocket()
{
    // Non-blocking, because KcpTransfer serves both endpoints from one thread and drains each
    // socket until recv fails; a blocking recv would stop the loop there.
    const int fd = Check(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0), "socket");
    const int size = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in sa = Loopback(0);
    Check(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), "bind");
    return fd;
}

// Seconds for kTransfer bytes from a to b over KCP on loopback UDP.
double KcpTransfer(double loss, bool pathWindow)
{
    // Both sockets are bound before either is connected, since each needs the other's port. Once
    // connected, send needs no address and each socket takes datagrams only from its peer.
    const int fa = UdpSocket(), fb = UdpSocket();
    sockaddr_in toB = Loopback(PortOf(fb)), toA = Loopback(PortOf(fa));
    Check(connect(fa, reinterpret_cast<sockaddr*>(&toB), sizeof toB), "connect");
    Check(connect(fb, reinterpret_cast<sockaddr*>(&toA), sizeof toA), "connect");

    // The fixed seed gives every transfer the same series of draws. Both senders share it without
    // a lock, as everything here runs on one thread.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> chance(0, 1);
    // Both ends need the same conversation number, by which KCP matches datagrams to a session.
    qvwire::CKcp a(0x51900001, nullptr), b(0x51900001, nullptr);
    for (qvwire::CKcp* k : {&a, &b}) {
        k->SetNoDelay(1, 10, 2, 1);
        k->SetMinRto(20);
        k->SetWndSize(1024, 1024);
        // At 1350 bytes a datagram, one 16384-byte message needs at least 13 of them, so a single
        // loss holds up the whole message.
        k->SetMtu(1350);
        k->SetPathSender(pathWindow);
    }
    auto out = [&](int fd) {
        // fd is captured by value because it is a parameter of the outer lambda and is gone once
        // that returns. The loss, rng and chance references stay valid for as long as the transfer
        // runs.
        return [&, fd](const char* buf, int len, qvwire::CKcp&, void*) {
            // Applied in both directions, so acknowledgements are dropped as well as data. A
            // dropped datagram reports 0 rather than an error, and at zero loss no number is
            // drawn.
            if (loss > 0 && chance(rng) < loss)
                return 0;
            // When the socket buffer is full, send fails and the datagram is simply lost, which
            // leaves its recovery to KCP's retransmission.
            return static_cast<int>(send(fd, buf, static_cast<std::size_t>(len), MSG_NOSIGNAL));
        };
    };
    a.SetOutput(out(fa));
    b.SetOutput(out(fb));

    const std::vector<char> chunk(kChunk, 'k');
    std::vector<char> dgram(65536), msg(kChunk);
    std::size_t sent = 0, got = 0;
    const auto start = std::chrono::steady_clock::now();
    while (got < kTransfer) {
        if (Seconds(start) > 120)
            throw std::runtime_error("KCP transfer stalled");
        // Queues messages only while WaitSnd is below 2048, so the backlog stays bounded instead
        // of taking all 8 MiB at once. Here sent counts bytes queued, while got counts bytes
        // delivered and ends the transfer.
        while (sent < kTransfer && a.WaitSnd() < 2048) {
            a.Send(chunk.data(), static_cast<int>(kChunk));
            sent += kChunk;
        }
        const std::uint32_t now = NowMs();
        a.Update(now);
        b.Update(now);
        // Each socket is drained into its own endpoint: b receives the data, a the
        // acknowledgements. The inner loop ends when recv has nothing more and returns -1.
        for (auto [fd, k] : {std::pair{fa, &a}, std::pair{fb, &b}}) {
            for (ssize_t n; (n = recv(fd, dgram.data(), dgram.size(), 0)) > 0;)
                k->Input(dgram.data(), static_cast<long>(n));
        }
        // msg is as long as one chunk, so any message sent above fits into it.
        for (int n; (n = b.Recv(msg.data(), static_cast<int>(msg.size()))) > 0;)
            got += static_cast<std::size_t>(n);
    }
    const double secs = Seconds(start);
    close(fa);
    close(fb);
    return secs;
}

// Seconds for kTransfer bytes over a loopback TCP connection.
double TcpTransfer()
{
    const int lfd = Check(socket(AF_INET, SOCK_STREAM, 0), "socket");
    sockaddr_in sa = Loopback(0);
    Check(bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), "bind");
    Check(listen(lfd, 1), "listen");
    sa = Loopback(PortOf(lfd));
    const int cfd = Check(socket(AF_INET, SOCK_STREAM, 0), "socket");
    // Connecting before accept works on one thread because the kernel completes the handshake
    // through the listen backlog.
    Check(connect(cfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), "connect");
    const int sfd = Check(accept(lfd, nullptr, nullptr), "accept");
    close(lfd);

    const auto start = std::chrono::steady_clock::now();
    // The sends block once the socket buffers are full, so they need a thread of their own while
    // this one reads; on a single thread the transfer would never finish.
    std::thread writer([cfd] {
        const std::vector<char> chunk(kChunk, 't');
        for (std::size_t sent = 0; sent < kTransfer;) {
            const ssize_t n = send(cfd, chunk.data(), kChunk, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            // A send may take only part of the chunk, so the count follows n rather than kChunk.
            sent += static_cast<std::size_t>(n);
        }
    });
    std::vector<char> buf(65536);
    for (std::size_t got = 0; got < kTransfer;) {
        const ssize_t n = recv(sfd, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // Taken when the last needed byte has been read, so the join and the closes are not counted.
    const double secs = Seconds(start);
    writer.join();
    close(cfd);
    close(sfd);
    return secs;
}

double TcpRate()
{
    // Measured once, on the first call, and reused by every KCP row. The first of the two
    // transfers is discarded, and the result is in bytes per second.
    static const double rate = [] {
        TcpTransfer();  // warm up
        return static_cast<double>(kTransfer) / TcpTransfer();
    }();
    return rate;
}

void BM_TcpLoopback(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TcpTransfer());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTransfer));
    state.counters["ratio_to_tcp"] = 1.0;
}

void BM_KcpLoopback(benchmark::State& state)
{
    const double loss = static_cast<double>(state.range(0)) / 100.0;
    // Fetched before the loop, so the TCP transfers of a first call stay outside the timed
    // iterations.
    const double tcp = TcpRate();
    double secs = 0;
    const bool pathWindow = state.range(1) != 0;
    for (auto _ : state)
        secs += KcpTransfer(loss, pathWindow);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTransfer));
    // Uses the seconds returned by KcpTransfer, which leave out socket setup. Two iterations in
    // 0.5 s in total give 16777216 / 0.5 = 33554432 bytes per second.
    const double rate = static_cast<double>(state.iterations()) * static_cast<double>(kTransfer) / secs;
    state.counters["ratio_to_tcp"] = rate / tcp;
    state.SetLabel(std::to_string(state.range(0)) + "% loss" + (pathWindow ? ", path window" : ""));
}

} // namespace

BENCHMARK(BM_TcpLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();
// The first argument is the loss in percent, the second switches the path window. Real time is
// used because the result depends on waiting for timers and acknowledgements, not just on CPU
// work.
BENCHMARK(BM_KcpLoopback)->Args({0, 0})->Args({5, 0})->Args({0, 1})->Args({5, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
