/*
 * Parses a port reply in two stages, so that inflating can be done on another thread.
 * ReadLeavingPacked checks the head and copies the stored bytes, and Unpack unscrambles and
 * inflates them; Read runs both in one call. A non-zero packedRaw marks the data as still packed
 * between the stages.
 */
#include "porthub/core/links/PortOpReply.h"

#include "porthub/core/links/PortOpData.h"

#include "common/wire/BinArchive.h"

#include <zlib.h>

#include <climits>

namespace qvporthub {

namespace {

struct TDataHead {
    std::int32_t packed = 0;
    std::int32_t rawLength = 0;
    std::int32_t stored = 0;
};

// Everything before the data; false when a field runs past the payload.
bool ReadHead(qvwire::CBinArchive& ar, TPortReply& out, TDataHead& head)
{
    // The reads are not tested one by one; the check at the end covers them, so nothing read here
    // may be relied on when it returns false.
    ar.ReadString(out.sn);
    std::uint8_t guid[qvsys::TGuid::kBytes] = {};
    ar.ReadRaw(guid, static_cast<int>(sizeof guid));
    out.guid = qvsys::TGuid::FromBytes(guid);
    ar.ReadInt32(out.subCommand);
    ar.ReadInt32(out.code);
    ar.ReadString(out.text);
    ar.ReadInt32(head.packed);
    ar.ReadInt32(head.rawLength);
    ar.ReadInt32(head.stored);
    return !ar.HasReadFailure() && head.stored <= ar.Remaining();
}

} // namespace

// Returns the length as stated; kMaxRawLength is applied in ReadLeavingPacked, not here.
std::int32_t PortReplyBody::PackedRawLength(const void* payload, std::size_t length)
{
    if (payload == nullptr || length == 0 || length > INT_MAX)
        return 0;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, payload, static_cast<int>(length));
    TPortReply reply;
    TDataHead head;
    if (!ReadHead(ar, reply, head) || head.packed == 0 || head.rawLength < 0)
        return 0;
    return head.rawLength;
}

PortReplyStatus PortReplyBody::ReadLeavingPacked(const void* payload, std::size_t length, TPortReply& out)
{
    // Cleared field by field: a reused reply keeps its strings' room.
    out.sn.clear();
    out.guid = qvsys::TGuid{};
    out.subCommand = 0;
    out.code = 0;
    out.text.clear();
    out.data.clear();
    out.packedRaw = 0;
    out.zlibError = 0;
    if (payload == nullptr || length == 0)
        return PortReplyStatus::Empty;
    // The archive takes its length as an int, which a larger value would not fit.
    if (length > INT_MAX)
        return PortReplyStatus::TooLarge;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, payload, static_cast<int>(length));
    TDataHead head;
    if (!ReadHead(ar, out, head))
        return PortReplyStatus::Truncated;
    const std::int32_t packed = head.packed, rawLength = head.rawLength, stored = head.stored;
    const char* bytes = reinterpret_cast<const char*>(ar.Buffer() + ar.Position());
    if (packed != 0) {
        // Past this test rawLength is positive, so with status Ok a packedRaw of 0 can only mean
        // raw data.
        if (stored <= 0 || rawLength <= 0)
            return PortReplyStatus::ZeroPacked;
        if (static_cast<std::size_t>(rawLength) > PortDataBody::kMaxRawLength)
            return PortReplyStatus::TooLarge;
        out.packedRaw = rawLength;
    }
    if (stored > 0)
        out.data.assign(bytes, static_cast<std::size_t>(stored));
    return PortReplyStatus::Ok;
}

int PortReplyBody::Unpack(std::uint8_t* stream, std::size_t n, std::int32_t rawLength, std::string_view key,
                          std::size_t slack, std::string& out)
{
    // Changes the stream itself, so each stream may be passed only once: a second call would
    // subtract the key again.
    PortDataBody::Unscramble(stream, n, key);
    // The limit is the stated length plus slack: 1000 with a slack of 64 accepts up to 1064 bytes,
    // and a longer result ends in Z_BUF_ERROR.
    return PortDataBody::Inflate(stream, n, static_cast<std::size_t>(rawLength) + slack, out);
}

PortReplyStatus PortReplyBody::Read(const void* payload, std::size_t length, std::string_view key,
                                    std::size_t slack, TPortReply& out)
{
    const PortReplyStatus status = ReadLeavingPacked(payload, length, out);
    if (status != PortReplyStatus::Ok || out.packedRaw == 0)
        return status;
    // Moved out first because out.data is also the destination of the inflated bytes.
    std::string stream = std::move(out.data);
    const int rc = Unpack(reinterpret_cast<std::uint8_t*>(stream.data()), stream.size(), out.packedRaw, key, slack,
                          out.data);
    out.packedRaw = 0;
    if (rc != Z_OK) {
        out.zlibError = rc;
        out.data.clear();
        return PortReplyStatus::InflateFailed;
    }
    return PortReplyStatus::Ok;
}

} // namespace qvporthub
