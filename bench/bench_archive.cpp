// Archive throughput on a real-time push: a list of 1000 tag values (numbers and short
// texts) written and read back, against a plain memcpy of the same bytes as the floor.
// Compare the rows' bytes per second in one run.
#include "common/wire/BinArchive.h"
#include "common/wire/TagValue.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kValues = 1000;

// The kinds alternate by i % 3, giving 334 integers, 333 doubles and 333 texts: value 3 is the
// integer 3, value 4 the double 2.0, value 5 the text.
std::vector<qvwire::TTagValue> Values()
{
    std::vector<qvwire::TTagValue> values(kValues);
    for (int i = 0; i < kValues; ++i) {
        auto& v = values[static_cast<std::size_t>(i)];
        if (i % 3 == 0)
            v.SetInt32(i);
        else if (i % 3 == 1)
            v.SetDouble(i * 0.5);
        else
            v.SetString("AI_0012 21.5");
        v.boxId = 1;
        v.sensorId = i;
        v.timeSec = 1700000000;
    }
    return values;
}

// The list is not const because Serialize works in both directions, and the archive's mode decides
// which. The bytes are copied out since the archive ends with this function.
std::string Encoded(std::vector<qvwire::TTagValue>& values)
{
    qvwire::CBinArchive ar(0x100000);
    for (auto& v : values)
        v.Serialize(ar);
    return std::string(ar.Payload());
}

void BM_WriteTagValues(benchmark::State& state)
{
    auto values = Values();
    // Made once outside the loop, so its construction is not timed.
    qvwire::CBinArchive ar(0x100000);
    for (auto _ : state) {
        ar.Reset();
        for (auto& v : values)
            v.Serialize(ar);
        benchmark::DoNotOptimize(ar.Buffer());
    }
    // Length() is what the last pass wrote; each pass starts from Reset(), so it stands for one
    // pass.
    state.SetBytesProcessed(state.iterations() * ar.Length());
}

void BM_ReadTagValues(benchmark::State& state)
{
    auto values = Values();
    const std::string bytes = Encoded(values);
    // One element for each value in the encoded bytes, reused by every pass.
    std::vector<qvwire::TTagValue> out(kValues);
    for (auto _ : state) {
        // Each pass needs a new loading archive to read from the start again, so its construction
        // is part of the time.
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, bytes.data(), static_cast<int>(bytes.size()));
        for (auto& v : out)
            v.Serialize(ar);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_MemcpyReference(benchmark::State& state)
{
    auto values = Values();
    const std::string bytes = Encoded(values);
    std::vector<char> out(bytes.size());
    for (auto _ : state) {
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy as a
        // dead store.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

} // namespace

BENCHMARK(BM_WriteTagValues);
BENCHMARK(BM_ReadTagValues);
BENCHMARK(BM_MemcpyReference);
BENCHMARK_MAIN();
