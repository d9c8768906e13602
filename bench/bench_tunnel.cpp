// The RT link's UDP tunnel (CJTunnel's worker and KCP on one end, the fake programming
// server's KCP on the other, its gateway side echoing port data) against socat in front of
// a TCP echo server, in the same run, on loopback:
//   ours:  port-data frames of one channel read (56 KiB) -> tunnel -> server -> echoed back
//          through the tunnel; the sender holds above 1 MiB waiting, as a channel does;
//   socat: the same bytes written to socat and read back from the echo server behind it.
// Throughput (16 MiB of incompressible bytes; the tunnel carries what the link hands it, so
// packing is not its part) with 0 % and 5 % datagram loss injected between the tunnel and
// the server by the in-process shim, and the 64-byte round trip (median of 200). Each path
// is measured in 3 rounds that alternate with socat; rows carry the medians and
// ours_over_socat (throughput: above 1 is faster; round trip: below 1 is faster).
#include "bench/BenchSupport.h"
#include "common/sys/Guid.h"
#include "common/wire/BinArchive.h"
#include "porthub/core/links/JTunnel.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/PortOpData.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "testpeers/FakeProgServer.h"
#include "testpeers/LossyUdpShim.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace qvbench;

constexpr std::size_t kTransfer = 16u << 20;
constexpr std::size_t kChunk = 57344;          // one notice's batch of a TCP channel
constexpr std::size_t kHighWater = 1u << 20;   // where a channel stops feeding its link
constexpr int kExchanges = 200;
constexpr int kRounds = 3;
constexpr auto kPatience = std::chrono::seconds(30);

