// The device bridge as users run it: the QVFieldGate program itself (logged on to a fake
// platform, started unattended, reporting to a watchdog), against socat -b 131072 (nodelay
// on both sides) in front of the same echo server on loopback, in one run:
//   one stream:  256 MiB through it to the echo and back;
//   50 streams:  16 MiB each at once, to the echo and back;
//   round trip:  64-byte ping-pong, median of 2000 exchanges.
// Every device read costs the program its log line "上行数据:Len=%d" in the output pane of
// its shown window (offscreen platform) and at the watchdog, so the figures include the
// log path; after the rounds, the lengths those lines name (as the watchdog received them)
// are summed against the bytes sent up through the program: up_bytes_unlogged counts what
// no line reached the watchdog for. Nine rounds alternate the program and socat, each going first in every other
// round and each followed by the same pause; each row carries both medians,
// the median of the rounds' ratios (relay_over_socat: above 1 is faster for throughput;
// for the round trip, below 1 is faster) with its min and max, the load average and the CPU
// seconds each used over the rounds.
// Memory, each in a program just started: the growth while 200 MiB wait for a device that
// does not read, and with 1000 idle devices connected.
#include "bench/BenchSupport.h"
#include "bench/RelayPrograms.h"
#include "testpeers/FakePlatform.h"
#include "testpeers/FakeWatchdog.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using qvbench::DialLoopback;
using qvbench::FreeLoopbackPort;
using qvbench::LoopbackListen;
using qvbench::Median;
using qvbench::Bridge;
using qvbench::CpuSecondsOf;
using qvbench::IsListening;
using qvbench::RssKiBOf;
using qvbench::Socat;

constexpr std::size_t kOneStream = 256u << 20;
constexpr std::size_t kPerStream = 16u << 20;
constexpr int kStreams = 50;
const int kRounds = qvbench::Rounds(9);

// Room for a thousand devices' descriptors here and in the programs started from here.
void RaiseFileLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// A server thread per connection: echo, or pour `pour` bytes of a pattern and then echo.
class Server {
public:
    explicit Server(std::size_t pour = 0) : m_pour(pour)
    {
        m_fd = LoopbackListen(m_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~Server()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
        for (auto& t : m_workers)
            t.join();
    }
    int Port() const { return m_port; }
    int Accepted() const { return m_accepted.load(); }
    static char PourByte(std::size_t offset) { return static_cast<char>(offset * 7 + (offset >> 11)); }

private:
    void Run()
    {
        while (!m_stop) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            ++m_accepted;
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            m_workers.emplace_back([this, c] {
                std::vector<char> buf(256 << 10);
                for (std::size_t off = 0; off < m_pour;) {
                    const std::size_t n = std::min(buf.size(), m_pour - off);
                    for (std::size_t i = 0; i < n; ++i)
                        buf[i] = PourByte(off + i);
                    const ssize_t sent = ::send(c, buf.data(), n, MSG_NOSIGNAL);
                    if (sent <= 0)
                        break;
                    off += static_cast<std::size_t>(sent);
                }
                for (;;) {
                    const ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
                    if (n <= 0 || ::send(c, buf.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                        break;
                }
                ::close(c);
            });
        }
    }
    std::size_t m_pour;
    int m_fd;
    int m_port = 0;
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_workers;
};

const std::vector<char>& Noise()
{
    static const std::vector<char> bytes = [] {
        std::vector<char> b(256 << 10);
        std::mt19937 rng(7);
        for (char& c : b)
            c = static_cast<char>(rng());
        return b;
    }();
    return bytes;
}

// `streams` connections to port, each sending perStream bytes and reading them all back,
// driven by one thread. False when a stream failed or stalled.
bool EchoStreams(int port, int streams, std::size_t perStream)
{
    struct Stream {
        int fd;
        std::size_t sent = 0, got = 0;
    };
    std::vector<Stream> s;
    bool ok = true;
    for (int i = 0; i < streams && ok; ++i) {
        const int fd = DialLoopback(port);
        ok = fd >= 0;
        if (ok) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            s.push_back({fd});
        }
    }
    const std::vector<char>& out = Noise();
    std::vector<char> in(256 << 10);
    std::vector<pollfd> fds(s.size());
    int done = 0;
    while (ok && done < streams) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            fds[i].fd = s[i].got < perStream ? s[i].fd : -1;
            fds[i].events = static_cast<short>(POLLIN | (s[i].sent < perStream ? POLLOUT : 0));
            fds[i].revents = 0;
        }
        if (::poll(fds.data(), fds.size(), 10000) <= 0)
            break;
        for (std::size_t i = 0; i < s.size(); ++i) {
            Stream& t = s[i];
            if (fds[i].revents & POLLOUT) {
                const std::size_t n = std::min(out.size(), perStream - t.sent);
                const ssize_t w = ::send(t.fd, out.data(), n, MSG_NOSIGNAL);
                if (w > 0)
                    t.sent += static_cast<std::size_t>(w);
            }
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t r = ::recv(t.fd, in.data(), in.size(), 0);
                if (r > 0) {
                    t.got += static_cast<std::size_t>(r);
                    if (t.got >= perStream)
                        ++done;
                } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                    ok = false;
                }
            }
        }
    }
    for (const Stream& t : s)
        ::close(t.fd);
    return ok && done == streams;
}

