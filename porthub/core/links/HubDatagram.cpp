/*
 * Converts hub datagrams between plain bytes and a header with its payload. Building lays out
 * markers, length word, header, payload and CRC in one buffer; parsing checks the frame against
 * the same markers and fills the caller's record only after every check has passed. Integers are
 * moved byte by byte, so the bytes do not depend on the host's order.
 */
#include "porthub/core/links/HubDatagram.h"

#include "common/wire/Crc.h"

#include <cstring>

namespace qvporthub {

namespace {

void Put32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace

void THubHeader::ToBytes(std::uint8_t* out16) const
{
    out16[0] = static_cast<std::uint8_t>(wCommand);
    out16[1] = static_cast<std::uint8_t>(wCommand >> 8);
    out16[2] = static_cast<std::uint8_t>(wExtension);
    out16[3] = static_cast<std::uint8_t>(wExtension >> 8);
    Put32(out16 + 4, dwWord1);
    Put32(out16 + 8, dwWord2);
    Put32(out16 + 12, dwWord3);
}

THubHeader THubHeader::FromBytes(const std::uint8_t* in16)
{
    THubHeader h;
    h.wCommand = static_cast<std::uint16_t>(in16[0] | in16[1] << 8);
    h.wExtension = static_cast<std::uint16_t>(in16[2] | in16[3] << 8);
    h.dwWord1 = Get32(in16 + 4);
    h.dwWord2 = Get32(in16 + 8);
    h.dwWord3 = Get32(in16 + 12);
    return h;
}

void THubDatagram::SetPayload(const void* bytes, int length)
{
    // Cleared first, so a reused record does not keep the payload of an earlier datagram.
    m_payload.clear();
    if (bytes == nullptr || length <= 0)
        return;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    m_payload.assign(p, p + length);
}

std::vector<std::uint8_t> BuildHubDatagram(const THubMarkers& markers, const std::uint8_t* header16,
                                           const void* payload, int length)
{
    const std::size_t n = (payload != nullptr && length > 0) ? static_cast<std::size_t>(length) : 0;
    // A payload of 5 bytes gives 37 bytes: length word 21, CRC at offset 29 over the 25 bytes from
    // offset 4, tail at 33.
    std::vector<std::uint8_t> out(n + kHubOverhead);
    std::uint8_t* p = out.data();
    Put32(p, markers.head);
    Put32(p + 4, static_cast<std::uint32_t>(16 + n));
    std::memcpy(p + 8, header16, 16);
    if (n > 0)
        std::memcpy(p + 24, payload, n);
    Put32(p + 24 + n, qvwire::Crc32Ieee(p + 4, 20 + n));
    Put32(p + 28 + n, markers.tail);
    return out;
}

int ParseHubDatagram(const THubMarkers& markers, const std::uint8_t* data, std::size_t n,
                     THubDatagram& out, std::size_t minLength)
{
    // The fixed floor of 28 holds even for a smaller minLength; it keeps the length word and the
    // 16 header bytes readable.
    if (data == nullptr || n < minLength || n < kHubMinTunDatagram || Get32(data) != markers.head)
        return -2;
    // 64-bit: a length word near 2^32 must not wrap past the check.
    const std::uint64_t length = Get32(data + 4);
    // Has to come before the CRC and tail are read: they lie at L + 8 and L + 12, so L + 16 bytes
    // are needed. Bytes beyond that are ignored.
    if (length + 16 > n)
        return -2;
    const std::size_t l = static_cast<std::size_t>(length);
    if (Get32(data + l + 8) != qvwire::Crc32Ieee(data + 4, l + 4))
        return -2;
    if (Get32(data + l + 12) != markers.tail)
        return -2;
    out.m_header = THubHeader::FromBytes(data + 8);
    // L counts the 16 header bytes too, so 21 leaves a payload of 5 and 16 leaves none.
    if (l >= 17)
        out.SetPayload(data + 24, static_cast<int>(l - 16));
    else
        out.SetPayload(nullptr, 0);
    return 0;
}

} // namespace qvporthub
