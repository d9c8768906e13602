// The RT link's UDP tunnel on narrow paths, a grid of cells each beside kcp-go in the same run.
// A cell is a path through the in-process shim (CLossyUdpShim), the same both ways: a line's
// rate and the queue in front of it, a round trip (half of it each way), jitter, random loss, a
// delay that steps; and what runs through it:
//   ours:   CJTunnel (speed profile 0 unless the cell says) toward the fake programming
//           server, fed port-data frames as a TCP channel feeds it (held above 1 MiB waiting);
//   kcp-go: testpeers/kcpref streaming raw bytes in stream mode with KCP's congestion window
//           on (nc 0; otherwise the tunnel's profile 0), to kcpref's sink. It is built here
//           with `go build` offline (golang-go, golang-github-xtaci-kcp-dev); without them
//           its columns print n/a.
// Each prints its share of the line's rate (program bytes delivered / (rate x time)) and its
// datagrams per distinct KCP data segment (toward the server, counted by the shim). The sizes
// are scaled down so that a cell's run takes at most about 25 s (two tunnels: 35 s): a sender
// is timed over rate x the cell's seconds, or stopped at 1.5 times that, so the start weighs
// more than in a long transfer. The step cell also prints the share in the 10 s after its
// round trip steps from 20 to 400 ms (8 s in); the two-tunnel cell starts the second 5 s after
// the first and prints each one's share of the line in the 10 s that end 30 s after that.
// `ours_down` says the tunnel was declared down during the run.
// A table of every cell run follows the benchmark's own rows. Cells are picked with
// --benchmark_filter (e.g. 'TunnelGrid/(r2|step)/'); each runs once (--benchmark_repetitions
// repeats it).
#include "bench/BenchSupport.h"
#include "bench/TunnelBench.h"
#include "porthub/core/links/JTunnel.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "testpeers/FakeProgServer.h"
#include "testpeers/LossyUdpShim.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kKiB = 1024;
constexpr std::size_t kHighWater = 1u << 20;
constexpr auto kStepAt = 8s;
constexpr auto kAfterStep = 10s;
constexpr auto kSecondStart = 5s;
constexpr auto kSplitWindow = 10s;

struct TCell {
    const char* name;
    double rateKiB;
    int queueKiB;
    int rttMs = 0;
    int jitterMs = 0;  // on top of the round trip, at most
    double loss = 0;
    int profile = 0;
    int seconds = 10;  // the transfer is rate x seconds; 0: as long as the cell runs
    int limitSeconds = 15;
    bool step = false;  // the round trip steps to 400 ms
    int flows = 1;
};

// Each axis of the grid, not their product.
const std::vector<TCell> kCells = {
    {"r2", 2, 16, 0, 0, 0, 0, 20, 30},
    {"r8", 8, 16, 0, 0, 0, 0, 12, 18},
    {"r64", 64, 64, 0, 0, 0, 0, 10, 15},
    {"r256", 256, 256, 0, 0, 0, 0, 8, 12},
    {"r1024", 1024, 256, 0, 0, 0, 0, 8, 12},
    {"q16", 256, 16, 0, 0, 0, 0, 8, 12},
    {"q64", 256, 64, 0, 0, 0, 0, 8, 12},
    {"rtt300", 64, 64, 300, 0, 0, 0, 10, 15},
    {"rtt800_16k", 16, 64, 800, 0, 0, 0, 12, 18},
    {"rtt800", 64, 64, 800, 0, 0, 0, 12, 18},
    {"loss2", 16, 64, 0, 0, 0.02, 0, 10, 15},
    {"loss2_256k", 256, 256, 0, 0, 0.02, 0, 8, 12},
    {"jitter", 1024, 256, 50, 150, 0, 0, 8, 12},
    {"step", 64, 64, 20, 0, 0, 0, 0, 20, true},
    {"two", 64, 64, 0, 0, 0, 0, 0, 35, false, 2},
    {"r2_p1", 2, 16, 0, 0, 0, 1, 20, 30},
    {"r2_p2", 2, 16, 0, 0, 0, 2, 20, 30},
    {"r2_p3", 2, 16, 0, 0, 0, 3, 20, 30},
    {"r256_p3", 256, 256, 0, 0, 0, 3, 8, 12},
};

