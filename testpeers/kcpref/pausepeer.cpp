// pausepeer: kcpref's counterpart on our KCP (common/kcp), same modes, messages and schedule
// (see kcpref.go). Built by pause-run.sh with the compiler alone; not by CMake or CI.
// QV_KCP_TRACE=1 prints every datagram's segments (cmd, sn, una, wnd) and the send buffer's
// timers (rto, resendts, xmit) of its first segment, for two seconds on each side of a resume.
// -mode bulk -bytes B: sends B bytes at once (as much as the tunnel lets KCP hold) and, once the
// server has answered that all arrived, prints the datagrams it sent, the data segments in them
// and how many distinct ones; -loss P drops P % of them at random (seeded by -seed).
#include "common/kcp/Kcp.h"

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

std::int64_t NowMs()
{
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::uint32_t KcpClock()
{
    return static_cast<std::uint32_t>(NowMs());
}

bool g_trace = false;
double g_loss = 0;  // percent of outgoing datagrams dropped
std::mt19937 g_rng{1};

struct TCounts {
    std::size_t datagrams = 0;
    std::size_t dropped = 0;
    std::size_t dataSegments = 0;
    std::set<std::uint32_t> distinct;

    // Segment headers are 24 bytes: cmd at 4, sn at 12, length at 20; 81 is data.
    bool Count(const char* d, int len)
    {
        ++datagrams;
        for (int off = 0; off + 24 <= len;) {
            std::uint32_t sn = 0, n = 0;
            std::memcpy(&sn, d + off + 12, 4);
            std::memcpy(&n, d + off + 20, 4);
            if (static_cast<unsigned char>(d[off + 4]) == 81) {
                ++dataSegments;
                distinct.insert(sn);
            }
            off += 24 + static_cast<int>(n);
        }
        const bool drop = std::uniform_real_distribution<double>(0, 100)(g_rng) < g_loss;
        dropped += drop ? 1 : 0;
        return !drop;
    }
} g_counts;
int g_rcvbuf = 0;  // socket buffers; 0: the system's default, as the test peer has
const char* g_side = "";

void Trace(const char* dir, const char* data, int len)
{
    if (!g_trace)
        return;
    for (int off = 0; off + 24 <= len;) {
        qvwire::TKcpSegment seg;
        const std::uint32_t n = qvwire::DecodeKcpHeader(reinterpret_cast<const std::uint8_t*>(data) + off, seg);
        std::printf("trace %s %lld %s cmd=%u sn=%u una=%u wnd=%u len=%u ts=%u\n", g_side,
                    static_cast<long long>(NowMs()), dir, seg.cmd, seg.sn, seg.una, seg.wnd, n, seg.ts);
        off += 24 + static_cast<int>(n);
    }
}

struct TPeer {
    int fd = -1;
    sockaddr_in peer{};
    bool havePeer = false;
    qvwire::CKcp kcp{0x51900001u, nullptr};
    std::vector<char> buf = std::vector<char>(1 << 16);

    void Setup()
    {
        // Link speed 0.
        kcp.SetWndSize(1024, 1024);
        kcp.SetMtu(1350);
        kcp.SetNoDelay(1, 10, 2, 1);
        kcp.SetMinRto(20);
        kcp.SetOutput([this](const char* d, int len, qvwire::CKcp&, void*) {
            Trace("out", d, len);
            if (!g_counts.Count(d, len))
                return len;
            return static_cast<int>(::sendto(fd, d, static_cast<std::size_t>(len), 0,
                                             reinterpret_cast<const sockaddr*>(&peer), sizeof peer));
        });
        if (g_rcvbuf > 0) {
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &g_rcvbuf, sizeof g_rcvbuf);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &g_rcvbuf, sizeof g_rcvbuf);
        }
    }

    // A client's socket, sending to the server on the port.
    void Open(int port)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<std::uint16_t>(port));
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        havePeer = true;
        Setup();
    }

    // One cycle as the tunnel's worker runs it: clock, up to 33 datagrams, then messages.
    template <class OnMessage>
    void Cycle(OnMessage onMessage)
    {
        kcp.Update(KcpClock());
        for (int i = 0; i < 33; ++i) {
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &fl);
            if (n <= 0)
                break;
            if (!havePeer) {
                peer = from;
                havePeer = true;
            }
            Trace("in", buf.data(), static_cast<int>(n));
            kcp.Input(buf.data(), static_cast<long>(n));
        }
        for (int i = 0; i < 33; ++i) {
            const int size = kcp.PeekSize();
            if (size <= 0)
                break;
            std::vector<char> msg(static_cast<std::size_t>(size));
            kcp.Recv(msg.data(), size);
            onMessage(msg);
        }
        if (kcp.AcksOwed() > 0)
            kcp.Flush();
    }

    void Send(char type, std::size_t n)
    {
        std::vector<char> m(5 + n);
        m[0] = type;
        const auto len = static_cast<std::uint32_t>(n);
        std::memcpy(&m[1], &len, 4);
        kcp.Send(m.data(), static_cast<int>(m.size()));
        kcp.Update(KcpClock());
        kcp.Flush();
    }
};

