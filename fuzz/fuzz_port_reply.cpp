// Port replies against arbitrary bytes (first byte: key and inflate room). The relay reads a
// reply on the link's thread leaving its data packed and unpacks it on its writer thread:
// those two steps must give what the one-step read gives (status, fields, data, zlib
// result), a reply reused from the previous input must read as a fresh one, and the raw
// length read from the head alone must be the one the full read leaves for unpacking.
#include "porthub/core/links/PortOpReply.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace qvporthub;

namespace {

bool SameHead(const TPortReply& a, const TPortReply& b)
{
    return a.sn == b.sn && a.guid == b.guid && a.subCommand == b.subCommand && a.code == b.code && a.text == b.text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const std::string_view kKeys[] = {"0123456789ABCDEF", "", "k3y", "a key longer than sixteen bytes"};
    const std::string_view key = kKeys[data[0] & 3];
    const std::size_t slack = data[0] & 4 ? PortReplyBody::kPlatformSlack : PortReplyBody::kRTSlack;
    const std::uint8_t* payload = data + 1;
    const std::size_t length = size - 1;

    TPortReply once;
    const PortReplyStatus status = PortReplyBody::Read(payload, length, key, slack, once);

    // Reused like the relay's per-thread reply: nothing of the last input may stay.
    static TPortReply reused;
    const PortReplyStatus left = PortReplyBody::ReadLeavingPacked(payload, length, reused);
    TPortReply fresh;
    if (PortReplyBody::ReadLeavingPacked(payload, length, fresh) != left || !SameHead(fresh, reused) ||
        fresh.data != reused.data || fresh.packedRaw != reused.packedRaw || fresh.zlibError != 0 ||
        reused.zlibError != 0)
        std::abort();

    if (left != PortReplyStatus::Ok) {
        if (status != left)
            std::abort();
        return 0;
    }
    if (!SameHead(once, reused) || once.packedRaw != 0 ||
        PortReplyBody::PackedRawLength(payload, length) != reused.packedRaw)
        std::abort();
    if (reused.packedRaw == 0) {
        if (status != PortReplyStatus::Ok || once.data != reused.data)
            std::abort();
        return 0;
    }
    // The writer thread's copy of the packed bytes, unpacked in place.
    std::string stream = reused.data;
    std::string unpacked;
    const int rc = PortReplyBody::Unpack(reinterpret_cast<std::uint8_t*>(stream.data()), stream.size(),
                                         reused.packedRaw, key, slack, unpacked);
    if (rc == Z_OK) {
        if (status != PortReplyStatus::Ok || once.data != unpacked || once.zlibError != 0 ||
            unpacked.size() > static_cast<std::size_t>(reused.packedRaw) + slack)
            std::abort();
    } else if (status != PortReplyStatus::InflateFailed || once.zlibError != rc || !once.data.empty()) {
        std::abort();
    }
    return 0;
}
