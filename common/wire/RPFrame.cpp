/*
 * Lays out the bytes of one frame and reads a header back out of them. BuildRPFrame hands an empty
 * vector to AppendRPFrame, which grows it by the exact frame size and lets WriteRPFrame fill the
 * new bytes. CRPFrame is the receiving side: its setters copy what they are given, so the frame
 * does not depend on the reader's buffer afterwards.
 */
#include "common/wire/RPFrame.h"

#include "common/wire/Crc.h"

#include <cstring>
#include <stdexcept>

namespace qvwire {

namespace {

inline void PutFrameLe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

inline std::uint32_t FrameLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::size_t PayloadLength(std::ptrdiff_t n)
{
    // Tested before the cast, which would turn -1 into a huge size.
    if (n <= 0)
        return 0;
    // One byte above the limit, 12 + N would be 0x40000000 and spill into flag bit 30.
    if (static_cast<std::size_t>(n) > kRPMaxPayload)
        throw std::length_error("RPFrame payload does not fit the length word");
    return static_cast<std::size_t>(n);
}

} // namespace

RPFrameHeader RPFrameHeader::FromBytes(const void* bytes12)
{
    auto* p = static_cast<const std::uint8_t*>(bytes12);
    RPFrameHeader h;
    const std::uint32_t w0 = FrameLe32(p);
    h.command = std::uint16_t(w0 & 0xFFFF);
    h.subCode = std::uint16_t(w0 >> 16);
    h.flags = FrameLe32(p + 4);
    h.value = FrameLe32(p + 8);
    return h;
}

void RPFrameHeader::ToBytes(void* out12) const
{
    auto* p = static_cast<std::uint8_t*>(out12);
    PutFrameLe32(p, Word0());
    PutFrameLe32(p + 4, flags);
    PutFrameLe32(p + 8, value);
}

void WriteRPFrame(std::uint8_t* out, const RPMarkers& markers, const RPFrameHeader& header,
                  const void* payload, std::ptrdiff_t n)
{
    const std::size_t len = payload ? PayloadLength(n) : 0;
    PutFrameLe32(out, markers.head);
    PutFrameLe32(out + 4, static_cast<std::uint32_t>(kRPHeaderSize + len));
    header.ToBytes(out + 8);
    if (len)
        std::memcpy(out + 20, payload, len);
    // Computed last because it reads back the bytes just written. With a 5-byte payload the length
    // word is 17, the CRC covers 21 bytes and sits at offset 25, and the tail at 29 ends a 33-byte
    // frame.
    PutFrameLe32(out + 20 + len, Crc32Ieee(out + 4, 16 + len));
    PutFrameLe32(out + 24 + len, markers.tail);
}

void AppendRPFrame(std::vector<std::uint8_t>& out, const RPMarkers& markers,
                   const RPFrameHeader& header, const void* payload, std::ptrdiff_t n)
{
    // Settled before the resize, so a payload that is too long throws with the queue unchanged.
    const std::size_t len = payload ? PayloadLength(n) : 0;
    const std::size_t at = out.size();
    // Growing may move the storage, so payload must not point into out.
    out.resize(at + RPFrameSize(len));
    WriteRPFrame(out.data() + at, markers, header, payload, static_cast<std::ptrdiff_t>(len));
}

std::vector<std::uint8_t> BuildRPFrame(const RPMarkers& markers, const RPFrameHeader& header,
                                       const void* payload, std::ptrdiff_t n)
{
    std::vector<std::uint8_t> out;
    AppendRPFrame(out, markers, header, payload, n);
    return out;
}

void CRPFrame::SetHeader(const void* header12)
{
    m_header = RPFrameHeader::FromBytes(header12);
}

void CRPFrame::SetBody(const void* data, int length)
{
    if (!data || length <= 0) {
        m_body.clear();
        return;
    }
    auto* p = static_cast<const std::uint8_t*>(data);
    m_body.assign(p, p + length); // keeps the capacity of a reused frame
}

} // namespace qvwire