struct TFigures {
    double share = 0;
    double datagramsPerSegment = 0;
    double afterStep = -1;  // the step cell only
    double split[2] = {-1, -1};  // the two-tunnel cell only
    bool down = false;
};

// The shim with the cell's path both ways.
std::unique_ptr<qvpeers::CLossyUdpShim> MakePath(const TCell& cell, int serverPort)
{
    auto shim = std::make_unique<qvpeers::CLossyUdpShim>(serverPort, qvpeers::TUdpFaults{cell.loss, 0, 0}, 5);
    const qvpeers::TNarrowLineSettings line{cell.rateKiB * kKiB, static_cast<std::size_t>(cell.queueKiB) * 1024,
                                            std::chrono::milliseconds(cell.rttMs / 2),
                                            std::chrono::milliseconds(cell.jitterMs / 2)};
    shim->SetNarrow(true, line);
    shim->SetNarrow(false, line);
    return shim->Start() ? std::move(shim) : nullptr;
}

// Runs the cell's senders through the path: start(i) starts flow i, delivered(i) is what it
// has delivered so far, up(i) whether it is still up.
TFigures Measure(const TCell& cell, qvpeers::CLossyUdpShim& shim, const std::function<void(int)>& start,
                 const std::function<double(int)>& delivered, const std::function<bool(int)>& up)
{
    const double rate = cell.rateKiB * kKiB;
    const double target = rate * cell.seconds;
    const auto limit = std::chrono::seconds(cell.limitSeconds);
    TFigures f;
    const auto total = [&] { return delivered(0) + (cell.flows > 1 ? delivered(1) : 0.0); };
    start(0);
    const auto t0 = Clock::now();
    bool secondStarted = cell.flows < 2;
    bool stepped = false;
    double atStep = 0;
    std::array<double, 2> atSplit{-1, -1};
    const auto splitFrom = kSecondStart + 30s - kSplitWindow;
    for (;;) {
        std::this_thread::sleep_for(10ms);
        const auto t = Clock::now() - t0;
        for (int i = 0; i < (secondStarted ? cell.flows : 1); ++i)
            f.down = f.down || !up(i);
        if (!secondStarted && t >= kSecondStart) {
            start(1);
            secondStarted = true;
        }
        if (cell.step && !stepped && t >= kStepAt) {
            shim.Line(true).SetDelay(200ms);
            shim.Line(false).SetDelay(200ms);
            atStep = total();
            stepped = true;
        }
        if (stepped && f.afterStep < 0 && t >= kStepAt + kAfterStep)
            f.afterStep = (total() - atStep) / (rate * std::chrono::duration<double>(kAfterStep).count());
        if (cell.flows > 1 && atSplit[0] < 0 && t >= splitFrom)
            atSplit = {delivered(0), delivered(1)};
        if ((cell.seconds > 0 && total() >= target) || t >= limit)
            break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    f.share = total() / (rate * seconds);
    if (cell.flows > 1 && atSplit[0] >= 0) {
        const double window = seconds - std::chrono::duration<double>(splitFrom).count();
        for (int i = 0; i < 2; ++i)
            f.split[i] = (delivered(i) - atSplit[i]) / (rate * window);
    }
    const auto segments = shim.DistinctSegments(true);
    f.datagramsPerSegment = segments > 0 ? static_cast<double>(shim.Datagrams(true)) / segments : 0;
    return f;
}

class CQuietOwner final : public qvporthub::IJTunnelOwner {
public:
    void AddTunnelFrame(std::unique_ptr<qvporthub::CRTFrame>) override {}
    void QueueLinkLog(const std::string&, const std::string&) override {}
    void AddTunnelBytesReceived(std::uint32_t) override {}
    void AddTunnelDatagramBytes(std::uint32_t) override {}
    void SetTunnelBusy(bool) override {}
};

// A tunnel fed frames of its channel's reads until stopped.
struct COurFlow {
    COurFlow(int index, int port, int profile, std::size_t chunk, const std::string& data)
        : tunnel(owner), sn("BENCH-" + std::to_string(index))
    {
        feeder = std::thread([=, this, &data] {
            if (tunnel.Start("127.0.0.1", port, profile) != 0)
                return;
            const auto opened = Clock::now() + 30s;
            while (!tunnel.IsOpen() && Clock::now() < opened && !stop)
                std::this_thread::sleep_for(1ms);
            for (std::size_t at = 0; !stop;) {
                if (tunnel.PendingBytes() > kHighWater) {
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                const std::size_t n = std::min(chunk, data.size() - at);
                const auto body = qvbench::PortDataRequest(data.data() + at, n, sn);
                tunnel.SendFrame(qvporthub::RT_CMD_PORT, body.data(), static_cast<int>(body.size()));
                at = (at + n) % data.size();
            }
        });
    }
    ~COurFlow()
    {
        stop = true;
        feeder.join();
        tunnel.Stop();
    }

    CQuietOwner owner;
    qvporthub::CJTunnel tunnel;
    std::string sn;
    std::atomic<bool> stop{false};
    std::thread feeder;
};

TFigures RunOurs(const TCell& cell)
{
    qvpeers::CFakeProgServer server;
    server.SetKeepBodies(false);
    server.SetAnswerPort(true);
    std::array<std::atomic<double>, 2> arrived{0.0, 0.0};
    server.SetPortScript([&](const qvpeers::FakePortOp& op) {
        const int i = op.sn == "BENCH-1" ? 1 : 0;
        arrived[i] = arrived[i] + static_cast<double>(op.data.size());
        return std::vector<qvpeers::FakePortReply>{};
    });
    if (!server.Start())
        return {};
    auto shim = MakePath(cell, server.UdpPort());
    if (!shim)
        return {};
    // Reads of about an eighth of a second of the line (2 to 15 KiB): a share counted in
    // whole frames stays close at the slowest rates.
    const auto chunk = static_cast<std::size_t>(std::clamp(cell.rateKiB * kKiB / 8, 2 * kKiB, 15 * kKiB));
    const std::string data = qvbench::Incompressible(4u << 20);
    std::array<std::unique_ptr<COurFlow>, 2> flows;
    const auto up = [&](int i) { return flows[i] && flows[i]->tunnel.IsRunning() && flows[i]->tunnel.IsOpen(); };
    // The first tunnel is timed from its opening; the second's opening is part of the split.
    flows[0] = std::make_unique<COurFlow>(0, shim->FrontPort(), cell.profile, chunk, data);
    const auto opened = Clock::now() + 30s;
    while (!up(0) && Clock::now() < opened)
        std::this_thread::sleep_for(1ms);
    return Measure(
        cell, *shim,
        [&](int i) {
            if (i > 0)
                flows[i] = std::make_unique<COurFlow>(i, shim->FrontPort(), cell.profile, chunk, data);
        },
        [&](int i) { return arrived[i].load(); }, up);
}

// kcpref, built once from its source; empty when it cannot be (no go or no kcp-go).
const std::string& KcpRef()
{
    static const std::string binary = [] {
        const auto folder = qvbench::TempFolder("bench_tunnel_grid");
        const std::string out = (folder / "kcpref").string();
        const std::string command = "cd '" QV_KCPREF_DIR "' && GOPATH=/usr/share/gocode GO111MODULE=off GOCACHE='" +
                                    (folder / "gocache").string() + "' go build -o '" + out + "' . > '" +
                                    (folder / "build.log").string() + "' 2>&1";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "kcp-go columns n/a: kcpref did not build (see %s)\n",
                         (folder / "build.log").string().c_str());
            return std::string();
        }
        return out;
    }();
    return binary;
}

