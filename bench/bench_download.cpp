// The updater's package download against curl, from the same local http.server:
// a 256 MiB package, five runs alternating ours and `curl -s -o FILE URL`. The rows carry
// the median transfer times and their ratio (ours_over_curl: below 1.2 is the goal); the
// trailer check after our transfer is timed apart (check_ms).
#include "common/wire/Crypto.h"
#include "patcher/core/WebTaskMgr.h"
#include "testpeers/PackageHttpServer.h"

#include <benchmark/benchmark.h>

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

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kSize = 256u << 20;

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

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double CurlMs(const std::string& url, const fs::path& out)
{
    std::vector<std::string> args = {"curl", "-s", "-o", out.string(), url};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return Ms(Clock::now() - start);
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

    for (auto _ : state) {
        std::vector<double> ours, curl, check;
        for (int run = 0; run < 5; ++run) {
            std::string message;
            const auto start = Clock::now();
            const int rc = mgr.Download(task, message);
            const auto end = Clock::now();
            if (rc != 0) {
                state.SkipWithError(message.c_str());
                break;
            }
            ours.push_back(Ms(timing.transferEnd - start));
            check.push_back(Ms(end - timing.transferEnd));
            curl.push_back(CurlMs(http.BaseUrl("/qvmodulesv10/1_Big.bin"), root / "curl.bin"));
        }
        if (ours.size() == 5) {
            state.counters["ours_ms"] = Median(ours);
            state.counters["curl_ms"] = Median(curl);
            state.counters["ours_over_curl"] = Median(ours) / Median(curl);
            state.counters["check_ms"] = Median(check);
        }
    }
    mgr.Stop();
    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace

BENCHMARK(BM_PackageDownload)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
