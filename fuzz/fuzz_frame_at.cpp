// Frames read in place from a lent reading, against the link's own assembler: the stream
// arrives in pieces, whole frames are cut at the front after every piece, and the first one
// that does not check, is too large for the lent reader or is refused by its taker hands
// that frame and every byte behind it back to the link's reader. Whatever the stream and
// however it is cut, the frames taken in place followed by those the link's reader makes of
// the rest must be the frames (and faults) that reader makes of the whole stream.
#include "common/wire/Crc.h"
#include "common/wire/RPFrame.h"
#include "common/wire/RPFrameAssembler.h"
#include "common/wire/RPReaderConfig.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace qvwire;

namespace {

// Length word as the assembler keeps it, header and body.
using Seen = std::vector<std::uint8_t>;

Seen Describe(std::uint32_t lengthWord, const std::uint8_t* header, const std::uint8_t* body, std::size_t n)
{
    Seen s;
    for (int i = 0; i < 4; ++i)
        s.push_back(std::uint8_t(lengthWord >> (8 * i)));
    s.insert(s.end(), header, header + kRPHeaderSize);
    s.insert(s.end(), body, body + n);
    return s;
}

struct Result {
    std::vector<Seen> frames;
    std::vector<int> faults;
};

class LinkReader final : public IQVSocket {
public:
    ~LinkReader() override = default;
    IQVRPFrame* CreateFrame() override { return new CRPFrame; }
    void ReleaseFrame(IQVRPFrame* f) override { delete static_cast<CRPFrame*>(f); }
    void OnParseResult(int code) override
    {
        if (code != RP_PARSE_NO_HEAD && code != RP_PARSE_FRAME)
            result.faults.push_back(code);
    }
    void Read(const RPReaderConfig& c, const std::uint8_t* data, std::size_t size)
    {
        CRPFrameAssembler a(this, c);
        a.Feed(data, size);
        while (auto* f = static_cast<CRPFrame*>(a.TakeFrame())) {
            std::uint8_t header[kRPHeaderSize];
            f->Header().ToBytes(header);
            result.frames.push_back(Describe(f->LengthWord(), header, f->Body().data(), f->Body().size()));
            delete f;
        }
    }
    Result result;
};

// The lent side: what it took, and the bytes it hands back (empty while it keeps reading).
struct Lent {
    std::vector<Seen> frames;
    std::vector<std::uint8_t> bytes;
    bool returned = false;
};

// Cuts the whole frames at the front of lent.bytes; false at the first it does not take.
bool TakeWholeFrames(Lent& lent, const RPReaderConfig& c, std::uint16_t refused)
{
    std::size_t at = 0;
    bool taken = true;
    for (;;) {
        const std::uint8_t* f = lent.bytes.data() + at;
        const std::size_t n = lent.bytes.size() - at;
        std::size_t size = 0;
        const int r = CRPFrameAssembler::FrameAt(f, n, c, size);
        if (r == CRPFrameAssembler::kNeedHead) {
            if (n >= 8 || size != 0)
                std::abort();
            break;
        }
        if (r == CRPFrameAssembler::kIncomplete) {
            if (size <= n || size < kRPFrameOverhead)
                std::abort();
            break;
        }
        if (r != CRPFrameAssembler::kFrameQueued) {
            if (r != CRPFrameAssembler::kNoHead && r != CRPFrameAssembler::kOversize &&
                r != CRPFrameAssembler::kBytesDropped)
                std::abort();
            taken = false;
            break;
        }
        if (size < kRPFrameOverhead || size > n)
            std::abort();
        const RPFrameHeader header = RPFrameHeader::FromBytes(f + 8);
        // The taker refuses some commands, as the relay refuses all but port data.
        if (header.command == refused) {
            taken = false;
            break;
        }
        const std::uint32_t word = RPWord(f + 4);
        const std::uint32_t flags = c.lengthRule == RPLengthRule::Low30Bits ? word & kRPFlagBits : 0;
        lent.frames.push_back(Describe(flags | std::uint32_t(size), f + 8, f + 20, size - kRPFrameOverhead));
        at += size;
    }
    lent.bytes.erase(lent.bytes.begin(), lent.bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return taken;
}

// Mutated frames hardly ever check: this gives every frame whose head and length read a
// correct CRC and tail, so that whole frames of any length, flags and body are tried too.
void Seal(std::vector<std::uint8_t>& bytes, const RPReaderConfig& c)
{
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = std::uint8_t(v >> (8 * i));
    };
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        const std::uint32_t word = RPWord(bytes.data() + at + 4);
        const std::uint32_t length = word & kRPLengthMask;
        const std::size_t size = std::size_t(length) + 16;
        if (RPWord(bytes.data() + at) != c.markers.head || length < kRPHeaderSize || size > bytes.size() - at) {
            ++at;
            continue;
        }
        put(at + size - 8, Crc32Ieee(bytes.data() + at + 4, size - 12));
        put(at + size - 4, c.markers.tail);
        at += size;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    // Byte 0: the length of the reads; byte 1: the reader (bit 7: seal the frames); byte 2:
    // the lent reader's limit; bytes 3-4: the command the taker refuses.
    const std::size_t step = 1 + data[0];
    const std::uint8_t pick = data[1];
    const std::uint32_t limit = 12u + 16u * data[2];
    const bool sameLimit = data[2] == 0xFF;
    const std::uint16_t refused = static_cast<std::uint16_t>(data[3] | data[4] << 8);
    data += 5;
    size -= 5;

    static const RPReaderConfig kReaders[] = {
        PortHubReader(RP_MARKERS_RT), PortHubReader(RP_MARKERS_V2), ConsoleZZReader(), AccountReader(),
        UpdaterStoreReader()};
    const RPReaderConfig& link = kReaders[(pick & 0x7F) % std::size(kReaders)];
    // The lent reader takes smaller frames than the link's (a limit of 0xFF: the same).
    RPReaderConfig lentReader = link;
    if (!sameLimit)
        lentReader.maxLength = std::min(link.maxLength, limit);

    std::vector<std::uint8_t> sealed;
    if (pick & 0x80) {
        sealed.assign(data, data + size);
        Seal(sealed, link);
        data = sealed.data();
    }

    LinkReader whole;
    whole.Read(link, data, size);

    Lent lent;
    for (std::size_t at = 0; at < size && !lent.returned; at += step) {
        const std::size_t n = std::min(step, size - at);
        lent.bytes.insert(lent.bytes.end(), data + at, data + at + n);
        if (!TakeWholeFrames(lent, lentReader, refused)) {
            // The refused frame, the rest of this read and everything not yet read go back.
            lent.bytes.insert(lent.bytes.end(), data + at + n, data + size);
            lent.returned = true;
        }
    }
    LinkReader rest;
    rest.Read(link, lent.bytes.data(), lent.bytes.size());

    std::vector<Seen> frames = lent.frames;
    frames.insert(frames.end(), rest.result.frames.begin(), rest.result.frames.end());
    if (frames != whole.result.frames || rest.result.faults != whole.result.faults)
        std::abort();
    return 0;
}