// A child process, its output (when asked for) on a pipe; ended with SIGTERM.
struct CChild {
    CChild(const std::vector<std::string>& args, bool readOutput)
    {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeFds[2] = {-1, -1};
        if (readOutput && ::pipe(pipeFds) == 0) {
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        if (pipeFds[1] >= 0)
            ::close(pipeFds[1]);
        output = pipeFds[0];
    }
    ~CChild()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (output >= 0)
            ::close(output);
    }
    pid_t pid = 0;
    int output = -1;
};

// A UDP port free on loopback now.
int FreeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    ::close(fd);
    return ok ? ntohs(a.sin_port) : 0;
}

std::optional<TFigures> RunKcpGo(const TCell& cell)
{
    const std::string& binary = KcpRef();
    if (binary.empty())
        return std::nullopt;
    const int port = FreeUdpPort();
    CChild sink({binary, "-mode", "sink", "-port", std::to_string(port)}, true);
    auto shim = MakePath(cell, port);
    if (sink.pid <= 0 || !shim)
        return std::nullopt;
    // The sink's "got a b" lines, read as they come.
    std::array<std::atomic<double>, 2> arrived{0.0, 0.0};
    std::thread reader([&] {
        FILE* in = ::fdopen(::dup(sink.output), "r");
        char line[256];
        while (in && std::fgets(line, sizeof line, in)) {
            double a = 0;
            double b = 0;
            const int n = std::sscanf(line, "got %lf %lf", &a, &b);
            if (n >= 1)
                arrived[0] = a;
            if (n >= 2)
                arrived[1] = b;
        }
        if (in)
            std::fclose(in);
    });
    const std::string addr = "127.0.0.1:" + std::to_string(shim->FrontPort());
    std::array<std::unique_ptr<CChild>, 2> streams;
    const TFigures f = Measure(
        cell, *shim,
        [&](int i) {
            streams[i] = std::make_unique<CChild>(
                std::vector<std::string>{binary, "-mode", "stream", "-cwnd", "-addr", addr, "-seed", std::to_string(i + 1)},
                false);
        },
        [&](int i) { return arrived[i].load(); }, [&](int i) { return streams[i] && streams[i]->pid > 0; });
    streams = {};
    ::kill(sink.pid, SIGTERM);
    reader.join();
    return f;
}

