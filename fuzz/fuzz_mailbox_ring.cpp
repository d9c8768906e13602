// Arbitrary bytes as the mailbox's shared block (side header, then ring A and ring B, each
// half of the rest): reading, repairing and writing must stay inside the block whatever
// the counters and lengths say.
#include "patcher/patcherlink/LinkRing.h"
#include "patcher/patcherlink/LogRecordPacker.h"
#include "patcher/patcherlink/PatcherLinkSpace.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < qvpatcher::kSpaceHeaderSize)
        return 0;
    // Exactly the input's bytes, so the sanitizer sees any step outside them.
    std::vector<unsigned char> block(data, data + size);
    const std::size_t ringSize = (size - qvpatcher::kSpaceHeaderSize) / 2;
    unsigned char* base = block.data();
    qvpatcher::CLinkRing ringA(base + qvpatcher::SideBlock(0) + qvpatcher::kRingCountersField,
                               base + qvpatcher::kSpaceHeaderSize, ringSize);
    qvpatcher::CLinkRing ringB(base + qvpatcher::SideBlock(1) + qvpatcher::kRingCountersField,
                               base + qvpatcher::kSpaceHeaderSize + ringSize, ringSize);

    // A small reader buffer, so some reads stop early and keep the rest.
    std::vector<unsigned char> out(512 + (size % 1024));
    qvpatcher::CLogRecordPacker packer(out.data(), out.size());
    ringA.Take([&packer](const qvpatcher::LinkEntry& e) { return packer.Add(e); });
    for (int i = 0; i < packer.Count(); ++i) {
        const TQVPatcherLinkLog& r = packer.Records()[i];
        volatile std::size_t touch = std::strlen(r.category) + std::strlen(r.text);
        if (r.dataLength > 0)
            touch = touch + static_cast<const unsigned char*>(r.data)[r.dataLength - 1];
        (void)touch;
    }
    ringA.Take([](const qvpatcher::LinkEntry&) { return true; });

    ringB.Repair();
    qvpatcher::LinkEntry e;
    e.category = "cat";
    e.text = "text";
    ringB.Append(e);
    ringB.Take([](const qvpatcher::LinkEntry&) { return true; });
    return 0;
}
