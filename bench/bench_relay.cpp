// The device relay against socat in front of the same server, on loopback:
//   throughput: 256 MiB from a gateway through the relay (or socat -b 131072) to a sink;
//   round trip: 64-byte ping-pong through it to an echo server, median of 2000 exchanges.
// Five runs alternate relay and socat; the rows carry both medians and their ratio
// (relay_over_socat: above 1 is faster for throughput; for the round trip, below 1 is faster).
// Memory: the bridge's resident growth while 200 MiB wait for a device that does not read,
// and with 1000 idle devices connected.
#include "bench/BenchSupport.h"
#include "fieldgate/relay/RxHub.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBulk = 256u << 20;
using qvbench::DialLoopback;
using qvbench::FreeLoopbackPort;
using qvbench::LoopbackListen;
using qvbench::RssKiB;

class QuietHost : public qvfieldgate::IRxHubHost {
public:
    explicit QuietHost(int port) : m_port(port) {}
    void AddLog(int, const std::string&, const std::string&) override {}
    void PushRxNotify(std::unique_ptr<qvfieldgate::TRxSocketHMNotify>) override {}
    void AccessServer(std::string& host, int& port) override
    {
        host = "127.0.0.1";
        port = m_port;
    }
    void SendKeepAlive(int) override {}

private:
    int m_port;
};

// A server thread per connection: sink (count bytes) or echo.
class Server {
public:
    explicit Server(bool echo) : m_echo(echo) { m_fd = LoopbackListen(m_port); m_thread = std::thread([this] { Run(); }); }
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
    std::atomic<std::uint64_t> received{0};

private:
    void Run()
    {
        while (!m_stop) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            m_workers.emplace_back([this, c] {
                std::vector<char> buf(256 << 10);
                for (;;) {
                    const ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
                    if (n <= 0)
                        break;
                    received += static_cast<std::uint64_t>(n);
                    if (m_echo)
                        ::send(c, buf.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL);
                }
                ::close(c);
            });
        }
    }
    bool m_echo;
    int m_fd;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_workers;
};

// A relay in front of the server: ours, or socat.
struct Front {
    int port = 0;
    pid_t socat = 0;
    std::unique_ptr<QuietHost> host;
    std::unique_ptr<qvfieldgate::RxHub> hub;

    Front(bool ours, int serverPort)
    {
        port = FreeLoopbackPort();
        if (ours) {
            host = std::make_unique<QuietHost>(serverPort);
            hub = std::make_unique<qvfieldgate::RxHub>(*host);
            hub->Start(port);
        } else {
            const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",reuseaddr,fork";
            const std::string to = "TCP:127.0.0.1:" + std::to_string(serverPort);
            const char* argv[] = {"socat", "-b", "131072", listen.c_str(), to.c_str(), nullptr};
            posix_spawnp(&socat, "socat", nullptr, nullptr, const_cast<char**>(argv), environ);
        }
    }
    ~Front()
    {
        if (hub)
            hub->Stop();
        if (socat > 0) {
            ::kill(socat, SIGTERM);
            ::waitpid(socat, nullptr, 0);
        }
    }
};