// The streams are dealt to up to eight client threads, so that the clients are not what
// bounds the figure. MB/s of the bytes sent, or 0 when a stream failed.
double EchoThroughput(int port, int streams, std::size_t perStream)
{
    const int threads = std::min(streams, 8);
    std::atomic<bool> ok{true};
    std::vector<std::thread> clients;
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        const int mine = streams / threads + (t < streams % threads ? 1 : 0);
        clients.emplace_back([&, mine] {
            if (!EchoStreams(port, mine, perStream))
                ok = false;
        });
    }
    for (auto& c : clients)
        c.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok ? static_cast<double>(perStream) * streams / seconds / 1e6 : 0;
}

constexpr int kPings = 2200;
constexpr std::size_t kPingBytes = 64;

double RoundTripUs(int port)
{
    const int c = DialLoopback(port);
    char msg[kPingBytes] = {}, back[kPingBytes];
    std::vector<double> us;
    for (int i = 0; i < kPings; ++i) {
        const auto t = Clock::now();
        ::send(c, msg, sizeof msg, MSG_NOSIGNAL);
        std::size_t got = 0;
        while (got < sizeof back) {
            const ssize_t n = ::recv(c, back + got, sizeof back - got, 0);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got < sizeof back)
            break;
        if (i >= 200)
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    }
    ::close(c);
    return us.empty() ? 0 : Median(us);
}

// Rounds alternate the program and socat in front of one echo server.
// upPerRun: the bytes one measurement sends up through the program.
template <typename Measure>
void Alternate(benchmark::State& state, const char* unit, std::size_t upPerRun, Measure measure)
{
    RaiseFileLimit();
    for (auto _ : state) {
        Server echo;
        Bridge bridge(echo.Port());
        Socat socat(echo.Port());
        if (!bridge.Up()) {
            state.SkipWithError("QVFieldGate did not start");
            return;
        }
        double ourCpu = 0, theirCpu = 0, peersWithUs = 0, peersWithThem = 0;
        // One side's measurement, with its CPU and the peers' CPU over it. Each ends with the
        // same pause, in which its connections close, socat reaps its connection processes
        // and the program logs its last reads (both CPU figures count only then): the next
        // side starts on a settled machine and neither pays for the other's tail.
        const auto run = [&](bool relay, double& cpu, double& peers) {
            const auto own = [&] { return relay ? bridge.CpuSeconds() : socat.CpuSeconds(); };
            const double before = own();
            const double peersBefore = CpuSecondsOf(::getpid());
            const double figure = measure(relay ? bridge.port : socat.port);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            peers += CpuSecondsOf(::getpid()) - peersBefore;
            cpu += own() - before;
            return figure;
        };
        // The sides take turns to go first, so that the order favours neither.
        const qvbench::RoundFigures figures = qvbench::TakeTurns(2, kRounds, [&](int which) {
            return which == 0 ? run(true, ourCpu, peersWithUs) : run(false, theirCpu, peersWithThem);
        });
        qvbench::ReportTurns(state, figures, {"relay", "socat"}, unit, "relay_over_socat");
        // CPU seconds each used over the rounds: what the relay costs the machine.
        state.counters["relay_cpu_s"] = ourCpu;
        state.counters["socat_cpu_s"] = theirCpu;
        // The clients' and the echo's CPU seconds (this process) beside each.
        state.counters["peers_cpu_relay_s"] = peersWithUs;
        state.counters["peers_cpu_socat_s"] = peersWithThem;
        state.counters["watchdog_log_frames"] = static_cast<double>(bridge.WatchdogLogFrames());
        // The last lines reach the watchdog after the window's next drain: wait until the
        // sum is whole or stops growing.
        const std::size_t up = upPerRun * static_cast<std::size_t>(kRounds);
        std::pair<std::size_t, std::size_t> logged = bridge.WatchdogUpLines();
        for (int i = 0; i < 20 && logged.second < up; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const auto now = bridge.WatchdogUpLines();
            if (now == logged && i >= 4)
                break;
            logged = now;
        }
        state.counters["watchdog_up_lines"] = static_cast<double>(logged.first);
        state.counters["up_bytes_unlogged"] = static_cast<double>(up) - static_cast<double>(logged.second);
    }
}

