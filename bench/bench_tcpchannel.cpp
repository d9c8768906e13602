// The TCP channel (kind 1, fixed mode, one local client) and the multi-session TCP channel
// (kind 4, one session) against a direct connection and socat, all carrying bytes to an
// echo on loopback:
//   ours:   client -> channel's listener -> RT link -> fake programming server, whose gateway
//           side echoes the data -> back to the client;
//   direct: client -> TCP echo server;
//   socat:  client -> socat TCP-LISTEN -> the same echo server.
// Throughput: 64 MiB written and read back at once, incompressible bytes and text; round
// trip: one 64-byte exchange at a time, median of 1000. Each path is measured in 5 rounds
// taken in turns; rows carry the medians of all three, ours_over_socat (the median of the
// rounds' ratios; throughput: above 1 is faster; round trip: below 1 is faster) with its
// min and max, and the load average. Incompressible chunks go raw where a sample of them
// does not shrink, which is what makes that row's figure.
// Packing: zlib's reused stream against libdeflate's one-shot compressor on 7 KiB chunks,
// and the port data's own chunk compressor on 64 KiB (the channel's reads), MB/s of input.
// Quick connects: 300 connections, each closed at once (a port scan), to a started channel
// of kind 1 and of kind 4 in turns: seconds for all of them, and kind1_over_kind4 (kind 1's
// backlog is 32, kind 4's 1024: past 33 waiting, a connect waits for its SYN's resend).
// Accepts: 30 connections waiting at once (within both backlogs), kept open, in turns:
// milliseconds per connection until the window has taken them all, and kind1_over_kind4.
// Memory: resident growth per stopped TCP channel (50 of them) and per idle session of a
// started multi-session channel (200 of them).
#include "bench/BenchEcho.h"
#include "bench/BenchSupport.h"
#include "bench/PortHubBench.h"
#include "common/wire/ZStream.h"
#include "porthub/channels/net/TCPClientRunWnd.h"
#include "porthub/channels/net/TCPClientMSRunWnd.h"
#include "porthub/channels/net/VLSocketMSListen.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/ModuleTCPClient.h"
#include "porthub/core/model/ModuleTCPClientMS.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace qvporthub;
using namespace qvbench;

constexpr std::size_t kBulk = 64u << 20;
constexpr int kExchanges = 1000;
const int kRounds = qvbench::Rounds(5);
constexpr std::size_t kChunk = 7168;