struct TRow {
    std::string cell;
    TFigures ours;
    std::optional<TFigures> kcpgo;
};
std::vector<TRow> g_rows;

void BM_TunnelGrid(benchmark::State& state, const TCell& cell)
{
    for (auto _ : state) {
        const TFigures ours = RunOurs(cell);
        if (ours.share <= 0) {
            state.SkipWithError("the tunnel's path did not start");
            return;
        }
        const std::optional<TFigures> ref = RunKcpGo(cell);
        const auto put = [&](const std::string& who, const TFigures& f) {
            state.counters[who + "_share"] = f.share;
            state.counters[who + "_dgram_per_seg"] = f.datagramsPerSegment;
            if (f.afterStep >= 0)
                state.counters[who + "_after_step"] = f.afterStep;
            if (f.split[0] >= 0) {
                state.counters[who + "_first"] = f.split[0];
                state.counters[who + "_second"] = f.split[1];
            }
        };
        put("ours", ours);
        state.counters["ours_down"] = ours.down ? 1 : 0;
        if (ref)
            put("kcpgo", *ref);
        state.SetLabel(std::string(cell.name) + (ref ? "" : ", kcp-go n/a"));
        g_rows.push_back({cell.name, ours, ref});
    }
}

std::string Figure(double v, const char* format = "%.2f")
{
    if (v < 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

void PrintTable()
{
    if (g_rows.empty())
        return;
    std::printf("\n%-11s %-8s %-8s %-6s %-10s %-10s | %-8s %-8s %-10s %-10s\n", "cell", "ours", "dgr/seg", "down",
                "afterstep", "split", "kcp-go", "dgr/seg", "afterstep", "split");
    for (const TRow& r : g_rows) {
        const auto split = [](const TFigures& f) {
            return f.split[0] < 0 ? std::string("-") : Figure(f.split[0]) + "/" + Figure(f.split[1]);
        };
        std::printf("%-11s %-8s %-8s %-6s %-10s %-10s | ", r.cell.c_str(), Figure(r.ours.share).c_str(),
                    Figure(r.ours.datagramsPerSegment).c_str(), r.ours.down ? "yes" : "no",
                    Figure(r.ours.afterStep).c_str(), split(r.ours).c_str());
        if (r.kcpgo)
            std::printf("%-8s %-8s %-10s %-10s\n", Figure(r.kcpgo->share).c_str(),
                        Figure(r.kcpgo->datagramsPerSegment).c_str(), Figure(r.kcpgo->afterStep).c_str(),
                        split(*r.kcpgo).c_str());
        else
            std::printf("%-8s %-8s %-10s %-10s\n", "n/a", "n/a", "n/a", "n/a");
    }
    std::printf("(shares of the line's rate over short, scaled-down transfers; see the header)\n");
}

} // namespace

int main(int argc, char** argv)
{
    for (const TCell& cell : kCells)
        benchmark::RegisterBenchmark((std::string("BM_TunnelGrid/") + cell.name).c_str(), BM_TunnelGrid, cell)
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    return 0;
}
