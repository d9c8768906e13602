// One long stream over the RT link's TCP path through a narrow path toward the server (a
// gateway's slow line), as a share of the path's rate:
//   ours:   CRTClientWnd (read in 64 KiB pieces while its flow gate lets it, as a channel
//           reads its local program) -> CNarrowTcpPath -> the fake programming server, until
//           its gateway side has read every byte;
//   direct: the same bytes written by a plain connection through a path of the same settings
//           to a socket that only reads.
// The field's case is 4 MiB at 16 KiB/s (256 s); the row keeps its shape (the stream is
// several times what the kernel's 2 MiB buffer and the marks hold) at a scale that runs in
// about 15 s: 3 MiB at 512 KiB/s. Incompressible bytes, so both carry the same amount.
// Counters: each path's share of the rate, ours_over_direct, and whether the link was cut.
#include "bench/BenchQt.h"
#include "bench/BenchSupport.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/model/PortHubState.h"
#include "testpeers/FakeProgServer.h"
#include "testpeers/NarrowPath.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace qvbench;

constexpr std::size_t kStream = 3u << 20;
constexpr double kRate = 512.0 * 1024;
constexpr std::size_t kRead = 64u << 10;

qvpeers::TNarrowLineSettings PathSettings()
{
    return {kRate, 64u << 10};
}

// Seconds for the stream over the RT link; 0 when the link did not come up or was cut.
double OverTheLink(const std::string& data, bool& cut)
{
    qvpeers::CFakeProgServer server;
    server.SetKeepBodies(false);
    server.SetAnswerPort(true);
    if (!server.Start())
        return 0;
    qvpeers::CNarrowTcpPath path(server.TcpPort(), PathSettings());
    if (!path.Start())
        return 0;
    qvporthub::CRTClientWnd link(0);
    const qvsys::TGuid guid = qvsys::TGuid::New();
    link.Connect(false, 0, "127.0.0.1", path.FrontPort(), "BENCH", guid);
    if (!PumpUntil([&] { return link.IsLinked(); }))
        return 0;
    const auto t0 = Clock::now();
    std::size_t at = 0;
    const bool done = PumpUntil(
        [&] {
            // A channel reads its program only while the gate lets it.
            while (at < data.size() && !link.IsHeld()) {
                const auto n = static_cast<std::int32_t>(std::min(kRead, data.size() - at));
                if (link.PortSender().Send({"BENCH", guid, 3, data.data() + at, n, 7168}) < 0)
                    return true;
                at += static_cast<std::size_t>(n);
            }
            return server.PortDataBytes() >= data.size() || server.TcpConnections() > 1;
        },
        std::chrono::seconds(120));
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    cut = server.TcpConnections() > 1 || server.PortDataBytes() < data.size();
    link.Disconnect();
    return done && !cut ? seconds : 0;
}

// Seconds for the same bytes by a plain connection through a path of the same settings.
double Direct(const std::string& data)
{
    int port = 0;
    const int listener = LoopbackListen(port);
    qvpeers::CNarrowTcpPath path(port, PathSettings());
    if (!path.Start()) {
        ::close(listener);
        return 0;
    }
    std::atomic<std::size_t> got{0};
    std::thread sink([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        std::string buffer(1 << 16, '\0');
        for (ssize_t n; fd >= 0 && (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
            got += static_cast<std::size_t>(n);
        if (fd >= 0)
            ::close(fd);
    });
    const int fd = DialLoopback(path.FrontPort());
    const auto t0 = Clock::now();
    bool ok = fd >= 0;
    for (std::size_t at = 0; ok && at < data.size();) {
        const ssize_t n = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
        ok = n > 0;
        at += ok ? static_cast<std::size_t>(n) : 0;
    }
    while (ok && got.load() < data.size() && Clock::now() - t0 < std::chrono::seconds(120))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (fd >= 0)
        ::close(fd);
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    sink.join();
    return ok && got.load() >= data.size() ? seconds : 0;
}

void BM_NarrowPathStream(benchmark::State& state)
{
    App();
    qvporthub::PortHubApp();
    const std::string data = Incompressible(kStream);
    for (auto _ : state) {
        bool cut = false;
        const double ours = OverTheLink(data, cut);
        const double direct = Direct(data);
        state.counters["link_cut"] = cut ? 1 : 0;
        if (ours <= 0 || direct <= 0) {
            state.SkipWithError(cut ? "the link was cut" : "a stream did not arrive whole");
            return;
        }
        const double rate = static_cast<double>(data.size()) / kRate;
        state.counters["ours_share_of_rate"] = rate / ours;
        state.counters["direct_share_of_rate"] = rate / direct;
        state.counters["ours_over_direct"] = direct / ours;
        state.counters["ours_s"] = ours;
        state.counters["direct_s"] = direct;
    }
}

} // namespace

BENCHMARK(BM_NarrowPathStream)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
