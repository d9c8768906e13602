/*
 * Turns a TZZFnMsg into the bytes of a call frame and back. Sending runs WriteZZCallBody, then
 * PackZZBody on the same vector, whose return value must travel as the frame's flags word.
 * Receiving goes through DecodeZZCallBody, which unpacks first when the flags say so and ends in
 * ReadPlain either way. Writer and reader list the fields in the same order, so a change to one
 * needs the same change in the other.
 */
#include "console/platform/ZZCallBody.h"

#include "common/wire/BinArchive.h"
#include "console/platform/ZZDefs.h"

#include <zlib.h>

#include <climits>
#include <cstring>

using qvwire::CBinArchive;

bool WriteZZCallBody(const TZZFnMsg& msg, const qvsys::TGuid& callId, std::vector<std::uint8_t>& out)
{
    // The fixed part takes 68 bytes: 16 of id, 8 integers and 5 text counts of 4 bytes each; 1024
    // covers it with room to spare.
    const std::size_t size = msg.body.size() + msg.strReserved.size() + msg.strName.size() +
                             msg.strKey.size() + msg.strKey2.size() + msg.strInfo.size() + 1024;
    if (size > static_cast<std::size_t>(INT_MAX))
        return false;
    CBinArchive ar(static_cast<int>(size));
    const auto id = callId.ToBytes();
    ar.WriteRaw(id.data(), static_cast<int>(id.size()));
    ar.WriteInt32(msg.nSeq);
    ar.WriteInt32(msg.nReserved);
    ar.WriteString(msg.strReserved);
    ar.WriteString(msg.strName);
    ar.WriteInt32(msg.nCode);
    ar.WriteInt32(msg.nMode);
    ar.WriteInt32(msg.nParam);
    ar.WriteInt32(msg.nSection);
    ar.WriteString(msg.strKey);
    ar.WriteString(msg.strKey2);
    ar.WriteInt32(msg.nResult);
    ar.WriteString(msg.strInfo);
    ar.WriteInt32(msg.BodyLen());
    ar.WriteRaw(msg.BodyData(), msg.BodyLen());
    if (ar.HasOverflow())
        return false;
    out.assign(ar.Buffer(), ar.Buffer() + ar.Length());
    return true;
}

std::uint32_t PackZZBody(std::vector<std::uint8_t>& body)
{
    // The upper bound keeps size + 64 within 32 bits, as both lengths go out as u32.
    if (body.size() < kZZPackThreshold || body.size() > UINT32_MAX - 64)
        return 0;
    uLongf packedLen = static_cast<uLongf>(body.size() + 64);
    std::vector<std::uint8_t> packed(8 + packedLen);
    // compress writes to a second buffer and fails when the result outgrows size + 64, so body is
    // still intact on this path.
    if (compress(packed.data() + 8, &packedLen, body.data(), static_cast<uLong>(body.size())) != Z_OK)
        return 0; // the plain body goes
    const std::uint32_t plainLen = static_cast<std::uint32_t>(body.size());
    const std::uint32_t zLen = static_cast<std::uint32_t>(packedLen);
    // Low byte first: a plain length of 300 (0x12C) is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) {
        packed[i] = static_cast<std::uint8_t>(plainLen >> (8 * i));
        packed[4 + i] = static_cast<std::uint8_t>(zLen >> (8 * i));
    }
    packed.resize(8 + packedLen);
    body.swap(packed);
    return kZZPackedFlag;
}

namespace {

std::uint32_t ReadU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

ZZDecodeResult ReadPlain(const std::uint8_t* data, std::size_t n, TZZFnMsg& out)
{
    if (n > static_cast<std::size_t>(INT_MAX))
        return ZZDecodeResult::Oversize;
    CBinArchive ar(CBinArchive::kLoad, data, static_cast<int>(n));
    // Fields land in a local message, so a failure halfway leaves out untouched.
    TZZFnMsg m;
    ar.Skip(static_cast<int>(qvsys::TGuid::kBytes));
    ar.ReadInt32(m.nSeq);
    ar.ReadInt32(m.nReserved);
    ar.ReadString(m.strReserved);
    ar.ReadString(m.strName);
    ar.ReadInt32(m.nCode);
    ar.ReadInt32(m.nMode);
    ar.ReadInt32(m.nParam);
    ar.ReadInt32(m.nSection);
    ar.ReadString(m.strKey);
    ar.ReadString(m.strKey2);
    ar.ReadInt32(m.nResult);
    ar.ReadString(m.strInfo);
    std::int32_t blobLen = 0;
    ar.ReadInt32(blobLen);
    // The count comes from the peer: the bytes must be there before anything is allocated.
    if (ar.HasReadFailure() || blobLen < 0 || blobLen > ar.Remaining())
        return ZZDecodeResult::ShortBody;
    // SetBlob copies, so the message outlives the buffer it was read from.
    m.SetBlob(ar.Buffer() + ar.Position(), blobLen);
    out = std::move(m);
    return ZZDecodeResult::Ok;
}

} // namespace

ZZDecodeResult DecodeZZCallBody(std::uint32_t flags, const std::uint8_t* data, std::size_t n,
                                TZZFnMsg& out)
{
    if ((flags & kZZPackedMask) == 0)
        return ReadPlain(data, n, out);

    // Also keeps n - 8 below from wrapping round.
    if (n < 8)
        return ZZDecodeResult::BadPackedHeader;
    const std::uint32_t plainLen = ReadU32(data);
    const std::uint32_t packedLen = ReadU32(data + 4);
    if (plainLen == 0 || packedLen == 0)
        return ZZDecodeResult::BadPackedHeader;
    // Both lengths come from the peer: cap the plain size at the link's limit and never
    // read past the bytes received.
    if (plainLen > kZZMaxLength || packedLen > n - 8)
        return ZZDecodeResult::Oversize;
    // The 32 spare bytes tell a wrong length from a bad stream: with 100 stated, a stream of 110
    // fits the 132 bytes and gives SizeMismatch, while one of 200 fails in uncompress as
    // InflateFailed.
    uLongf got = plainLen + 32;
    std::vector<std::uint8_t> plain(got);
    if (uncompress(plain.data(), &got, data + 8, packedLen) != Z_OK)
        return ZZDecodeResult::InflateFailed;
    if (got != plainLen)
        return ZZDecodeResult::SizeMismatch;
    return ReadPlain(plain.data(), got, out);
}

const char* ZZDecodeResultName(ZZDecodeResult result)
{
    switch (result) {
    case ZZDecodeResult::Ok: return "ok";
    case ZZDecodeResult::BadPackedHeader: return "bad packed header";
    case ZZDecodeResult::Oversize: return "oversize";
    case ZZDecodeResult::InflateFailed: return "inflate failed";
    case ZZDecodeResult::SizeMismatch: return "size mismatch";
    case ZZDecodeResult::ShortBody: return "short body";
    }
    // Reached just for a value outside the enum.
    return "?";
}
