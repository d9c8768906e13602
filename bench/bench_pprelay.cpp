// The remote-programming relay's local hop against socat on the same path, on loopback:
// a client streams to the relay, whose owner hands every chunk straight back (as a gateway
// echo would), and reads it back; socat stands between the client and an echo server.
//   throughput: 64 MiB of incompressible bytes round the path, median of three runs;
//   round trip: 64-byte ping-pong, median of 2000 exchanges.
// Rows carry ours, socat's and the ratio (pp_over_socat: throughput above 1 is faster, round
// trip below 1 is faster). Memory: resident growth per probe thread of the server monitor.
#include "porthub/channels/monitor/PServerThread.h"
#include "porthub/channels/remote/PPVSocketListen.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBulk = 64u << 20;

class EchoOwner : public qvporthub::IPPRelayOwner {
public:
    void QueueLocalChunk(std::unique_ptr<qvporthub::TPPChunk> chunk) override
    {
        if (listener)
            listener->Enqueue(chunk->m_bytes.data(), chunk->Length());
    }
    bool IsTunnelBusy() const override { return false; }
    qvsys::MsgTargetId RelayTarget() const override { return 0; }
    qvporthub::CPPVSocketListen* listener = nullptr;
};

int Listen(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 16);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

int Connect(int port)
{
    for (int i = 0; i < 200; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// An echo server on one connection at a time.
struct EchoServer {
    EchoServer() : fd(Listen(port)), thread([this] { Run(); }) {}
    ~EchoServer()
    {
        stop = true;
        ::shutdown(fd, SHUT_RDWR);
        thread.join();
        ::close(fd);
    }
    void Run()
    {
        while (!stop) {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0)
                return;
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::vector<char> buf(1 << 16);
            for (;;) {
                const ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
                if (n <= 0 || ::send(c, buf.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                    break;
            }
            ::close(c);
        }
    }
    int port = 0;
    int fd;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// Streams kBulk bytes through and reads them back; bytes per second.
double Throughput(int port)
{
    const int fd = Connect(port);
    std::vector<char> data(1 << 16);
    std::mt19937 rng(7);
    for (char& c : data)
        c = static_cast<char>(rng());
    const auto start = Clock::now();
    std::thread writer([&] {
        for (std::size_t sent = 0; sent < kBulk; sent += data.size())
            ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    });
    std::vector<char> buf(1 << 16);
    std::size_t got = 0;
    while (got < kBulk) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    writer.join();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    return static_cast<double>(got) / s;
}

// Median microseconds of a 64-byte exchange.
double RoundTrip(int port)
{
    const int fd = Connect(port);
    char msg[64] = {};
    char back[64];
    std::vector<double> times;
    for (int i = 0; i < 2000; ++i) {
        const auto t = Clock::now();
        ::send(fd, msg, sizeof msg, MSG_NOSIGNAL);
        std::size_t got = 0;
        while (got < sizeof back) {
            const ssize_t n = ::recv(fd, back + got, sizeof back - got, 0);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    }
    ::close(fd);
    std::nth_element(times.begin(), times.begin() + 1000, times.end());
    return times[1000];
}

struct Socat {
    explicit Socat(int target)
    {
        int probe = 0;
        ::close(Listen(probe));
        port = probe;
        const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork,nodelay";
        const std::string to = "TCP:127.0.0.1:" + std::to_string(target) + ",nodelay";
        const char* argv[] = {"socat", "-b", "131072", listen.c_str(), to.c_str(), nullptr};
        posix_spawnp(&pid, "socat", nullptr, nullptr, const_cast<char**>(argv), environ);
    }
    ~Socat()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = 0;
    int port = 0;
};

struct Relay {
    Relay() : listener(true, &owner)
    {
        owner.listener = &listener;
        listener.Open(0);
        port = listener.LocalPort();
        listener.SetGate(true);
        listener.StartThread();
    }
    EchoOwner owner;
    qvporthub::CPPVSocketListen listener;
    int port = 0;
};

double Median3(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[1];
}

void BM_PPRelayThroughput(benchmark::State& state)
{
    EchoServer echo;
    Socat socat(echo.port);
    for (auto _ : state) {
        std::vector<double> ours, theirs;
        for (int i = 0; i < 3; ++i) {
            Relay relay;
            ours.push_back(Throughput(relay.port));
            theirs.push_back(Throughput(socat.port));
        }
        state.counters["pp_MBps"] = Median3(ours) / 1e6;
        state.counters["socat_MBps"] = Median3(theirs) / 1e6;
        state.counters["pp_over_socat"] = Median3(ours) / Median3(theirs);
    }
}
BENCHMARK(BM_PPRelayThroughput)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PPRelayRoundTrip(benchmark::State& state)
{
    EchoServer echo;
    Socat socat(echo.port);
    for (auto _ : state) {
        Relay relay;
        const double ours = RoundTrip(relay.port);
        const double theirs = RoundTrip(socat.port);
        const double direct = RoundTrip(echo.port);
        state.counters["pp_us"] = ours;
        state.counters["socat_us"] = theirs;
        state.counters["direct_us"] = direct;
        state.counters["pp_over_socat"] = ours / theirs;
    }
}
BENCHMARK(BM_PPRelayRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

long RssKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

struct NullSink : qvporthub::IPServerStatusSink {
    void PostStatus(std::unique_ptr<qvporthub::TPServerStatus>) override {}
};

void BM_ProbeMemoryPerServer(benchmark::State& state)
{
    for (auto _ : state) {
        NullSink sink;
        const long before = RssKiB();
        std::vector<std::unique_ptr<qvporthub::CPServerThread>> probes;
        for (int i = 0; i < 200; ++i) {
            probes.push_back(std::make_unique<qvporthub::CPServerThread>(&sink, "S", "127.0.0.1", 9));
            probes.back()->Start();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        state.counters["KiB_per_server"] = static_cast<double>(RssKiB() - before) / 200.0;
        probes.clear();
    }
}
BENCHMARK(BM_ProbeMemoryPerServer)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