void Sleep1() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Heap bytes in use: finer than RSS, which pages freed by earlier rows may absorb (not for
// the channels: their large archives are allocated but committed only on first use).
double HeapKiB()
{
    return static_cast<double>(mallinfo2().uordblks) / 1024.0;
}

std::string Text(std::size_t n) { return EchoText(n); }

// One client through the path at port.
double Throughput(int port, const std::string& data, const std::function<void()>& pump)
{
    const int fd = DialLoopback(port);
    const double rate = fd < 0 ? 0.0 : EchoThroughput(fd, data, pump) / (1 << 20);
    ::close(fd);
    return rate;
}

double RoundTrip(int port, const std::function<void()>& pump)
{
    const int fd = DialLoopback(port);
    const double us = fd < 0 ? 0.0 : EchoRoundTrip(fd, kExchanges, pump);
    ::close(fd);
    return us;
}

// A kind-1 or kind-4 channel in fixed mode, stopped, with its window.
template <class M, class W>
M& AddTcpChannel(std::int32_t kind, W** wndOut)
{
    auto made = PortHubApp().m_pModuleMgr->Create(kind);
    made->m_strBoxSn = "BENCH";
    made->SetGuid(qvsys::TGuid::New());
    auto& module = static_cast<M&>(*PortHubApp().m_pModuleMgr->Add(std::move(made)));
    module.m_nListenPort = FreeLoopbackPort();
    module.m_params.m_strTcpTarAddr = "192.168.1.10";
    module.m_params.m_nTcpTarPort = 102;
    module.m_params.m_strTcpBindAddr = "0.0.0.0";
    auto wnd = std::make_unique<W>(module);
    wnd->Create();
    wnd->SetControlChecked(IDC_DYNLINK, false);
    if (wndOut)
        *wndOut = wnd.get();
    module.AttachRunWnd(std::move(wnd));
    return module;
}

// A started channel, its link up.
template <class M, class W, std::int32_t Kind>
struct CRunningChannel : CEchoProgServer {
    CRunningChannel()
    {
        module = &AddTcpChannel<M, W>(Kind, &wnd);
        wnd->Click(IDC_START);
        ok = ok && module->m_bRunning && PumpUntil([&] { return wnd->LinkState() == 1; });
    }
    ~CRunningChannel()
    {
        wnd->Click(IDC_STOP);
        PortHubApp().m_pModuleMgr->Remove(module);
    }
    M* module = nullptr;
    W* wnd = nullptr;
};
using CKind1Path = CRunningChannel<CModuleTCPClient, CTCPClientRunWnd, kModuleTcpClient>;
using CKind4Path = CRunningChannel<CModuleTCPClientMS, CTCPClientMSRunWnd, kModuleTcpClientMS>;

// Rounds take the channel, socat and the direct connection in turns, each going first in
// turn, each on a new connection; the row carries each path's median and the spread of the
// rounds' ratios.
template <class Path, class Measure>
void Compare(benchmark::State& state, Measure measure, const char* unit)
{
    for (auto _ : state) {
        CEchoServer echo;
        Path path;
        if (!path.ok) {
            state.SkipWithError("the channel did not come up");
            return;
        }
        CSocat relay(echo.port);
        const RoundFigures figures = TakeTurns(3, kRounds, [&](int which) {
            if (which == 0)
                return measure(path.module->m_nListenPort, [] { Pump(); });
            return measure(which == 1 ? relay.port : echo.port, Sleep1);
        });
        if (!AllMeasured(figures, kRounds)) {
            state.SkipWithError("bytes did not come back whole");
            return;
        }
        ReportTurns(state, figures, {"ours", "socat", "direct"}, unit, "ours_over_socat");
    }
}

// Arguments: data (0 incompressible, 1 text), channel kind (1 or 4).
void BM_TcpChannelEchoThroughput(benchmark::State& state)
{
    const std::string data = state.range(0) == 0 ? Incompressible(kBulk) : Text(kBulk);
    const auto measure = [&](int port, const std::function<void()>& pump) { return Throughput(port, data, pump); };
    state.SetLabel(std::string(state.range(0) == 0 ? "incompressible" : "text") + ", kind " +
                   std::to_string(state.range(1)));
    if (state.range(1) == kModuleTcpClientMS)
        Compare<CKind4Path>(state, measure, "MiBps");
    else
        Compare<CKind1Path>(state, measure, "MiBps");
}

void BM_TcpChannelRoundTrip64(benchmark::State& state)
{
    state.SetLabel("kind " + std::to_string(state.range(0)));
    if (state.range(0) == kModuleTcpClientMS)
        Compare<CKind4Path>(state, RoundTrip, "us");
    else
        Compare<CKind1Path>(state, RoundTrip, "us");
}

// zlib's compress() on the reused stream against libdeflate's one-shot zlib compressor.
void BM_PackChunk(benchmark::State& state)
{
    const std::string data = state.range(0) == 0 ? Incompressible(kChunk * 64) : Text(kChunk * 64);
    state.SetLabel(state.range(0) == 0 ? "incompressible" : "text");
    const int level = static_cast<int>(state.range(1));
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::string out;
    std::vector<char> one(kChunk + 64);
    double zlibSeconds = 0, ldSeconds = 0;
    std::size_t zlibBytes = 0, ldBytes = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (std::size_t off = 0; off < data.size(); off += kChunk) {
            qvwire::ZDeflate(data.data() + off, kChunk, kChunk + 64, out);
            zlibBytes += out.size();
        }
        zlibSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        t0 = Clock::now();
        for (std::size_t off = 0; off < data.size(); off += kChunk)
            ldBytes += libdeflate_zlib_compress(c, data.data() + off, kChunk, one.data(), one.size());
        ldSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    libdeflate_free_compressor(c);
    // The program's chunk packer on what one local read gives (64 KiB).
    constexpr std::size_t kRead = 65536;
    const auto t0 = Clock::now();
    std::size_t chunkBytes = 0;
    for (std::size_t off = 0; off + kRead <= data.size(); off += kRead) {
        qvwire::ZDeflateChunk(data.data() + off, kRead, kRead + 1024, out);
        chunkBytes += out.size();
    }
    const double chunkSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double chunkIn = static_cast<double>(data.size() / kRead * kRead);
    state.counters["chunk64k_MBps"] = chunkIn / chunkSeconds / 1e6;
    state.counters["chunk64k_ratio"] = chunkBytes / chunkIn;
    const double in = static_cast<double>(state.iterations() * data.size());
    state.counters["zlib_stream_MBps"] = in / zlibSeconds / 1e6;
    state.counters["libdeflate_MBps"] = in / ldSeconds / 1e6;
    state.counters["libdeflate_over_zlib"] = zlibSeconds / ldSeconds;
    state.counters["zlib_ratio"] = zlibBytes / in;
    state.counters["libdeflate_ratio"] = ldBytes / in;
}

// Seconds for n connections to port made one after another and each closed at once, from
// another thread while this one runs the window's events; 0 when one failed.
double QuickConnects(int port, int n)
{
    std::atomic<bool> done{false};
    double seconds = 0;
    std::thread scanner([&] {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto t0 = Clock::now();
        bool all = true;
        for (int i = 0; i < n && all; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            all = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
            if (fd >= 0)
                ::close(fd);
        }
        seconds = all ? std::chrono::duration<double>(Clock::now() - t0).count() : 0.0;
        done = true;
    });
    PumpUntil([&] { return done.load(); }, std::chrono::seconds(300));
    scanner.join();
    // What the scan left behind settles before the next round.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return seconds;
}

void BM_QuickConnects(benchmark::State& state)
{
    constexpr int kConnects = 300;
    for (auto _ : state) {
        const RoundFigures figures = TakeTurns(2, kRounds, [&](int which) {
            if (which == 0) {
                CKind1Path path;
                return path.ok ? QuickConnects(path.module->m_nListenPort, kConnects) : 0.0;
            }
            CKind4Path path;
            return path.ok ? QuickConnects(path.module->m_nListenPort, kConnects) : 0.0;
        });
        if (!AllMeasured(figures, kRounds)) {
            state.SkipWithError("a connect failed or a channel did not come up");
            return;
        }
        ReportTurns(state, figures, {"kind1", "kind4"}, "s", "kind1_over_kind4");
    }
}

// Milliseconds per connection for the window to take n connections that wait at once (the
// clock starts once all of them are connected); 0 when it did not.
template <class Path, class Taken>
double AcceptMs(int n, Taken taken)
{
    Path path;
    if (!path.ok)
        return 0.0;
    std::vector<int> fds;
    for (int i = 0; i < n; ++i)
        fds.push_back(DialLoopback(path.module->m_nListenPort));
    const auto t0 = Clock::now();
    const bool all = PumpUntil([&] { return taken(path) == n; });
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / n;
    for (int fd : fds)
        ::close(fd);
    return all ? ms : 0.0;
}

void BM_Accepts(benchmark::State& state)
{
    constexpr int kWaiting = 30;
    for (auto _ : state) {
        const RoundFigures figures = TakeTurns(2, kRounds, [&](int which) {
            if (which == 0)
                return AcceptMs<CKind1Path>(kWaiting, [](CKind1Path& p) { return p.wnd->ClientCount(); });
            return AcceptMs<CKind4Path>(kWaiting, [](CKind4Path& p) { return p.wnd->Listener()->GetSessionCount(); });
        });
        if (!AllMeasured(figures, kRounds)) {
            state.SkipWithError("a channel did not take every connection");
            return;
        }
        ReportTurns(state, figures, {"kind1", "kind4"}, "ms_per_accept", "kind1_over_kind4");
    }
}

void BM_StoppedTcpChannelMemory(benchmark::State& state)
{
    App();
    for (auto _ : state) {
        std::vector<CModule*> modules;
        Pump();
        const long before = RssKiB();
        for (int i = 0; i < 50; ++i)
            modules.push_back(&AddTcpChannel<CModuleTCPClient, CTCPClientRunWnd>(kModuleTcpClient, nullptr));
        Pump();
        state.counters["KiB_per_stopped_channel"] = static_cast<double>(RssKiB() - before) / 50.0;
        for (CModule* module : modules)
            PortHubApp().m_pModuleMgr->Remove(module);
    }
}

// Idle sessions of a started multi-session channel (kind 4), its RT link up.
void BM_IdleSessionMemory(benchmark::State& state)
{
    constexpr int kSessions = 200;
    for (auto _ : state) {
        CRunningChannel<CModuleTCPClientMS, CTCPClientMSRunWnd, kModuleTcpClientMS> path;
        if (!path.ok) {
            state.SkipWithError("the channel did not come up");
            return;
        }
        Pump();
        const long before = RssKiB();
        const double heapBefore = HeapKiB();
        std::vector<int> visitors;
        for (int i = 0; i < kSessions; ++i)
            visitors.push_back(DialLoopback(path.module->m_nListenPort));
        const bool all = PumpUntil([&] { return path.wnd->Listener()->GetSessionCount() == kSessions; });
        const long after = RssKiB();
        const double heapAfter = HeapKiB();
        for (int fd : visitors)
            ::close(fd);
        if (!all) {
            state.SkipWithError("not every session was accepted");
            return;
        }
        state.counters["KiB_per_idle_session"] = static_cast<double>(after - before) / kSessions;
        state.counters["heap_KiB_per_idle_session"] = (heapAfter - heapBefore) / kSessions;
    }
}

} // namespace

BENCHMARK(BM_TcpChannelEchoThroughput)
    ->Args({0, kModuleTcpClient})
    ->Args({1, kModuleTcpClient})
    ->Args({0, kModuleTcpClientMS})
    ->Args({1, kModuleTcpClientMS})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_TcpChannelRoundTrip64)
    ->Arg(kModuleTcpClient)
    ->Arg(kModuleTcpClientMS)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_QuickConnects)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Accepts)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackChunk)->Args({0, 1})->Args({1, 1})->Args({0, 6})->Args({1, 6})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoppedTcpChannelMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleSessionMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