double Throughput(bool ours)
{
    Server sink(false);
    Front front(ours, sink.Port());
    const int c = DialLoopback(front.port);
    std::vector<char> chunk(256 << 10, 'x');
    const auto start = Clock::now();
    std::size_t sent = 0;
    while (sent < kBulk) {
        const ssize_t n = ::send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    while (sink.received.load() < sent)
        std::this_thread::yield();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(c);
    return static_cast<double>(sent) / s / 1e6;
}

double RoundTripUs(bool ours)
{
    Server echo(true);
    Front front(ours, echo.Port());
    const int c = DialLoopback(front.port);
    char msg[64] = {}, back[64];
    std::vector<double> us;
    for (int i = 0; i < 2200; ++i) {
        const auto t = Clock::now();
        ::send(c, msg, sizeof msg, MSG_NOSIGNAL);
        std::size_t got = 0;
        while (got < sizeof back) {
            const ssize_t n = ::recv(c, back + got, sizeof back - got, 0);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (i >= 200)
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    }
    ::close(c);
    std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
    return us[us.size() / 2];
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Alternate(benchmark::State& state, double (*run)(bool), const char* unit)
{
    for (auto _ : state) {
        std::vector<double> ours, socat;
        for (int i = 0; i < 5; ++i) {
            ours.push_back(run(true));
            socat.push_back(run(false));
        }
        state.counters[std::string("relay_") + unit] = Median(ours);
        state.counters[std::string("socat_") + unit] = Median(socat);
        state.counters["relay_over_socat"] = Median(ours) / Median(socat);
    }
}

void BM_RelayThroughput(benchmark::State& state) { Alternate(state, Throughput, "MBps"); }
void BM_RelayRoundTrip64(benchmark::State& state) { Alternate(state, RoundTripUs, "us"); }

// The platform pours 200 MiB towards a device that reads nothing until it has all been
// sent into the relay's side; then the device reads it all.
void BM_RelaySlowDeviceMemory(benchmark::State& state)
{
    for (auto _ : state) {
        int serverPort = 0;
        const int listener = LoopbackListen(serverPort);
        QuietHost host(serverPort);
        qvfieldgate::RxHub hub(host);
        const int port = FreeLoopbackPort();
        hub.Start(port);
        const int device = DialLoopback(port);
        const int platform = ::accept(listener, nullptr, nullptr);
        const long before = RssKiB();
        constexpr std::size_t kTotal = 200u << 20;
        std::atomic<std::size_t> sent{0};
        std::thread pour([&] {
            std::vector<char> chunk(1 << 20);
            std::size_t off = 0;
            while (off < kTotal) {
                for (std::size_t i = 0; i < chunk.size(); ++i)
                    chunk[i] = static_cast<char>((off + i) * 7);
                const ssize_t n = ::send(platform, chunk.data(), std::min(chunk.size(), kTotal - off), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                off += static_cast<std::size_t>(n);
                sent = off;
            }
        });
        // Let the relay fill up and stall, then measure.
        std::size_t last = 0;
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (sent.load() == last && i > 5)
                break;
            last = sent.load();
        }
        const long held = RssKiB();
        std::vector<char> buf(1 << 20);
        std::size_t got = 0;
        bool same = true;
        while (got < kTotal) {
            const ssize_t n = ::recv(device, buf.data(), buf.size(), 0);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n && same; i += 4099)
                same = buf[static_cast<std::size_t>(i)] == static_cast<char>((got + static_cast<std::size_t>(i)) * 7);
            got += static_cast<std::size_t>(n);
        }
        pour.join();
        state.counters["growth_MiB"] = static_cast<double>(held - before) / 1024.0;
        state.counters["lost_bytes"] = static_cast<double>(kTotal - got);
        state.counters["intact"] = same ? 1 : 0;
        state.counters["peak_queue_KiB"] = static_cast<double>(hub.PeakQueued()) / 1024.0;
        ::close(device);
        ::close(platform);
        ::close(listener);
        hub.Stop();
    }
}

void BM_RelayIdleDevicesMemory(benchmark::State& state)
{
    // Four descriptors a device here: the relay's two, the gateway's and the server's.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    for (auto _ : state) {
        int serverPort = 0;
        const int listener = LoopbackListen(serverPort);
        std::vector<int> accepted;
        std::thread acceptor([&] {
            for (int i = 0; i < 1000; ++i)
                accepted.push_back(::accept(listener, nullptr, nullptr));
        });
        QuietHost host(serverPort);
        qvfieldgate::RxHub hub(host);
        const int port = FreeLoopbackPort();
        const long before = RssKiB();
        hub.Start(port);
        std::vector<int> devices;
        for (int i = 0; i < 1000; ++i)
            devices.push_back(DialLoopback(port));
        acceptor.join();
        while (hub.DeviceCount() < 1000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.counters["devices"] = hub.DeviceCount();
        state.counters["growth_MiB"] = static_cast<double>(RssKiB() - before) / 1024.0;
        for (int fd : devices)
            ::close(fd);
        hub.Stop();
        for (int fd : accepted)
            ::close(fd);
        ::close(listener);
    }
}

} // namespace

BENCHMARK(BM_RelayThroughput)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayRoundTrip64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelaySlowDeviceMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayIdleDevicesMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
