#pragma once
// Helpers the benchmarks share: loopback TCP sockets, an echo server, socat in front of it,
// rounds taken in turns and their report, and the resident memory.
#include "bench/BenchEcho.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" char** environ;

namespace qvbench {

// A listening TCP socket on 127.0.0.1 at a free port, written to port.
inline int LoopbackListen(int& port, int backlog = 1024)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, backlog);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

inline int FreeLoopbackPort()
{
    int port = 0;
    ::close(LoopbackListen(port));
    return port;
}

// A TCP_NODELAY connection to 127.0.0.1:port, retried for about 5 s while nobody listens.
inline int DialLoopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 500; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// The next connection on listener, nodelay; -1 once the listener is shut down.
inline int AcceptNoDelay(int listener)
{
    const int c = ::accept(listener, nullptr, nullptr);
    if (c >= 0) {
        const int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return c;
}

// n bytes that do not pack (the same ones in every benchmark).
inline std::string Incompressible(std::size_t n) { return EchoIncompressible(n); }

// A TCP echo server on loopback, one connection at a time, on a thread of its own.
struct CEchoServer {
    CEchoServer() : fd(LoopbackListen(port)), thread([this] { Run(); }) {}
    ~CEchoServer()
    {
        ::shutdown(fd, SHUT_RDWR);
        thread.join();
        ::close(fd);
    }
    void Run()
    {
        for (;;) {
            const int c = AcceptNoDelay(fd);
            if (c < 0)
                return;
            std::vector<char> buf(1 << 16);
            for (;;) {
                const ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
                if (n <= 0 || !WriteAll(c, buf.data(), static_cast<std::size_t>(n)))
                    break;
            }
            ::close(c);
        }
    }
    int port = 0;
    int fd;
    std::thread thread;
};

// The reference relay: socat -b 131072 from a loopback port to target, both sides nodelay.
struct CSocat {
    explicit CSocat(int target) : port(FreeLoopbackPort())
    {
        const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork,nodelay";
        const std::string to = "TCP:127.0.0.1:" + std::to_string(target) + ",nodelay";
        const char* argv[] = {"socat", "-b", "131072", listen.c_str(), to.c_str(), nullptr};
        posix_spawnp(&pid, "socat", nullptr, nullptr, const_cast<char**>(argv), environ);
    }
    ~CSocat()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    int port;
    pid_t pid = 0;
};

inline long RssKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// A fresh folder under /tmp named after the benchmark.
inline std::filesystem::path TempFolder(const std::string& bench)
{
    std::string name = "/tmp/qvbench-" + bench + "-XXXXXX";
    return ::mkdtemp(name.data());
}

// The middle of the rounds: one round disturbed by the rest of the machine does not decide.
inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The rounds a comparison takes: standard, or QV_BENCH_ROUNDS when set (a before/after
// comparison repeats whole runs, so each run can take fewer).
inline int Rounds(int standard)
{
    const char* set = std::getenv("QV_BENCH_ROUNDS");
    const int n = set ? std::atoi(set) : 0;
    return n > 0 ? n : standard;
}

// Figures of several paths measured in turns: figures[path][round].
using RoundFigures = std::vector<std::vector<double>>;

// rounds rounds of measure(path) over paths paths; round i starts with path i mod paths, so
// each path goes first in turn and the order favours none.
inline RoundFigures TakeTurns(int paths, int rounds, const std::function<double(int)>& measure)
{
    RoundFigures figures(static_cast<std::size_t>(paths));
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < paths; ++k) {
            const int path = (round + k) % paths;
            figures[static_cast<std::size_t>(path)].push_back(measure(path));
        }
    return figures;
}

// Whether every figure is there and none is 0 (a path that lost bytes or did not come up).
inline bool AllMeasured(const RoundFigures& figures, int rounds)
{
    for (const auto& path : figures)
        if (path.size() != static_cast<std::size_t>(rounds) || std::count(path.begin(), path.end(), 0.0) != 0)
            return false;
    return true;
}

// The row of a comparison: each path's median as <name>_<unit>, and <ratio> as the median of
// the rounds' ratios ours / reference (each pair ran a moment apart, so most of what the
// rest of the machine did falls on both) with its spread as <ratio>_min and <ratio>_max, and
// the machine's load average over the last minute, which says how far to trust the row.
inline void ReportTurns(benchmark::State& state, const RoundFigures& figures,
                        const std::vector<std::string>& names, const std::string& unit,
                        const std::string& ratio, std::size_t ours = 0, std::size_t reference = 1)
{
    for (std::size_t k = 0; k < figures.size() && k < names.size(); ++k)
        state.counters[names[k] + "_" + unit] = figures[k].empty() ? 0 : Median(figures[k]);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < figures[ours].size() && i < figures[reference].size(); ++i)
        ratios.push_back(figures[reference][i] > 0 ? figures[ours][i] / figures[reference][i] : 0);
    if (!ratios.empty()) {
        state.counters[ratio] = Median(ratios);
        state.counters[ratio + "_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters[ratio + "_max"] = *std::max_element(ratios.begin(), ratios.end());
    }
    double load[1] = {0};
    if (::getloadavg(load, 1) == 1)
        state.counters["load_1min"] = load[0];
}

} // namespace qvbench
