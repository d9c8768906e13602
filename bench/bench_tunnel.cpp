// The RT link's UDP tunnel (CJTunnel's worker and KCP on one end, the fake programming
// server's KCP on the other, its gateway side echoing port data) against socat in front of
// a TCP echo server, in the same run, on loopback, both reached by a TCP client:
//   ours:  client -> TCP front (each read of up to 56 KiB, one channel read, becomes a
//          port-data frame; the sender holds above 1 MiB waiting, as a channel does) ->
//          tunnel -> server -> echoed back through the tunnel -> front -> client;
//   socat: client -> socat (nodelay both sides) -> echo server -> back; socat and its echo
//          start once per row and serve every round.
// Throughput (64 MiB of incompressible bytes; the tunnel carries what the link hands it, so
// packing is not its part) with 0 % and 5 % datagram loss injected between the tunnel and
// the server by the in-process shim (absent at 0 %), and the 64-byte round trip (median of
// 1000) at link speeds 0 and 3, whose intervals are 10 and 200 ms. Each path is measured in 5
// rounds taken in turns, each going first in turn; rows carry both medians, ours_over_socat
// (the median of the rounds' ratios; throughput: above 1 is faster; round trip: below 1 is
// faster) with its min and max, and the load average.
// A narrow path, as a gateway's 2G/3G line: one stream of port data toward the gateway through
// the shim's narrow lines (16 KiB/s each way, 48 KiB of queue in front); the row prints the
// share of the line's rate that arrived. A whole 4 MiB project would take 256 s at that rate:
// the row sends 256 KiB (16 s), the rate kept, so the tunnel's start counts for more here than
// in the long run.
#include "bench/BenchSupport.h"
#include "bench/TunnelBench.h"
#include "porthub/core/links/JTunnel.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "testpeers/FakePortOps.h"
#include "testpeers/FakeProgServer.h"
#include "testpeers/LossyUdpShim.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace qvbench;

constexpr std::size_t kTransfer = 64u << 20;
constexpr std::size_t kChunk = 57344;          // one notice's batch of a TCP channel
constexpr std::size_t kHighWater = 1u << 20;   // where a channel stops feeding its link
constexpr int kExchanges = 1000;
const int kRounds = qvbench::Rounds(5);
constexpr auto kPatience = std::chrono::seconds(30);

void Sleep1() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Writes the echoed data back to the front's client and says when the queue drained.
class CEchoOwner final : public qvporthub::IJTunnelOwner {
public:
    void AddTunnelFrame(std::unique_ptr<qvporthub::CRTFrame> frame) override
    {
        const int skip = static_cast<int>(dataOffset.load());
        if (frame->Command() != qvporthub::RT_CMD_PORT || frame->BodyLength() < skip)
            return;
        const int fd = client.load();
        if (fd >= 0)
            WriteAll(fd, reinterpret_cast<const char*>(frame->Body()) + skip,
                     static_cast<std::size_t>(frame->BodyLength() - skip));
    }
    void QueueLinkLog(const std::string&, const std::string&) override {}
    void AddTunnelBytesReceived(std::uint32_t) override {}
    void AddTunnelDatagramBytes(std::uint32_t) override {}
    void SetTunnelBusy(bool) override {}
    void OnTunnelDrained() override
    {
        std::lock_guard guard(m_lock);
        m_drained = true;
        m_wake.notify_all();
    }

    // Waits for the drain notice asked for with WantDrainNotice.
    bool WaitDrained()
    {
        std::unique_lock lock(m_lock);
        const bool ok = m_wake.wait_for(lock, kPatience, [&] { return m_drained; });
        m_drained = false;
        return ok;
    }

    std::atomic<int> client{-1};
    // Where the data starts in an echoed port-data body.
    std::atomic<std::size_t> dataOffset{0};

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_drained = false;
};

