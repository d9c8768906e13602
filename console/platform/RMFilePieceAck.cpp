/*
 * Reads and writes the acknowledgement payload field by field in one fixed order: Parse and
 * BuildPayload mirror each other and must change together.
 */
#include "console/platform/RMFilePieceAck.h"

#include "common/wire/BinArchive.h"

namespace qvconsole {

bool RMFilePieceAck::Parse(const void* payload, std::size_t size, RMFilePieceAck& out)
{
    out = RMFilePieceAck{};
    // The archive takes its length as an int, so a size above INT32_MAX is turned away before the
    // cast.
    if (payload == nullptr || size < qvsys::TGuid::kBytes || size > static_cast<std::size_t>(INT32_MAX))
        return false;
    auto* p = static_cast<const std::uint8_t*>(payload);
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, p, static_cast<int>(size));
    // Filled as a local, so a failed read leaves out at its defaults instead of half set.
    RMFilePieceAck ack;
    ack.guid = qvsys::TGuid::FromBytes(p);
    ar.Skip(static_cast<int>(qvsys::TGuid::kBytes));
    ar.ReadInt32(ack.value);
    ar.ReadInt32(ack.index);
    ar.ReadInt32(ack.result);
    if (ar.HasReadFailure())
        return false;
    // The text only explains the result: a missing or cut one reads as empty.
    ar.ReadString(ack.text);
    out = std::move(ack);
    return true;
}

std::vector<std::uint8_t> RMFilePieceAck::BuildPayload() const
{
    // Of the 16 extra bytes, 12 are the three int32 fields; 4 remain beside the text.
    qvwire::CBinArchive ar(static_cast<int>(qvsys::TGuid::kBytes + 16 + text.size()));
    const auto g = guid.ToBytes();
    ar.WriteRaw(g.data(), static_cast<int>(g.size()));
    ar.WriteInt32(value);
    ar.WriteInt32(index);
    ar.WriteInt32(result);
    ar.WriteString(text);
    return std::vector<std::uint8_t>(ar.Buffer(), ar.Buffer() + ar.Length());
}

} // namespace qvconsole
