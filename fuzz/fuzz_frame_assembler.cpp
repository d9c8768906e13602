// The frame assembler of every reader configuration: the same bytes fed in one piece and
// cut at a point taken from the data must give the same frames and the same fault events.
#include "common/wire/RPFrameAssembler.h"
#include "common/wire/RPReaderConfig.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace qvwire;

namespace {

class Frame final : public IQVRPFrame {
public:
    ~Frame() override = default;
    void SetHeader(const void* h) override { std::memcpy(header, h, 12); }
    void SetBody(const void* d, int n) override
    {
        body.assign(static_cast<const std::uint8_t*>(d), static_cast<const std::uint8_t*>(d) + (d && n > 0 ? n : 0));
    }
    std::uint8_t header[12];
    std::vector<std::uint8_t> body;
};

struct Result {
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<int> faults;
};

class Owner final : public IQVSocket {
public:
    ~Owner() override = default;
    IQVRPFrame* CreateFrame() override { return new Frame; }
    void ReleaseFrame(IQVRPFrame* f) override { delete static_cast<Frame*>(f); }
    void OnParseResult(int code) override
    {
        if (code != RP_PARSE_NO_HEAD && code != RP_PARSE_FRAME)
            result.faults.push_back(code);
    }
    void Drain(CRPFrameAssembler& a)
    {
        while (auto* f = static_cast<Frame*>(a.TakeFrame())) {
            std::vector<std::uint8_t> seen(f->header, f->header + 12);
            for (int i = 0; i < 4; ++i)
                seen.push_back(std::uint8_t(f->LengthWord() >> (8 * i)));
            seen.insert(seen.end(), f->body.begin(), f->body.end());
            result.frames.push_back(std::move(seen));
            delete f;
        }
    }
    Result result;
};

Result Run(const RPReaderConfig& c, const std::uint8_t* data, std::size_t size,
           const std::vector<std::size_t>& cuts)
{
    Owner owner;
    {
        CRPFrameAssembler a(&owner, c);
        std::size_t at = 0;
        for (std::size_t cut : cuts) {
            a.Feed(data + at, cut - at);
            owner.Drain(a);
            at = cut;
        }
        a.Feed(data + at, size - at);
        owner.Drain(a);
        // Leave something queued for the destructor now and then.
        if (size > 4)
            a.Feed(data, 4);
    }
    return owner.result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the cuts; a small limit keeps big frames reachable.
    const std::size_t step = 1 + data[0];
    const std::size_t first = data[1];
    data += 2;
    size -= 2;
    std::vector<std::size_t> cuts;
    for (std::size_t at = first % (size + 1); at < size && at > 0; at += step)
        cuts.push_back(at);

    // The console platform reader's 512 KiB block is mapped and unmapped by the sanitizer's
    // allocator for every assembler, nine tenths of each input's time; inputs of a few KiB
    // never fill one block, so a 64 KiB block gives the same frames and faults.
    // The console builds that assembler once per thread, so the program never pays this.
    RPReaderConfig platform = ConsolePlatformReader();
    platform.growthBlock = 0x10000;
    std::vector<RPReaderConfig> readers = {
        platform, ConsoleZZReader(), PortHubReader(RP_MARKERS_V2),
        PortHubReader(RP_MARKERS_RT), BridgeReader(RP_MARKERS_V1), AccountReader(),
        UpdaterStoreReader()};
    RPReaderConfig tiny = AccountReader();
    tiny.maxLength = 300;
    tiny.growthBlock = 0; // raised to the smallest block
    readers.push_back(tiny);

    for (const RPReaderConfig& c : readers) {
        const Result whole = Run(c, data, size, {});
        const Result cut = Run(c, data, size, cuts);
        if (whole.frames != cut.frames || whole.faults != cut.faults)
            std::abort();
    }
    return 0;
}
