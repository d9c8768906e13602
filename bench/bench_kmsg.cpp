// KMsg data packing: the thread's reused deflate stream against a fresh compress() per
// message, on the sizes that KMsg requests carry (just above the 200-byte stored limit
// up to a few KiB). Compare the two rows of each size in one run.
#include "common/wire/KMsgEnvelope.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

std::string Payload(std::size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "tag=AI_0012;value=21.5;quality=192;";
    s.resize(n);
    return s;
}

void BM_PackReusedStream(benchmark::State& state)
{
    const std::string in = Payload(static_cast<std::size_t>(state.range(0)));
    std::string out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qvwire::KMsgEnvelope::Pack(in.data(), in.size(), out));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}

void BM_PackFreshCompress(benchmark::State& state)
{
    const std::string in = Payload(static_cast<std::size_t>(state.range(0)));
    std::vector<Bytef> out(in.size() + 32);
    for (auto _ : state) {
        uLongf len = out.size();
        benchmark::DoNotOptimize(compress(out.data(), &len,
                                          reinterpret_cast<const Bytef*>(in.data()), in.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}

} // namespace

BENCHMARK(BM_PackReusedStream)->Arg(256)->Arg(4096);
BENCHMARK(BM_PackFreshCompress)->Arg(256)->Arg(4096);
BENCHMARK_MAIN();