// Counts the frames that come back and says when the queue drained.
class CEchoOwner final : public qvporthub::IJTunnelOwner {
public:
    void AddTunnelFrame(std::unique_ptr<qvporthub::CRTFrame> frame) override
    {
        if (frame->Command() != qvporthub::RT_CMD_PORT)
            return;
        std::lock_guard guard(m_lock);
        ++m_frames;
        m_wake.notify_all();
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

    std::size_t Frames()
    {
        std::lock_guard guard(m_lock);
        return m_frames;
    }
    bool WaitFrames(std::size_t n)
    {
        std::unique_lock lock(m_lock);
        return m_wake.wait_for(lock, kPatience, [&] { return m_frames >= n; });
    }
    // Waits for the drain notice asked for with WantDrainNotice.
    bool WaitDrained()
    {
        std::unique_lock lock(m_lock);
        const bool ok = m_wake.wait_for(lock, kPatience, [&] { return m_drained; });
        m_drained = false;
        return ok;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::size_t m_frames = 0;
    bool m_drained = false;
};

// A port-data request of a TCP channel carrying the bytes raw.
std::vector<std::uint8_t> PortDataRequest(const char* data, std::size_t n)
{
    qvwire::CBinArchive ar(static_cast<int>(n) + 256);
    qvporthub::PortOpBody::WriteHead(ar, "BENCH", qvsys::TGuid{}, 13);
    qvporthub::PortDataBody::Write(ar, data, static_cast<std::int32_t>(n), 0, {});
    return {ar.Buffer(), ar.Buffer() + ar.Length()};
}

// The tunnel to the echoing server, through the shim with the given loss.
struct CTunnelPath {
    explicit CTunnelPath(double loss) : shim(StartServer(server), {loss, 0, 0}, 5), tunnel(owner)
    {
        ok = server.UdpPort() > 0 && shim.Start();
        if (!ok)
            return;
        tunnel.Start("127.0.0.1", shim.FrontPort(), 0);
        const auto end = Clock::now() + kPatience;
        while (!tunnel.IsOpen() && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ok = tunnel.IsOpen();
    }
    ~CTunnelPath() { tunnel.Stop(); }
    static int StartServer(qvpeers::CFakeProgServer& server)
    {
        server.SetKeepBodies(false);
        server.SetAnswerKeepAlive(false);
        server.SetAnswerPort(true);
        server.SetEchoAsIs(true);
        return server.Start() ? server.UdpPort() : 0;
    }

    // Sends the data as channel chunks and waits for every echo: bytes per second, 0 when
    // the echoes did not all come back.
    double Throughput(const std::string& data)
    {
        const std::size_t before = owner.Frames();
        std::size_t sent = 0;
        const auto start = Clock::now();
        for (std::size_t off = 0; off < data.size(); off += kChunk) {
            if (tunnel.PendingBytes() > kHighWater) {
                tunnel.WantDrainNotice(kHighWater / 4);
                if (!owner.WaitDrained())
                    return 0;
            }
            const auto body = PortDataRequest(data.data() + off, std::min(kChunk, data.size() - off));
            if (tunnel.SendFrame(qvporthub::RT_CMD_PORT, body.data(), static_cast<int>(body.size())) < 0)
                return 0;
            ++sent;
        }
        if (!owner.WaitFrames(before + sent))
            return 0;
        return static_cast<double>(data.size()) / std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Median microseconds of one 64-byte exchange at a time; 0 when one did not come back.
    double RoundTrip()
    {
        const std::string out(64, 'r');
        const auto body = PortDataRequest(out.data(), out.size());
        std::vector<double> times;
        for (int i = 0; i < kExchanges; ++i) {
            const std::size_t want = owner.Frames() + 1;
            const auto t0 = Clock::now();
            if (tunnel.SendFrame(qvporthub::RT_CMD_PORT, body.data(), static_cast<int>(body.size())) < 0 ||
                !owner.WaitFrames(want))
                return 0;
            times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        return Median(times);
    }

    qvpeers::CFakeProgServer server;
    qvpeers::CLossyUdpShim shim;
    CEchoOwner owner;
    qvporthub::CJTunnel tunnel;
    bool ok = false;
};

// One measurement on a connection through socat to an echo server; 0 when it could not dial.
template <class Measure>
double ThroughSocat(Measure measure)
{
    CEchoServer echo;
    CSocat relay(echo.port);
    const int fd = DialLoopback(relay.port);
    const double result = fd < 0 ? 0.0 : measure(fd, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    ::close(fd);
    return result;
}

void BM_TunnelEchoThroughput(benchmark::State& state)
{
    const double loss = static_cast<double>(state.range(0)) / 100.0;
    const std::string data = Incompressible(kTransfer);
    double ours = 0, socat = 0;
    for (auto _ : state) {
        CTunnelPath path(loss);
        if (!path.ok) {
            state.SkipWithError("the tunnel did not open");
            return;
        }
        std::vector<double> o, s;
        for (int round = 0; round < kRounds; ++round) {
            o.push_back(path.Throughput(data) / (1 << 20));
            s.push_back(ThroughSocat([&](int fd, auto pump) { return EchoThroughput(fd, data, pump); }) / (1 << 20));
        }
        ours = Median(o);
        socat = Median(s);
    }
    state.SetLabel(std::to_string(state.range(0)) + "% loss");
    state.counters["ours_MiBps"] = ours;
    state.counters["socat_MiBps"] = socat;
    state.counters["ours_over_socat"] = socat > 0 ? ours / socat : 0;
}

void BM_TunnelRoundTrip64(benchmark::State& state)
{
    double ours = 0, socat = 0;
    for (auto _ : state) {
        CTunnelPath path(0);
        if (!path.ok) {
            state.SkipWithError("the tunnel did not open");
            return;
        }
        std::vector<double> o, s;
        for (int round = 0; round < kRounds; ++round) {
            o.push_back(path.RoundTrip());
            s.push_back(ThroughSocat([](int fd, auto pump) { return EchoRoundTrip(fd, kExchanges, pump); }));
        }
        ours = Median(o);
        socat = Median(s);
    }
    state.counters["ours_us"] = ours;
    state.counters["socat_us"] = socat;
    state.counters["ours_over_socat"] = socat > 0 ? ours / socat : 0;
}

} // namespace

BENCHMARK(BM_TunnelEchoThroughput)->Arg(0)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TunnelRoundTrip64)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
