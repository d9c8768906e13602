// The remote-programming channel's whole path against socat and a direct connection, on
// loopback, all in one run:
//   ours:   a client (standing in for the adapter's tunnel) -> the relay of a started kind-7
//           run window in fixed mode -> RT link -> fake programming server, whose gateway
//           side echoes the data -> RT link -> relay -> client;
//   socat:  the client -> socat -> an echo server;
//   direct: the client -> the echo server.
// Throughput: kBulk incompressible bytes, and kBulk of text, written and read back at once;
// round trip: one 64-byte exchange at a time, median of kExchanges; the three paths are
// measured in turns, kRounds times, each going first in turn. Rows carry the medians of ours,
// socat's and direct's, ours_over_socat (the median of the rounds' ratios; throughput: the bar
// is 0.8 or more; round trip: 1.3 or less) with its min and max, and the load average.
// Memory: resident growth per probe thread of the server monitor (bar 256 KiB).
// Packing text of one receive size (7168 bytes) per body, as a link's window thread would
// hand it on: packed there one read at a time ("inline"), one packer job per read
// ("job_per_read"), or eight reads per job (SubmitChunks, "eight_per_job"); each row gives the
// window thread's CPU time per MiB, the packing's wall-clock MB/s with three packer threads,
// and the send calls per MiB when each job's frames leave in one call.
#include "porthub/channels/monitor/PServerThread.h"
#include "porthub/channels/remote/PPClientRunWnd.h"
#include "porthub/channels/remote/PPClientThreadPing.h"
#include "porthub/channels/remote/PPVSocketListen.h"
#include "common/wire/BinArchive.h"
#include "porthub/core/links/PortDataPacker.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/PortOpData.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/ModulePPClient.h"
#include "porthub/core/model/PortHubState.h"
#include "testpeers/FakeProgServer.h"
#include "testpeers/LoopbackTcp.h"

#include "bench/BenchEcho.h"
#include "bench/BenchSupport.h"
#include "bench/BenchQt.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace qvporthub;

constexpr std::size_t kBulk = 64u << 20;
constexpr int kExchanges = 2000;
const int kRounds = qvbench::Rounds(5);   // each figure, median of five unless QV_BENCH_ROUNDS says

using qvbench::App;
using qvbench::Pump;
using qvbench::PumpUntil;

double Throughput(int fd, const std::string& data, const std::function<void()>& pump)
{
    return qvbench::EchoThroughput(fd, data, pump) / 1e6;
}

double RoundTrip(int fd, const std::function<void()>& pump)
{
    return qvbench::EchoRoundTrip(fd, kExchanges, pump);
}

const char* kCardsJson =
    R"({"osknd":1,"ptype":2,"sver":"3.1","netcards":[{"name":"br-lan","addr":"192.168.1.1","mask":"255.255.255.0"}]})";

int NoAnswer(const std::string&, std::string& text, std::stop_token)
{
    text = "Err: Timeout";
    return -5;
}

