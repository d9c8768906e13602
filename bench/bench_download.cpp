// The updater's package download against curl, from the same local http.server: a 256 MiB
// package, rounds taken in turns by ours, `curl -s -o FILE URL` followed by an fsync of its
// file, and the same curl without the fsync. Each timed run writes a new file (the previous
// one is removed outside the timed window) and starts after a sync, so no run pays for the
// write-back of another's bytes. Ours makes its file durable before it reports the transfer
// done, so the comparison row is ours against curl with the fsync: both then do the same
// durable work (ours_over_curl, the median of the rounds' ratios with their spread: below 1.2
// is the goal). The rows without the fsync (curl_nofsync_ms, ours_over_curl_nofsync) and the
// fsync alone (fsync_ms) say what the durability costs; the trailer check after our transfer
// is timed apart (check_ms).
#include "common/wire/Crypto.h"
#include "patcher/core/WebTaskMgr.h"
#include "testpeers/PackageHttpServer.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kSize = 256u << 20;
constexpr int kRounds = 7;

// Notes when the transfer ended (the "100.00" report) and when the check ended.
class Timing : public qvpatcher::IWebReportSink {
public:
    void PostProgress(qvpatcher::TWebCommLog report) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (report.kind == qvpatcher::WEBLOG_PROGRESS && report.text == "100.00")
            transferEnd = Clock::now();
        if (report.kind == qvpatcher::WEBLOG_DONE)
            result = report.result;
    }
    std::mutex m_lock;
    Clock::time_point transferEnd;
    int result = 1;
};

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// curl into a new file out; with fsync, its file is made durable inside the timed window.
// 0 when curl failed or the file is not whole; the fsync alone goes to fsyncMs.
double CurlMs(const std::string& url, const fs::path& out, bool fsync, double& fsyncMs)
{
    std::vector<std::string> args = {"curl", "-s", "-o", out.string(), url};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return 0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (fsync) {
        const auto synced = Clock::now();
        const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
            status = -1;
        if (fd >= 0)
            ::close(fd);
        fsyncMs = Ms(Clock::now() - synced);
    }
    const double ms = Ms(Clock::now() - start);
    std::error_code ec;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || fs::file_size(out, ec) != kSize)
        return 0;
    return ms;
}

void BM_PackageDownload(benchmark::State& state)
{
    const fs::path root = fs::temp_directory_path() / ("qvbench-download-" + std::to_string(::getpid()));
    fs::create_directories(root / "www" / "qvmodulesv10");
    qvpatcher::PatcherFolders folders{root / "app", root / "app" / "QVStoreCache" / "ClientModules"};
    fs::create_directories(folders.cacheDir);
    // Bytes whose trailer is their MD5: all the download looks at.
    std::string package(kSize - 16, '\0');
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i + 8 <= package.size(); i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(package.data() + i, &v, 8);
    }
    const auto digest = qvwire::Md5(package.data(), package.size());
    package.append(reinterpret_cast<const char*>(digest.data()), 16);
    std::ofstream(root / "www" / "qvmodulesv10" / "1_Big.bin", std::ios::binary) << package;

    qvpeers::CPackageHttpServer http;
    if (!http.Start(root / "www")) {
        state.SkipWithError("python3 http.server did not start");
        return;
    }
    Timing timing;
    qvpatcher::CWebTaskMgr mgr(folders, http.BaseUrl("/qvmodulesv10/"), timing);
    mgr.Start();
    qvpatcher::CWebTask task;
    task.kind = 1;
    task.name = "Big";
    task.version = "1.0.0.2";
    task.length = static_cast<std::int32_t>(package.size());
    task.check = qvpatcher::PackageCheckText(digest.data());
    package.clear();
    package.shrink_to_fit();

    const auto cached = qvpatcher::CachedPackagePath(folders, qvpatcher::CQVModule(task.kind, task.name));
    const std::string url = http.BaseUrl("/qvmodulesv10/1_Big.bin");
    for (auto _ : state) {
        std::vector<double> check, fsyncs;
        std::string failure;
        const qvbench::RoundFigures figures = qvbench::TakeTurns(3, kRounds, [&](int path) -> double {
            // A new file for every run, and nothing of an earlier run left to write back.
            std::error_code ec;
            if (cached)
                fs::remove(*cached, ec);
            fs::remove(root / "curl.bin", ec);
            ::sync();
            if (path != 0) {
                double fsyncMs = 0;
                const double ms = CurlMs(url, root / "curl.bin", path == 1, fsyncMs);
                if (path == 1 && ms > 0)
                    fsyncs.push_back(fsyncMs);
                return ms;
            }
            std::string message;
            const auto start = Clock::now();
            const int rc = mgr.Download(task, message);
            const auto end = Clock::now();
            if (rc != 0) {
                failure = message;
                return 0;
            }
            check.push_back(Ms(end - timing.transferEnd));
            return Ms(timing.transferEnd - start);
        });
        if (!qvbench::AllMeasured(figures, kRounds)) {
            state.SkipWithError(failure.empty() ? "curl did not fetch the whole package" : failure.c_str());
            break;
        }
        qvbench::ReportTurns(state, figures, {"ours", "curl", "curl_nofsync"}, "ms", "ours_over_curl_nofsync", 0, 2);
        qvbench::ReportTurns(state, figures, {"ours", "curl", "curl_nofsync"}, "ms", "ours_over_curl", 0, 1);
        state.counters["check_ms"] = qvbench::Median(check);
        state.counters["fsync_ms"] = qvbench::Median(fsyncs);
    }
    mgr.Stop();
    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace

BENCHMARK(BM_PackageDownload)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