void BM_RelayOneStream(benchmark::State& state)
{
    Alternate(state, "MBps", kOneStream, [](int port) { return EchoThroughput(port, 1, kOneStream); });
}

void BM_Relay50Streams(benchmark::State& state)
{
    Alternate(state, "MBps", kPerStream * kStreams,
              [](int port) { return EchoThroughput(port, kStreams, kPerStream); });
}

void BM_RelayRoundTrip64(benchmark::State& state)
{
    Alternate(state, "us", kPings * kPingBytes, RoundTripUs);
}

// The server pours 200 MiB towards a device that reads nothing until the relay has taken
// what it will; then the device reads it all.
void BM_RelaySlowDeviceMemory(benchmark::State& state)
{
    constexpr std::size_t kTotal = 200u << 20;
    for (auto _ : state) {
        Server pour(kTotal);
        Bridge bridge(pour.Port());
        if (!bridge.Up()) {
            state.SkipWithError("QVFieldGate did not start");
            return;
        }
        const long before = bridge.RssKiB();
        const int device = DialLoopback(bridge.port);
        // Wait until the program's memory stops changing: the relay holds what it will.
        long last = -1;
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const long now = bridge.RssKiB();
            if (now == last && i > 10)
                break;
            last = now;
        }
        const long held = bridge.RssKiB();
        std::vector<char> buf(1 << 20);
        std::size_t got = 0;
        bool same = true;
        timeval tv{10, 0};
        ::setsockopt(device, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        while (got < kTotal) {
            const ssize_t n = ::recv(device, buf.data(), buf.size(), 0);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n && same; i += 4099)
                same = buf[static_cast<std::size_t>(i)] == Server::PourByte(got + static_cast<std::size_t>(i));
            got += static_cast<std::size_t>(n);
        }
        state.counters["growth_MiB"] = static_cast<double>(held - before) / 1024.0;
        state.counters["lost_bytes"] = static_cast<double>(kTotal - got);
        state.counters["intact"] = same ? 1 : 0;
        ::close(device);
    }
}

void BM_RelayIdleDevicesMemory(benchmark::State& state)
{
    constexpr int kDevices = 1000;
    RaiseFileLimit();
    for (auto _ : state) {
        Server server;
        Bridge bridge(server.Port());
        if (!bridge.Up()) {
            state.SkipWithError("QVFieldGate did not start");
            return;
        }
        const long before = bridge.RssKiB();
        std::vector<int> devices;
        for (int i = 0; i < kDevices; ++i)
            devices.push_back(DialLoopback(bridge.port));
        for (int i = 0; i < 1000 && server.Accepted() < kDevices; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        state.counters["devices"] = server.Accepted();
        state.counters["rss_before_MiB"] = static_cast<double>(before) / 1024.0;
        state.counters["growth_MiB"] = static_cast<double>(bridge.RssKiB() - before) / 1024.0;
        for (int fd : devices)
            ::close(fd);
    }
}

} // namespace

BENCHMARK(BM_RelayOneStream)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Relay50Streams)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayRoundTrip64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelaySlowDeviceMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayIdleDevicesMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