// The tunnel to the echoing server, behind a TCP front that serves one client at a time.
// With loss the datagrams pass the shim; without, they go straight to the server, so that
// the shim's two extra hops do not count against the tunnel.
struct CTunnelPath {
    CTunnelPath(double loss, int linkSpeed)
        : tunnel(owner), listener(LoopbackListen(port))
    {
        // The echo of an empty chunk is all head: the data of every echo starts there.
        std::vector<std::uint8_t> empty;
        std::size_t raw = 0;
        qvpeers::EchoPortDataAsIs(PortDataRequest("", 0), {}, 0, empty, raw);
        owner.dataOffset = empty.size();
        ok = StartServer(server) > 0;
        if (ok && loss > 0) {
            shim.emplace(server.UdpPort(), qvpeers::TUdpFaults{loss, 0, 0}, 5);
            ok = shim->Start();
        }
        if (!ok)
            return;
        tunnel.Start("127.0.0.1", shim ? shim->FrontPort() : server.UdpPort(), linkSpeed);
        const auto end = Clock::now() + kPatience;
        while (!tunnel.IsOpen() && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ok = tunnel.IsOpen();
        if (ok)
            front = std::thread([this] { Serve(); });
    }
    ~CTunnelPath()
    {
        ::shutdown(listener, SHUT_RDWR);
        if (front.joinable())
            front.join();
        ::close(listener);
        tunnel.Stop();
    }
    static int StartServer(qvpeers::CFakeProgServer& server)
    {
        server.SetKeepBodies(false);
        server.SetAnswerKeepAlive(false);
        server.SetAnswerPort(true);
        server.SetEchoAsIs(true);
        return server.Start() ? server.UdpPort() : 0;
    }

    // Each client's reads go into the tunnel as port-data frames until it closes.
    void Serve()
    {
        std::vector<char> buf(kChunk);
        for (;;) {
            const int c = AcceptNoDelay(listener);
            if (c < 0)
                return;
            owner.client = c;
            for (;;) {
                const ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
                if (n <= 0)
                    break;
                if (tunnel.PendingBytes() > kHighWater) {
                    tunnel.WantDrainNotice(kHighWater / 4);
                    if (!owner.WaitDrained())
                        break;
                }
                const auto body = PortDataRequest(buf.data(), static_cast<std::size_t>(n));
                if (tunnel.SendFrame(qvporthub::RT_CMD_PORT, body.data(), static_cast<int>(body.size())) < 0)
                    break;
            }
            owner.client = -1;
            ::close(c);
        }
    }

    qvpeers::CFakeProgServer server;
    std::optional<qvpeers::CLossyUdpShim> shim;
    CEchoOwner owner;
    qvporthub::CJTunnel tunnel;
    int port = 0;
    int listener;
    std::thread front;
    bool ok = false;
};

// One measurement on a new connection to port; 0 when it could not dial.
template <class Measure>
double OnConnection(int port, Measure measure)
{
    const int fd = DialLoopback(port);
    const double result = fd < 0 ? 0.0 : measure(fd, Sleep1);
    ::close(fd);
    return result;
}

// The tunnel against one socat and echo serving every round.
template <class Measure>
void Compare(benchmark::State& state, double loss, int linkSpeed, Measure measure, const char* unit)
{
    for (auto _ : state) {
        CEchoServer echo;
        CSocat relay(echo.port);
        CTunnelPath path(loss, linkSpeed);
        if (!path.ok) {
            state.SkipWithError("the tunnel did not open");
            return;
        }
        const RoundFigures figures = TakeTurns(2, kRounds, [&](int which) {
            return OnConnection(which == 0 ? path.port : relay.port, measure);
        });
        if (!AllMeasured(figures, kRounds)) {
            state.SkipWithError("bytes did not come back whole");
            return;
        }
        ReportTurns(state, figures, {"ours", "socat"}, unit, "ours_over_socat");
    }
}

void BM_TunnelEchoThroughput(benchmark::State& state)
{
    const std::string data = Incompressible(kTransfer);
    state.SetLabel(std::to_string(state.range(0)) + "% loss");
    Compare(state, static_cast<double>(state.range(0)) / 100.0, 0,
            [&](int fd, auto pump) { return EchoThroughput(fd, data, pump) / (1 << 20); }, "MiBps");
}

// Argument: the link speed (0: 10 ms interval; 3: 200 ms without no-delay), to show what
// the interval costs a round trip.
void BM_TunnelRoundTrip64(benchmark::State& state)
{
    state.SetLabel("link speed " + std::to_string(state.range(0)));
    Compare(state, 0, static_cast<int>(state.range(0)),
            [](int fd, auto pump) { return EchoRoundTrip(fd, kExchanges, pump); }, "us");
}

constexpr double kNarrowRate = 16 * 1024;
constexpr std::size_t kNarrowStream = 256u << 10;

// Argument: the link speed.
void BM_TunnelNarrowStream(benchmark::State& state)
{
    state.SetLabel("256 KiB at 16 KiB/s, link speed " + std::to_string(state.range(0)));
    for (auto _ : state) {
        qvpeers::CFakeProgServer server;
        server.SetKeepBodies(false);
        server.SetAnswerPort(true);
        server.SetPortScript([](const qvpeers::FakePortOp&) { return std::vector<qvpeers::FakePortReply>{}; });
        if (!server.Start()) {
            state.SkipWithError("the server did not start");
            return;
        }
        qvpeers::CLossyUdpShim shim(server.UdpPort(), {}, 1);
        shim.SetNarrow(true, {kNarrowRate, 48 * 1024});
        shim.SetNarrow(false, {kNarrowRate, 48 * 1024});
        CEchoOwner owner;
        qvporthub::CJTunnel tunnel(owner);
        if (!shim.Start() || tunnel.Start("127.0.0.1", shim.FrontPort(), static_cast<int>(state.range(0))) != 0) {
            state.SkipWithError("the path did not open");
            return;
        }
        const auto opened = Clock::now() + kPatience;
        while (!tunnel.IsOpen() && Clock::now() < opened)
            Sleep1();
        const std::string data = Incompressible(kNarrowStream);
        const auto start = Clock::now();
        // A channel's reads of 15 KiB (the tunnel's read size), all queued: the gate holds
        // only past 1 MiB.
        for (std::size_t at = 0; at < data.size(); at += 15 * 1024) {
            const std::size_t n = std::min<std::size_t>(15 * 1024, data.size() - at);
            const auto body = PortDataRequest(data.data() + at, n);
            tunnel.SendFrame(qvporthub::RT_CMD_PORT, body.data(), static_cast<int>(body.size()));
        }
        const auto limit = start + std::chrono::seconds(120);
        while (server.PortDataBytes() < data.size() && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (server.PortDataBytes() < data.size()) {
            state.SkipWithError("the stream did not arrive whole");
            return;
        }
        const double rate = static_cast<double>(data.size()) / seconds;
        state.counters["ours_KiBps"] = rate / 1024;
        state.counters["line_KiBps"] = kNarrowRate / 1024;
        state.counters["share_of_line"] = rate / kNarrowRate;
        state.counters["tail_dropped"] = static_cast<double>(shim.TailDropped());
        tunnel.Stop();
    }
}

} // namespace

BENCHMARK(BM_TunnelEchoThroughput)->Arg(0)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TunnelRoundTrip64)->Arg(0)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TunnelNarrowStream)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