// Our path: a started kind-7 channel in fixed mode whose relay holds the client's
// connection, against the fake's gateway echo. The launcher in the program folder starts
// nothing; the client connects where the adapter's tunnel would.
struct COurPath {
    explicit COurPath(const fs::path& dir)
    {
        App();
        CPortHubState& app = PortHubApp();
        app.SetExeDir(dir);
        fs::create_directories(dir / "orvane");
        fs::copy_file("/bin/true", dir / "orvane" / "startorvane", fs::copy_options::overwrite_existing);
        relayPort = qvbench::FreeLoopbackPort();
        ::setenv("QVPORTHUB_RELAY_PORT", std::to_string(relayPort).c_str(), 1);
        server.SetAnswerPort(true);
        server.SetKeepBodies(false);
        // The gateway answers the channel's data (sent as 13) with 73, echoing its body as it
        // came (packed or not), so that the fake's own packing is not what is measured.
        server.SetEchoAsIs(true, PORTOP_PPCLIENT + PORTOP_DATA);
        if (!server.Start())
            return;
        TProgServer s;
        s.m_strName = "bench";
        s.m_strAddr = "127.0.0.1";
        s.m_nPort = server.TcpPort();
        s.m_nHubPort = 9;
        app.m_progServers = {s};
        previousWait = CRTRunWnd::SetWait([](int, int) {});
        auto made = app.m_pModuleMgr->Create(kModulePPClient);
        made->m_strBoxSn = "BENCH";
        made->SetGuid(qvsys::TGuid::New());
        module = static_cast<CModulePPClient*>(app.m_pModuleMgr->Add(std::move(made)));
        auto owned = std::make_unique<CPPClientRunWnd>(*module);
        wnd = owned.get();
        wnd->Create();
        module->AttachRunWnd(std::move(owned));
        wnd->PingThread().SetPingFunction(&NoAnswer);
        wnd->OnGatewayText(9000, kCardsJson);
        wnd->SetControlText(CPPClientRunWnd::IDC_ADAPTER_ADDR, "10.1.1.10");
        wnd->SetControlChecked(IDC_DYNLINK, false);
        wnd->Click(IDC_START);
        if (!wnd->IsRunning() || !PumpUntil([&] { return wnd->LinkState() == 1; }))
            return;
        // Wait until the relay holds this client (the gate opens with the link).
        client = qvpeers::ConnectLoopback(relayPort);
        if (client >= 0 && PumpUntil([&] { return wnd->ClientCount() == 1; }))
            ok = true;
    }
    ~COurPath()
    {
        if (client >= 0)
            ::close(client);
        if (module) {
            wnd->Click(IDC_STOP);
            module->DestroyRunWnd();
            PortHubApp().m_pModuleMgr->Remove(module);
            CRTRunWnd::SetWait(previousWait);
        }
        PortHubApp().m_progServers.clear();
        server.Stop();
        ::unsetenv("QVPORTHUB_RELAY_PORT");
    }
    qvpeers::CFakeProgServer server;
    CModulePPClient* module = nullptr;
    CPPClientRunWnd* wnd = nullptr;
    CRTRunWnd::WaitFn previousWait;
    int relayPort = 0;
    int client = -1;
    bool ok = false;
};

void Sleep1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

