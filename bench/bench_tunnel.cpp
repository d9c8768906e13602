// One large transfer through the RT link's UDP tunnel (CJTunnel's worker and KCP on one end,
// the fake programming server's KCP on the other) on loopback, with 0 % and 5 % datagram
// loss injected by the in-process shim, beside the same bytes over loopback TCP in the same
// run. Each tunnel row carries ratio_to_tcp: its rate over the TCP rate.
#include "porthub/core/links/JTunnel.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "testpeers/FakeProgServer.h"
#include "testpeers/LossyUdpShim.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kTransfer = 8u << 20;
constexpr std::size_t kFrame = 256u << 10;  // payload of one tunnel frame / one TCP write

class CQuietOwner final : public qvporthub::IJTunnelOwner {
public:
    void AddTunnelFrame(std::unique_ptr<qvporthub::CRTFrame>) override {}
    void QueueLinkLog(const std::string&, const std::string&) override {}
    void AddTunnelBytesReceived(std::uint32_t) override {}
    void AddTunnelDatagramBytes(std::uint32_t) override {}
    void SetTunnelBusy(bool) override {}
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Bytes per second of kTransfer bytes written to a loopback TCP connection and read back.
double TcpRate()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int server = ::accept(listener, nullptr, nullptr);
    const auto start = std::chrono::steady_clock::now();
    std::thread reader([server] {
        std::vector<char> buf(65536);
        std::size_t got = 0;
        while (got < kTransfer) {
            const ssize_t n = ::recv(server, buf.data(), buf.size(), 0);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
    });
    const std::vector<char> frame(kFrame, 'x');
    for (std::size_t sent = 0; sent < kTransfer; sent += kFrame) {
        std::size_t off = 0;
        while (off < kFrame) {
            const ssize_t n = ::send(client, frame.data() + off, kFrame - off, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            off += static_cast<std::size_t>(n);
        }
    }
    reader.join();
    const double rate = static_cast<double>(kTransfer) / Seconds(start);
    ::close(client);
    ::close(server);
    ::close(listener);
    return rate;
}

double ReferenceTcpRate()
{
    static const double rate = TcpRate();
    return rate;
}

void BM_TcpTransfer(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TcpRate());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTransfer));
}

void BM_TunnelTransfer(benchmark::State& state)
{
    const double loss = static_cast<double>(state.range(0)) / 100.0;
    qvpeers::CFakeProgServer server;
    server.SetKeepBodies(false);
    server.SetAnswerKeepAlive(false);
    if (!server.Start()) {
        state.SkipWithError("fake server did not start");
        return;
    }
    qvpeers::CLossyUdpShim shim(server.UdpPort(), {loss, 0, 0}, 5);
    if (!shim.Start()) {
        state.SkipWithError("shim did not start");
        return;
    }
    CQuietOwner owner;
    qvporthub::CJTunnel tunnel(owner);
    tunnel.Start("127.0.0.1", shim.FrontPort(), 0);
    while (!tunnel.IsOpen())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::vector<std::uint8_t> frame(kFrame, 0x5A);
    std::size_t delivered = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t sent = 0; sent < kTransfer; sent += kFrame) {
            tunnel.SendFrame(qvporthub::RT_CMD_PORT, frame.data(), static_cast<int>(kFrame));
            ++delivered;
        }
        while (server.CountFrames(qvporthub::RT_CMD_PORT, true) < delivered)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seconds += Seconds(start);
    }
    tunnel.Stop();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTransfer));
    const double rate = static_cast<double>(state.iterations() * kTransfer) / seconds;
    state.counters["ratio_to_tcp"] = rate / ReferenceTcpRate();
}

BENCHMARK(BM_TcpTransfer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TunnelTransfer)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
