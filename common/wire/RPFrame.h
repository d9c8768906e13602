#pragma once
// RPFrame, the framed packet of every TCP link, and the one rule every program writes it by.
//
//   offset  size  field (all little-endian; N = payload length)
//   0       4     head marker
//   4       4     length word: bits 0-29 = 12 + N, bits 30-31 flag bits (0 when written)
//   8       12    RPFrameHeader: u16 command, u16 sub-code, u32 flags, u32 value
//   20      N     payload
//   20+N    4     Crc32Ieee over offsets 4 .. 19+N (length word, header, payload)
//   24+N    4     tail marker
#include "common/wire/QVSocket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvwire {

struct RPMarkers {
    std::uint32_t head;
    std::uint32_t tail;
    friend bool operator==(const RPMarkers&, const RPMarkers&) = default;
};

inline constexpr RPMarkers RP_MARKERS_V1{0x91EB91EBu, 0xFEFEFEFEu};
inline constexpr RPMarkers RP_MARKERS_V2{0x96EB96EBu, 0xF6F6F6F6u};
inline constexpr RPMarkers RP_MARKERS_RT{0x92EB92EBu, 0xF2F2F2F2u};

// Posted to a reader's window after each queued frame (wParam 0, lParam 0).
inline constexpr std::uint32_t WM_RP_FRAME = 0x410;

inline constexpr std::size_t kRPHeaderSize = 12;
inline constexpr std::size_t kRPFrameOverhead = 28;
inline constexpr std::uint32_t kRPLengthMask = 0x3FFFFFFFu; // bits 0-29 of the length word
inline constexpr std::uint32_t kRPFlagBits = 0xC0000000u;
// Bits 0-3 of the flags word: a packed (zlib) payload.
inline constexpr std::uint32_t kRPPackedMarkMask = 0xFu;
// Largest payload whose 12 + N still fits the 30 bits of the length word.
inline constexpr std::size_t kRPMaxPayload = kRPLengthMask - kRPHeaderSize;

struct RPFrameHeader {
    std::uint16_t command = 0;
    std::uint16_t subCode = 0;
    std::uint32_t flags = 0;
    std::uint32_t value = 0;

    std::uint32_t Word0() const { return std::uint32_t(command) | std::uint32_t(subCode) << 16; }
    std::uint32_t PackedMark() const { return flags & kRPPackedMarkMask; }

    static RPFrameHeader FromBytes(const void* bytes12);
    void ToBytes(void* out12) const;
    friend bool operator==(const RPFrameHeader&, const RPFrameHeader&) = default;
};

inline std::size_t RPFrameSize(std::size_t payloadLength) { return kRPFrameOverhead + payloadLength; }

// One little-endian word of a frame (marker, length word, CRC).
inline std::uint32_t RPWord(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Writes one frame into out, which holds RPFrameSize(n) bytes; n <= 0 writes no payload.
// Throws std::length_error when n exceeds kRPMaxPayload.
void WriteRPFrame(std::uint8_t* out, const RPMarkers& markers, const RPFrameHeader& header,
                  const void* payload, std::ptrdiff_t n);
// The same, appended to a send queue.
void AppendRPFrame(std::vector<std::uint8_t>& out, const RPMarkers& markers,
                   const RPFrameHeader& header, const void* payload, std::ptrdiff_t n);
std::vector<std::uint8_t> BuildRPFrame(const RPMarkers& markers, const RPFrameHeader& header,
                                       const void* payload = nullptr, std::ptrdiff_t n = 0);

// A plain received frame: used by readers that have no owner, and by owners that need
// nothing more than the header and a copy of the payload.
class CRPFrame final : public IQVRPFrame {
public:
    CRPFrame() = default;
    ~CRPFrame() override = default;

    void SetHeader(const void* header12) override;
    void SetBody(const void* data, int length) override;

    const RPFrameHeader& Header() const { return m_header; }
    const std::vector<std::uint8_t>& Body() const { return m_body; }
    // Bits 0-29 of the length word: the whole frame size as received.
    std::size_t FrameSize() const { return LengthWord() & kRPLengthMask; }

private:
    RPFrameHeader m_header;
    std::vector<std::uint8_t> m_body;
};

} // namespace qvwire