template <class Measure>
void Compare(benchmark::State& state, Measure measure, const char* unit)
{
    const fs::path dir = qvbench::TempFolder("pprelay");
    for (auto _ : state) {
        COurPath path(dir);
        qvbench::CEchoServer socatEcho, directEcho;
        if (!path.ok) {
            state.SkipWithError("a path did not come up");
            break;
        }
        qvbench::CSocat relay(socatEcho.port);
        const int socatFd = qvbench::DialLoopback(relay.port);
        const int directFd = qvbench::DialLoopback(directEcho.port);
        qvbench::RoundFigures figures;
        // In turns, each path going first in turn, so that a change in the machine's load
        // falls on all three alike.
        if (socatFd >= 0 && directFd >= 0)
            figures = qvbench::TakeTurns(3, kRounds, [&](int which) {
                if (which == 0)
                    return measure(path.client, [] { Pump(); });
                return measure(which == 1 ? socatFd : directFd, Sleep1ms);
            });
        for (int fd : {socatFd, directFd})
            if (fd >= 0)
                ::close(fd);
        if (!qvbench::AllMeasured(figures, kRounds)) {
            state.SkipWithError("bytes did not come back whole");
            break;
        }
        qvbench::ReportTurns(state, figures, {"ours", "socat", "direct"}, unit, "ours_over_socat");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void BM_PPPathThroughput(benchmark::State& state)
{
    const std::string data = state.range(0) == 0 ? qvbench::EchoIncompressible(kBulk) : qvbench::EchoText(kBulk);
    state.SetLabel(state.range(0) == 0 ? "incompressible" : "text");
    Compare(state, [&](int fd, const std::function<void()>& pump) { return Throughput(fd, data, pump); }, "MBps");
}
void BM_PPPathRoundTrip64(benchmark::State& state) { Compare(state, RoundTrip, "us"); }

struct NullSink : IPServerStatusSink {
    void PostStatus(std::unique_ptr<TPServerStatus>) override {}
};

void BM_ProbeMemoryPerServer(benchmark::State& state)
{
    for (auto _ : state) {
        NullSink sink;
        const long before = qvbench::RssKiB();
        std::vector<std::unique_ptr<CPServerThread>> probes;
        for (int i = 0; i < 200; ++i) {
            probes.push_back(std::make_unique<CPServerThread>(&sink, "S", "127.0.0.1", 9));
            probes.back()->Start();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        state.counters["KiB_per_server"] = static_cast<double>(qvbench::RssKiB() - before) / 200.0;
        for (auto& probe : probes)
            probe->RequestStop();
        probes.clear();
    }
}

double ThreadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_PackReads(benchmark::State& state)
{
    constexpr std::int32_t kRead = 7168;
    constexpr std::size_t kText = 32u << 20;
    const int perJob = static_cast<int>(state.range(0));  // 0: inline
    state.SetLabel(perJob == 0 ? "inline" : perJob == 1 ? "job_per_read" : "eight_per_job");
    const std::string text = qvbench::EchoText(kText);
    const std::string key = "0123456789ABCDEF";
    const std::vector<std::uint8_t> head(48, 0x31);
    std::size_t sends = 0, packed = 0;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        std::atomic<bool> ready{false};
        CPortDataPacker packer([&ready] { ready.store(true); }, 3);
        const auto t0 = Clock::now();
        // The window's CPU: its own packing, or handing the reads over and taking the
        // bodies back; not the time it waits for the packer (a link goes on meanwhile).
        const auto counted = [&cpu](const auto& step) {
            const double c0 = ThreadCpuSeconds();
            step();
            cpu += ThreadCpuSeconds() - c0;
        };
        const auto take = [&] {
            counted([&] {
                for (const CPortDataPacker::TBody& body : packer.TakeReady()) {
                    ++sends;
                    packed += body.bytes.size();
                }
            });
        };
        if (perJob == 0) {
            counted([&] {
                qvwire::CBinArchive ar(kRead + 1024);
                for (std::size_t off = 0; off + kRead <= text.size(); off += kRead) {
                    ar.Reset();
                    ar.WriteRaw(head.data(), static_cast<int>(head.size()));
                    PortDataBody::Write(ar, text.data() + off, kRead, 64, key);
                    ++sends;
                    packed += static_cast<std::size_t>(ar.Length());
                }
            });
        } else {
            const std::size_t step = static_cast<std::size_t>(kRead) * static_cast<std::size_t>(perJob);
            for (std::size_t off = 0; off + step <= text.size(); off += step) {
                counted([&] {
                    if (perJob == 1)
                        packer.Submit(102, head, text.data() + off, kRead, 64, key);
                    else
                        packer.SubmitChunks(102, head, text.data() + off, static_cast<std::int32_t>(step), kRead, 64,
                                            key);
                });
                if (ready.exchange(false))
                    take();
                // As a link holds its local side: no more than a MiB waits to be packed.
                while (packer.WaitingBytes() > (1u << 20)) {
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                    take();
                }
            }
            packer.WaitReady();
            take();
        }
        wall += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const double mib = static_cast<double>(state.iterations()) * static_cast<double>(kText) / (1u << 20);
    state.counters["window_cpu_us_per_MiB"] = cpu * 1e6 / mib;
    state.counters["pack_MBps"] = mib * (1u << 20) / wall / 1e6;
    state.counters["sends_per_MiB"] = static_cast<double>(sends) / mib;
    state.counters["packed_ratio"] = static_cast<double>(packed) / (mib * (1u << 20));
    double load[1] = {0};
    if (::getloadavg(load, 1) == 1)
        state.counters["load_1min"] = load[0];
}

} // namespace

BENCHMARK(BM_PackReads)->Arg(0)->Arg(1)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PPPathThroughput)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PPPathRoundTrip64)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProbeMemoryPerServer)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
