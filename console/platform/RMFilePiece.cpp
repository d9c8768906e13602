/*
 * Writes and reads the payload of one file piece: a GUID, four 32-bit words and then the piece's
 * bytes. BuildFrame wraps BuildPayload's result in a V1 frame, and Parse takes the same layout
 * apart, so the field order must stay equal in both.
 */
#include "console/platform/RMFilePiece.h"

#include "common/wire/BinArchive.h"

#include <cstring>

namespace qvconsole {

// out.bytes points into payload and nothing is copied, so the payload must outlive the piece. out
// is reset first, so a failure leaves it with its defaults.
bool RMFilePiece::Parse(const void* payload, std::size_t size, RMFilePiece& out)
{
    out = RMFilePiece{};
    if (payload == nullptr || size < kFieldBytes || size > static_cast<std::size_t>(INT32_MAX))
        return false;
    auto* p = static_cast<const std::uint8_t*>(payload);
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, p, static_cast<int>(size));
    RMFilePiece piece;
    piece.guid = qvsys::TGuid::FromBytes(p);
    // FromBytes read the GUID straight from p, so the archive still has to step over it.
    ar.Skip(static_cast<int>(qvsys::TGuid::kBytes));
    ar.ReadInt32(piece.value);
    ar.ReadInt32(piece.count);
    ar.ReadInt32(piece.index);
    ar.ReadInt32(piece.length);
    if (ar.HasReadFailure() || piece.length < 0 || piece.length > ar.Remaining())
        return false;
    piece.bytes = p + kFieldBytes;
    out = piece;
    return true;
}

std::vector<std::uint8_t> RMFilePiece::BuildPayload(const qvsys::TGuid& guid, std::int32_t value,
                                                    std::int32_t count, std::int32_t index,
                                                    const void* bytes, std::int32_t length)
{
    // A negative length would wrap to a huge size in the cast below; it gives an empty piece
    // instead.
    if (length < 0)
        length = 0;
    std::vector<std::uint8_t> out(kFieldBytes + static_cast<std::size_t>(length));
    qvwire::CBinArchive ar(qvwire::CBinArchive::kStore, out.data(), static_cast<int>(out.size()));
    const auto g = guid.ToBytes();
    ar.WriteRaw(g.data(), static_cast<int>(g.size()));
    ar.WriteInt32(value);
    ar.WriteInt32(count);
    ar.WriteInt32(index);
    ar.WriteInt32(length);
    if (length > 0)
        std::memcpy(out.data() + kFieldBytes, bytes, static_cast<std::size_t>(length));
    return out;
}

std::vector<std::uint8_t> RMFilePiece::BuildFrame(const qvsys::TGuid& guid, std::int32_t value,
                                                  std::int32_t count, std::int32_t index,
                                                  const void* bytes, std::int32_t length,
                                                  std::uint32_t imageBytes)
{
    const std::vector<std::uint8_t> payload = BuildPayload(guid, value, count, index, bytes, length);
    qvwire::RPFrameHeader header;
    header.command = RM_CMD_FILE_PIECE;
    // This is the whole image's count, not the piece's: 4000 bytes out of a 10000-byte image go
    // with length 4000 and value 10000.
    header.value = imageBytes;
    return qvwire::BuildRPFrame(qvwire::RP_MARKERS_V1, header, payload.data(),
                                static_cast<std::ptrdiff_t>(payload.size()));
}

} // namespace qvconsole
