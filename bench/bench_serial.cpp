// The serial channel (kind 0, fixed mode) against socat, both carrying a pty's bytes to an
// echo behind them on loopback:
//   ours:  a program on the port link -> virtual port -> RT link -> fake programming server,
//          whose gateway side echoes the data -> back into the port;
//   socat: PTY,link=...,raw,echo=0 <-> TCP to an echo server.
// Throughput: 16 MiB of incompressible bytes, and of text, written and read back at once;
// round trip: one 64-byte exchange at a time, median of 500. Both paths are measured in turns,
// kRounds times, each going first in turn. The rows carry both medians, the median of the
// rounds' ratios (ours_over_socat: above 1 is faster for throughput; below 1 is faster for
// the round trip) with its min and max, and the load average.
// Memory: the resident growth per stopped serial channel (50 of them), and the threads the
// serial layer adds for 8 attached ports (one serves them all).
#include "common/sys/VirtualSerial.h"
#include "porthub/channels/frame/RTRunWnd.h"
#include "porthub/channels/serial/SerialRunWnd.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/ModuleSerial.h"
#include "porthub/core/model/PortHubState.h"
#include "testpeers/FakeProgServer.h"

#include "bench/BenchEcho.h"
#include "bench/BenchSupport.h"
#include "bench/BenchQt.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace qvporthub;

constexpr std::size_t kBulk = 16u << 20;
constexpr int kExchanges = 500;
const int kRounds = qvbench::Rounds(5);   // each figure, median of five unless QV_BENCH_ROUNDS says

using qvbench::App;
using qvbench::Pump;
using qvbench::PumpUntil;


int Threads()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

