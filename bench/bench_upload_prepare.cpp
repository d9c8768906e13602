// Preparing the largest upload of the maintenance window (the file read, its digest, the
// packed image and its pieces, as the window's upload does before the first piece leaves)
// against zlib compressing the same bytes in memory, in the same run. Two files: a tag
// database (text that packs well) and a firmware package (mostly packed already). Each
// prints its ratio (the goal: within 1.5 times zlib).
#include "console/fleet/XProjectSyncWnd.h"
#include "console/platform/RMFileSender.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace qvconsole;
namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;
// Seconds of the fastest pass under each label. The benchmarks write "zlib " or "prepare " plus
// the sample's name and main looks up the same strings, so a prefix must change in both places.
std::map<std::string, double> g_seconds;

// The largest file that travels.
constexpr std::size_t kFileBytes = static_cast<std::size_t>(kRMFileMaxBytes);
constexpr std::int32_t kPieceSize = 10240;

// Keeps the minimum, not the mean: passes of 0.30, 0.25 and 0.28 s leave 0.25. The library may
// call a benchmark function several times while it settles the iteration count, and the minimum
// runs over all those calls.
void Note(const std::string& name, Clock::time_point t0)
{
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    auto it = g_seconds.find(name);
    if (it == g_seconds.end() || s < it->second)
        g_seconds[name] = s;
}

std::vector<std::uint8_t> TagDbBytes()
{
    std::string s;
    // The loop stops only once the size is reached, so the last line may overshoot by up to about
    // 100 bytes; the spare 256 spare a reallocation.
    s.reserve(kFileBytes + 256);
    std::mt19937 gen(11);
    for (int i = 0; s.size() < kFileBytes; ++i)
        s += "<tag id=\"" + std::to_string(i) + "\" name=\"AI_" + std::to_string(gen() % 4096) +
             "\" addr=\"40" + std::to_string(gen() % 10000) + "\" type=\"float\" scale=\"" +
             std::to_string(gen() % 100) + ".5\" desc=\"泵站压力\"/>\r\n";
    // Cuts back to the exact size, usually in the middle of a tag.
    s.resize(kFileBytes);
    return {s.begin(), s.end()};
}

// Runs of random bytes between stretches of tables, as an archive with a few stored members.
std::vector<std::uint8_t> FirmwareBytes()
{
    std::vector<std::uint8_t> v(kFileBytes);
    std::mt19937 gen(5);
    // The first 64 KiB of every 512 KiB is the table: i / 7 cut to a byte repeats each value seven
    // times and starts over after 1792 bytes. Offsets 65536 to 524287 are random, and 524288
    // begins the next table.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = (i / 65536) % 8 == 0 ? static_cast<std::uint8_t>(i / 7) : static_cast<std::uint8_t>(gen());
    return v;
}

// A sample's place in kSamples is also its benchmark argument, its index in g_bytes and the number
// in its file name.
struct TSample {
    const char* name;
    std::vector<std::uint8_t> (*make)();
    int md5;
};
const TSample kSamples[] = {{"tag database", TagDbBytes, 0}, {"firmware", FirmwareBytes, 1}};

fs::path SampleFile(int i)
{
    return fs::temp_directory_path() / ("qv_bench_upload_" + std::to_string(i) + ".bin");
}

// Filled by main before the benchmarks run, in the order of kSamples.
std::vector<std::vector<std::uint8_t>> g_bytes;

void BM_ZlibCompress(benchmark::State& state)
{
    const int i = static_cast<int>(state.range(0));
    const auto& data = g_bytes[i];
    // Room for zlib's worst case, allocated outside the timed part.
    std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(data.size())));
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Capacity going in, compressed length coming out, so it is set again for each pass.
        uLongf n = static_cast<uLongf>(out.size());
        compress(out.data(), &n, data.data(), static_cast<uLong>(data.size()));
        benchmark::DoNotOptimize(n);
        Note(std::string("zlib ") + kSamples[i].name, t0);
    }
    state.SetLabel(kSamples[i].name);
}

void BM_PrepareUpload(benchmark::State& state)
{
    const int i = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // A new object each pass, so the file's loading is timed every time.
        CXProjectTFile file(nullptr, SampleFile(i), kPieceSize, 30, 1, {}, "db.xml");
        std::string error;
        if (file.LoadForUpload(error, kSamples[i].md5) != 0) {
            state.SkipWithError(error.c_str());
            break;
        }
        // Declared after file, whose buffer it is given, and so destroyed before it. Both are
        // destroyed after Note, which leaves their cleanup out of the ratio but not out of the
        // benchmark's own time.
        CRMFileSender sender{RMFileLinkHooks{}};
        std::string log;
        if (sender.StartFileSend("QV10010001", 1, kPieceSize, 30, file.m_buffer.data(), file.m_buffer.size(),
                                 log) != 0) {
            state.SkipWithError(log.c_str());
            break;
        }
        benchmark::DoNotOptimize(sender.Job());
        Note(std::string("prepare ") + kSamples[i].name, t0);
    }
    state.SetLabel(kSamples[i].name);
}

} // namespace

BENCHMARK(BM_ZlibCompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareUpload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    for (int i = 0; i < 2; ++i) {
        g_bytes.push_back(kSamples[i].make());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a benchmark reads it.
        std::ofstream(SampleFile(i), std::ios::binary)
            .write(reinterpret_cast<const char*>(g_bytes.back().data()), std::streamsize(g_bytes.back().size()));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const TSample& s : kSamples) {
        const double prep = g_seconds[std::string("prepare ") + s.name];
        const double base = g_seconds[std::string("zlib ") + s.name];
        // A label that never ran reads as 0 here, so a filter that leaves zlib out prints no
        // ratio. With 0.3 s against 0.2 s the line ends in 1.50x.
        if (base > 0)
            std::printf("%s, %zu bytes: prepared in %.1f ms, zlib alone %.1f ms, ratio %.2fx\n", s.name, kFileBytes,
                        prep * 1e3, base * 1e3, prep / base);
    }
    // With an error code, a failed removal does not throw.
    std::error_code ec;
    for (int i = 0; i < 2; ++i)
        fs::remove(SampleFile(i), ec);
    std::fflush(stdout);
    return 0;
}
