// Port data written and read back: any bytes (the input after its first three bytes, repeated
// so that large chunks and their sampled packing decision are reached), any threshold and key,
// written as the data of a reply and read by the reply reader, in one step and in two, must
// come back as they went, and the body must say truthfully how it went (packed only when
// smaller than the data, raw length the data's, stored length what follows).
#include "porthub/core/links/PortOpData.h"
#include "porthub/core/links/PortOpReply.h"

#include "common/wire/BinArchive.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

using namespace qvporthub;

namespace {

std::int32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                     std::uint32_t(p[3]) << 24);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A chunk is at most a link's receive size of 64 KiB: twice that is plenty.
    constexpr std::size_t kMostChunk = 128 * 1024;
    if (size < 3 || size - 3 > kMostChunk)
        return 0;
    static const std::string_view kKeys[] = {"0123456789ABCDEF", "", "k3y", "a key longer than sixteen bytes"};
    static const std::int32_t kThresholds[] = {64, 0, 1, 16, 4096, -1, 1024, 65536};
    const std::string_view key = kKeys[data[0] & 3];
    const std::int32_t threshold = kThresholds[(data[0] >> 2) & 7];
    const std::size_t slack = data[0] & 0x20 ? PortReplyBody::kPlatformSlack : PortReplyBody::kRTSlack;
    std::size_t repeats = 1 + (data[1] & 0x3F);
    if (size > 3)
        repeats = std::min(repeats, kMostChunk / (size - 3));
    const std::uint8_t sub = data[2];
    std::string chunk;
    for (std::size_t i = 0; i < repeats; ++i)
        chunk.append(reinterpret_cast<const char*>(data) + 3, size - 3);
    const auto n = static_cast<std::int32_t>(chunk.size());

    qvwire::CBinArchive ar(n + 256);
    ar.WriteString("SN-0001");
    const std::uint8_t guid[qvsys::TGuid::kBytes] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ar.WriteRaw(guid, static_cast<int>(sizeof guid));
    ar.WriteInt32(sub);
    ar.WriteInt32(0);
    ar.WriteString("");
    const int bodyAt = ar.Length();
    const bool packed = PortDataBody::Write(ar, chunk.data(), n, threshold, key);
    if (ar.HasOverflow())
        std::abort();
    const std::string_view bytes = ar.Payload();
    const auto* body = reinterpret_cast<const std::uint8_t*>(bytes.data()) + bodyAt;
    const std::size_t bodyLength = bytes.size() - static_cast<std::size_t>(bodyAt);
    if (bodyLength < 12 || Le32(body) != (packed ? 1 : 0) || Le32(body + 4) != n ||
        static_cast<std::size_t>(Le32(body + 8)) != bodyLength - 12)
        std::abort();
    if (packed && (n <= threshold || threshold <= 0 || Le32(body + 8) >= n))
        std::abort();
    if (!packed && std::memcmp(body + 12, chunk.data(), chunk.size()) != 0)
        std::abort();

    TPortReply reply;
    if (PortReplyBody::Read(bytes.data(), bytes.size(), key, slack, reply) != PortReplyStatus::Ok ||
        reply.data != chunk || reply.sn != "SN-0001" || reply.subCommand != sub || reply.guid != qvsys::TGuid::FromBytes(guid))
        std::abort();

    TPortReply left;
    if (PortReplyBody::ReadLeavingPacked(bytes.data(), bytes.size(), left) != PortReplyStatus::Ok ||
        left.packedRaw != (packed ? n : 0))
        std::abort();
    if (packed) {
        std::string out;
        if (PortReplyBody::Unpack(reinterpret_cast<std::uint8_t*>(left.data.data()), left.data.size(), left.packedRaw,
                                  key, slack, out) != Z_OK ||
            out != chunk)
            std::abort();
    } else if (left.data != chunk) {
        std::abort();
    }
    return 0;
}