int Server(int port)
{
    TPeer p;
    p.fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(p.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return 1;
    p.Setup();
    std::size_t total = 0;
    for (;;) {
        pollfd pfd{p.fd, POLLIN, 0};
        ::poll(&pfd, 1, 1);
        p.Cycle([&](const std::vector<char>& m) {
            std::uint32_t n = 0;
            std::memcpy(&n, &m[1], 4);
            if (m[0] == 'K') {
                p.Send('k', 16);
            } else if (m[0] == 'D') {
                if (total == 0)
                    std::printf("first %lld\n", static_cast<long long>(NowMs()));
                total += n;
                if (total >= (1u << 20) && total - n < (1u << 20)) {
                    std::printf("last %lld\n", static_cast<long long>(NowMs()));
                    p.Send('e', 0);
                }
                std::fflush(stdout);
            }
        });
    }
}

int Client(int port, int serverPid, int pause, int tick, const std::string& start)
{
    TPeer p;
    p.Open(port);
    const std::int64_t t0 = NowMs();
    const std::int64_t stopAt = t0 + 3000;
    const std::int64_t resumeAt = stopAt + pause * 1000;
    const std::int64_t dataAt = start == "across" ? stopAt - 2000 : resumeAt + 5000;
    const std::int64_t endAt = resumeAt + 45000;
    std::int64_t doneAt = 0;
    bool stopped = false;
    bool resumed = false;
    std::size_t sent = 0;
    std::int64_t nextTick = t0;
    while (NowMs() < endAt && (doneAt == 0 || NowMs() < doneAt + 500)) {
        const std::int64_t now = NowMs();
        g_trace = std::getenv("QV_KCP_TRACE") != nullptr && resumed && now - resumeAt < 2000;
        if (!stopped && now >= stopAt) {
            ::kill(serverPid, SIGSTOP);
            std::printf("stop %lld\n", static_cast<long long>(now));
            stopped = true;
        }
        if (stopped && !resumed && now >= resumeAt) {
            ::kill(serverPid, SIGCONT);
            std::printf("resume %lld rto %d\n", static_cast<long long>(now), p.kcp.Rto());
            resumed = true;
        }
        if (now >= nextTick) {
            p.Send('K', 16);
            nextTick += tick;
        }
        if (sent < (1u << 20) && now >= dataAt) {
            const std::size_t due = start == "across" ? static_cast<std::size_t>((now - dataAt) / 125 + 1) : 128;
            while (sent < (1u << 20) && sent / 8192 < due) {
                p.Send('D', 8192);
                sent += 8192;
            }
        }
        if (resumed && now - resumeAt < 30000 && (now - resumeAt) % 1000 == 0)
            std::printf("client t+%lld rto %d waitsnd %d state %d\n", static_cast<long long>(now - resumeAt),
                        p.kcp.Rto(), p.kcp.WaitSnd(), p.kcp.State());
        pollfd pfd{p.fd, POLLIN, 0};
        ::poll(&pfd, 1, 1);
        p.Cycle([&](const std::vector<char>& m) {
            if (m[0] == 'e')
                doneAt = NowMs();
        });
        std::fflush(stdout);
    }
    return 0;
}

int Bulk(int port, std::size_t total)
{
    TPeer p;
    p.Open(port);
    const std::int64_t t0 = NowMs();
    std::vector<char> m(5 + 8192);
    m[0] = 'D';
    const std::uint32_t len = 8192;
    std::memcpy(&m[1], &len, 4);
    std::size_t sent = 0;
    bool done = false;
    while (!done && NowMs() - t0 < 120000) {
        // The tunnel refuses a frame while KCP holds 4096 segments.
        bool queued = false;
        while (sent < total && p.kcp.WaitSnd() < 4096) {
            p.kcp.Send(m.data(), static_cast<int>(m.size()));
            sent += len;
            queued = true;
        }
        if (queued)
            p.kcp.Flush();
        pollfd pfd{p.fd, POLLIN, 0};
        ::poll(&pfd, 1, 1);
        p.Cycle([&](const std::vector<char>& m) { done = done || m[0] == 'e'; });
    }
    std::printf("count datagrams %zu dropped %zu data_segments %zu distinct %zu delivered %zu ms %lld"
                " timeout %llu fast %llu early 0\n",
                g_counts.datagrams, g_counts.dropped, g_counts.dataSegments, g_counts.distinct.size(),
                done ? total : std::size_t{0}, static_cast<long long>(NowMs() - t0),
                static_cast<unsigned long long>(p.kcp.Stats().retransmitsTimeout),
                static_cast<unsigned long long>(p.kcp.Stats().retransmitsFast));
    return done ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string mode = "server";
    int port = 0, pid = 0, pause = 5, tick = 1000;
    std::string start = "after";
    std::size_t bytes = 1u << 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const std::string v = argv[i + 1];
        if (k == "-mode") mode = v;
        else if (k == "-port") port = std::atoi(v.c_str());
        else if (k == "-server-pid") pid = std::atoi(v.c_str());
        else if (k == "-pause") pause = std::atoi(v.c_str());
        else if (k == "-tick") tick = std::atoi(v.c_str());
        else if (k == "-start") start = v;
        else if (k == "-rcvbuf") g_rcvbuf = std::atoi(v.c_str());
        else if (k == "-bytes") bytes = std::strtoull(v.c_str(), nullptr, 10);
        else if (k == "-loss") g_loss = std::atof(v.c_str());
        else if (k == "-seed") g_rng.seed(static_cast<std::uint32_t>(std::atoi(v.c_str())));
    }
    g_side = mode == "server" ? "srv" : "cli";
    if (mode == "bulk")
        return Bulk(port, bytes);
    return mode == "server" ? Server(port) : Client(port, pid, pause, tick, start);
}