int OpenRaw(const fs::path& link)
{
    const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

double Throughput(int fd, const std::string& data, const std::function<void()>& pump)
{
    return qvbench::EchoThroughput(fd, data, pump) / (1 << 20);
}

double RoundTrip(int fd, const std::function<void()>& pump)
{
    return qvbench::EchoRoundTrip(fd, kExchanges, pump);
}

// socat relaying a pty to a TCP echo server, nodelay on its TCP side.
struct CSocatPath {
    CSocatPath(const fs::path& dir)
    {
        link = dir / "SOCAT";
        const std::string pty = "PTY,link=" + link.string() + ",raw,echo=0";
        const std::string tcp = "TCP:127.0.0.1:" + std::to_string(echo.port) + ",nodelay";
        const char* argv[] = {"socat", "-b", "65536", pty.c_str(), tcp.c_str(), nullptr};
        posix_spawnp(&pid, "socat", nullptr, nullptr, const_cast<char**>(argv), environ);
        for (int i = 0; i < 500 && !fs::exists(link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~CSocatPath()
    {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    qvbench::CEchoServer echo;
    pid_t pid = 0;
    fs::path link;
};

// Our path: a started kind-0 channel in fixed mode against the fake's gateway echo.
struct COurPath {
    explicit COurPath(const fs::path& dir)
    {
        App();
        qvsys::FtVspcSetPortFolder(dir);
        qvsys::FtVspcApiInitA();
        PortHubApp().m_bVspcReady = 1;
        server.SetAnswerPort(true);  // its gateway echoes the data
        server.SetKeepBodies(false);
        server.Start();
        TProgServer s;
        s.m_strName = "bench";
        s.m_strAddr = "127.0.0.1";
        s.m_nPort = server.TcpPort();
        s.m_nHubPort = 9;
        PortHubApp().m_progServers = {s};
        CRTRunWnd::SetWait([](int, int) {});
        auto made = PortHubApp().m_pModuleMgr->Create(kModuleSerial);
        made->m_strBoxSn = "BENCH";
        made->SetGuid(qvsys::TGuid::New());
        static_cast<CModuleSerial&>(*made).m_strLocalPort = "COMB1";
        module = static_cast<CModuleSerial*>(PortHubApp().m_pModuleMgr->Add(std::move(made)));
        auto owned = std::make_unique<CSerialRunWnd>(*module);
        wnd = owned.get();
        wnd->Create();
        module->AttachRunWnd(std::move(owned));
        wnd->SetControlChecked(IDC_DYNLINK, false);
        wnd->Click(IDC_START);
        ok = module->m_bRunning && PumpUntil([&] { return wnd->LinkState() == 1; });
        link = dir / "COMB1";
    }
    ~COurPath()
    {
        wnd->Click(IDC_STOP);
        PortHubApp().m_pModuleMgr->Remove(module);
        server.Stop();
        qvsys::FtVspcApiClose();
    }
    qvpeers::CFakeProgServer server;
    CModuleSerial* module = nullptr;
    CSerialRunWnd* wnd = nullptr;
    bool ok = false;
    fs::path link;
};



template <class Measure>
void Compare(benchmark::State& state, Measure measure, const char* unit)
{
    const fs::path dir = qvbench::TempFolder("serial");
    for (auto _ : state) {
        COurPath path(dir);
        CSocatPath relay(dir);
        const int ourFd = path.ok ? OpenRaw(path.link) : -1;
        const int socatFd = OpenRaw(relay.link);
        qvbench::RoundFigures figures;
        // In turns, each going first in turn, so that a change in the machine's load falls
        // on both alike.
        if (ourFd >= 0 && socatFd >= 0)
            figures = qvbench::TakeTurns(2, kRounds, [&](int which) {
                if (which == 0)
                    return measure(ourFd, [] { Pump(); });
                return measure(socatFd, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
            });
        for (int fd : {ourFd, socatFd})
            if (fd >= 0)
                ::close(fd);
        if (!qvbench::AllMeasured(figures, kRounds)) {
            state.SkipWithError("a path did not come up or bytes did not come back whole");
            break;
        }
        qvbench::ReportTurns(state, figures, {"ours", "socat"}, unit, "ours_over_socat");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void BM_SerialEchoThroughput(benchmark::State& state)
{
    const std::string data = state.range(0) == 0 ? qvbench::EchoIncompressible(kBulk) : qvbench::EchoText(kBulk);
    state.SetLabel(state.range(0) == 0 ? "incompressible" : "text");
    Compare(state, [&](int fd, const std::function<void()>& pump) { return Throughput(fd, data, pump); }, "MiBps");
}
void BM_SerialRoundTrip64(benchmark::State& state) { Compare(state, RoundTrip, "us"); }

void BM_SerialStoppedChannelMemory(benchmark::State& state)
{
    App();
    const fs::path dir = qvbench::TempFolder("serial");
    qvsys::FtVspcSetPortFolder(dir);
    qvsys::FtVspcApiInitA();
    for (auto _ : state) {
        std::vector<CModule*> modules;
        const long before = qvbench::RssKiB();
        for (int i = 0; i < 50; ++i) {
            auto made = PortHubApp().m_pModuleMgr->Create(kModuleSerial);
            made->SetGuid(qvsys::TGuid::New());
            CModule* module = PortHubApp().m_pModuleMgr->Add(std::move(made));
            auto wnd = std::make_unique<CSerialRunWnd>(static_cast<CModuleSerial&>(*module));
            wnd->Create();
            module->AttachRunWnd(std::move(wnd));
            modules.push_back(module);
        }
        Pump();
        state.counters["KiB_per_stopped_channel"] = static_cast<double>(qvbench::RssKiB() - before) / 50.0;

        qvsys::FtVspcApiClose();
        const int threadsBefore = Threads();
        qvsys::FtVspcApiInitA();
        for (int i = 0; i < 8; ++i) {
            const std::string name = "COMM" + std::to_string(i);
            qvsys::FtVspcCreatePortA(name.c_str());
            qvsys::FtVspcAttachA(name.c_str(), nullptr, nullptr);
        }
        state.counters["layer_threads_for_8_ports"] = Threads() - threadsBefore;
        for (CModule* module : modules)
            PortHubApp().m_pModuleMgr->Remove(module);
    }
    qvsys::FtVspcApiClose();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace

BENCHMARK(BM_SerialEchoThroughput)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SerialRoundTrip64)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SerialStoppedChannelMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
