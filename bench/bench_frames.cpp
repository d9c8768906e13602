// Frame writing and assembly of 64 KiB frames against zlib's crc32 over the same bytes.
// The CRC is the floor of the assembler's work; "ratio_vs_crc32" is assembly throughput over
// crc32 throughput, both timed in the same iterations (goal: at least 0.8).
#include "common/wire/RPFrame.h"
#include "common/wire/RPFrameAssembler.h"
#include "common/wire/RPReaderConfig.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <vector>

using namespace qvwire;

namespace {

constexpr std::size_t kPayload = 64 * 1024;
constexpr int kFrames = 16;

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

std::vector<std::uint8_t> MakeStream()
{
    std::vector<std::uint8_t> payload(kPayload);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = std::uint8_t(i * 31 + 7);
    std::vector<std::uint8_t> s;
    RPFrameHeader h;
    h.command = 0x20;
    for (int i = 0; i < kFrames; ++i)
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

// piece 0: each frame arrives in a read of its own; otherwise reads of that many bytes.
void BM_Assemble(benchmark::State& state)
{
    const auto s = MakeStream();
    const std::size_t frameSize = RPFrameSize(kPayload);
    const std::size_t piece = state.range(0) ? std::size_t(state.range(0)) : frameSize;
    PoolSocket owner;
    CRPFrameAssembler a(&owner, ConsolePlatformReader());
    using Clock = std::chrono::steady_clock;
    double crcSeconds = 0, assembleSeconds = 0;
    std::size_t delivered = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(crc32(0, s.data(), static_cast<uInt>(s.size())));
        const auto t1 = Clock::now();
        for (std::size_t at = 0; at < s.size(); at += piece) {
            a.Feed(s.data() + at, std::min(piece, s.size() - at));
            if (a.FramesReady())
                delivered += owner.Drain(a);
        }
        const auto t2 = Clock::now();
        crcSeconds += std::chrono::duration<double>(t1 - t0).count();
        const double asm_ = std::chrono::duration<double>(t2 - t1).count();
        assembleSeconds += asm_;
        state.SetIterationTime(asm_);
    }
    if (delivered != std::size_t(state.iterations()) * kFrames * kPayload)
        state.SkipWithError("frames lost");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.size()));
    state.counters["ratio_vs_crc32"] = assembleSeconds > 0 ? crcSeconds / assembleSeconds : 0;
}
// 0: a read per frame; 512 KiB: the platform socket's read size; 64 KiB and 1460: small reads.
BENCHMARK(BM_Assemble)->Arg(0)->Arg(512 * 1024)->Arg(64 * 1024)->Arg(1460)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
