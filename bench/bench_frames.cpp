// Frame writing, the CRC and frame assembly, each beside a reference timed in the same run:
// zlib's crc32 and memcpy over the same bytes. "ratio_vs_memcpy" is assembly throughput over
// memcpy throughput (goals: 64 KiB frames at least 0.5, 1460-byte frames at least 0.25).
#include "common/wire/Crc.h"
#include "common/wire/RPFrame.h"
#include "common/wire/RPFrameAssembler.h"
#include "common/wire/RPReaderConfig.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

using namespace qvwire;

namespace {

constexpr std::size_t kPayload = 64 * 1024;
constexpr std::size_t kStreamBytes = 1024 * 1024; // about this much per iteration

class PooledFrame final : public IQVRPFrame {
public:
    ~PooledFrame() override = default;
    void SetHeader(const void* h) override { std::memcpy(header, h, 12); }
    void SetBody(const void* data, int length) override
    {
        body.resize(length > 0 && data ? std::size_t(length) : 0);
        if (!body.empty())
            std::memcpy(body.data(), data, body.size());
    }
    std::uint8_t header[12];
    std::vector<std::uint8_t> body;
};

// An owner that recycles its frames, as a socket with a frame pool would.
class PoolSocket final : public IQVSocket {
public:
    ~PoolSocket() override
    {
        for (auto* f : m_pool)
            delete f;
    }
    IQVRPFrame* CreateFrame() override
    {
        if (m_pool.empty())
            return new PooledFrame;
        auto* f = m_pool.back();
        m_pool.pop_back();
        return f;
    }
    void ReleaseFrame(IQVRPFrame* f) override { m_pool.push_back(static_cast<PooledFrame*>(f)); }
    void OnParseResult(int) override {}
    std::size_t Drain(CRPFrameAssembler& a)
    {
        std::size_t bytes = 0;
        while (auto* f = static_cast<PooledFrame*>(a.TakeFrame())) {
            bytes += f->body.size();
            m_pool.push_back(f);
        }
        a.ClearFramesReady();
        return bytes;
    }

private:
    std::vector<PooledFrame*> m_pool;
};

std::size_t FramesFor(std::size_t payload)
{
    return std::max<std::size_t>(1, kStreamBytes / payload);
}

std::vector<std::uint8_t> MakeStream(std::size_t payloadSize = kPayload)
{
    std::vector<std::uint8_t> payload(payloadSize);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = std::uint8_t(i * 31 + 7);
    std::vector<std::uint8_t> s;
    RPFrameHeader h;
    h.command = 0x20;
    for (std::size_t i = 0; i < FramesFor(payloadSize); ++i)
        AppendRPFrame(s, RP_MARKERS_V1, h, payload.data(), static_cast<std::ptrdiff_t>(payload.size()));
    return s;
}

void BM_FrameWrite(benchmark::State& state)
{
    std::vector<std::uint8_t> payload(kPayload, 0x5A), out;
    out.reserve(RPFrameSize(kPayload));
    RPFrameHeader h;
    h.command = 0x20;
    for (auto _ : state) {
        out.clear();
        AppendRPFrame(out, RP_MARKERS_V1, h, payload.data(), static_cast<std::ptrdiff_t>(payload.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out.size()));
}
BENCHMARK(BM_FrameWrite);

void BM_Crc32(benchmark::State& state)
{
    const auto s = MakeStream();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, s.data(), static_cast<uInt>(s.size())));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.size()));
}
BENCHMARK(BM_Crc32);

void BM_Crc32Ieee(benchmark::State& state)
{
    const auto s = MakeStream();
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32Ieee(s.data(), s.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.size()));
}
BENCHMARK(BM_Crc32Ieee);

void BM_Memcpy(benchmark::State& state)
{
    const auto s = MakeStream();
    std::vector<std::uint8_t> d(s.size());
    for (auto _ : state) {
        std::memcpy(d.data(), s.data(), s.size());
        benchmark::DoNotOptimize(d.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.size()));
}
BENCHMARK(BM_Memcpy);

// Args: payload size of each frame; read size (0: each frame arrives in a read of its own);
// 1 for a new assembler each iteration, so that its buffer grows from one block every time.
void BM_Assemble(benchmark::State& state)
{
    const std::size_t payload = std::size_t(state.range(0));
    const auto s = MakeStream(payload);
    const std::size_t frameSize = RPFrameSize(payload);
    const std::size_t piece = state.range(1) ? std::size_t(state.range(1)) : frameSize;
    const bool fresh = state.range(2) != 0;
    std::vector<std::uint8_t> copy(s.size());
    PoolSocket owner;
    std::optional<CRPFrameAssembler> assembler;
    assembler.emplace(&owner, ConsolePlatformReader());
    using Clock = std::chrono::steady_clock;
    double crcSeconds = 0, copySeconds = 0, assembleSeconds = 0;
    std::size_t delivered = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(crc32(0, s.data(), static_cast<uInt>(s.size())));
        const auto t1 = Clock::now();
        std::memcpy(copy.data(), s.data(), s.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        if (fresh)
            assembler.emplace(&owner, ConsolePlatformReader());
        CRPFrameAssembler& a = *assembler;
        for (std::size_t at = 0; at < s.size(); at += piece) {
            a.Feed(s.data() + at, std::min(piece, s.size() - at));
            if (a.FramesReady())
                delivered += owner.Drain(a);
        }
        const auto t3 = Clock::now();
        crcSeconds += std::chrono::duration<double>(t1 - t0).count();
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
        const double asm_ = std::chrono::duration<double>(t3 - t2).count();
        assembleSeconds += asm_;
        state.SetIterationTime(asm_);
    }
    if (delivered != std::size_t(state.iterations()) * FramesFor(payload) * payload)
        state.SkipWithError("frames lost");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.size()));
    state.counters["ratio_vs_crc32"] = assembleSeconds > 0 ? crcSeconds / assembleSeconds : 0;
    state.counters["ratio_vs_memcpy"] = assembleSeconds > 0 ? copySeconds / assembleSeconds : 0;
}
// 64 KiB frames: a read per frame, the platform socket's 512 KiB reads, 64 KiB and 1460-byte
// reads; 1460-byte frames, a read each; 3 MiB and 24 MiB pushes in 64 KiB reads into a new
// assembler, whose buffer grows while each arrives.
BENCHMARK(BM_Assemble)
    ->Args({64 * 1024, 0, 0})
    ->Args({64 * 1024, 512 * 1024, 0})
    ->Args({64 * 1024, 64 * 1024, 0})
    ->Args({64 * 1024, 1460, 0})
    ->Args({1460, 0, 0})
    ->Args({3 << 20, 64 * 1024, 1})
    ->Args({24 << 20, 64 * 1024, 1})
    ->UseManualTime();

} // namespace

BENCHMARK_MAIN();
