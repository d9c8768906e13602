#pragma once
// HubDatagram: the small UDP datagrams between a run window and a programming server (and
// the platform's hub socket). Little-endian; N = payload length:
//
//   offset  size  field
//   0       4     head marker
//   4       4     L = 16 + N
//   8       16    THubHeader: u16 command, u16 extension, u32 word 1, word 2, word 3
//   24      N     payload
//   24+N    4     Crc32Ieee over offsets 4 .. 23+N (length word, header, payload)
//   28+N    4     tail marker
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvporthub {

struct THubMarkers {
    std::uint32_t head;
    std::uint32_t tail;
};

inline constexpr THubMarkers kTunHubMarkers{0xEB9BEB9Bu, 0xF7F7F7F7u};  // CJTunHubSocket
inline constexpr THubMarkers kHubMarkers{0xEB93EB93u, 0xFDFDFDFDu};     // CJHubSocket
inline constexpr std::size_t kHubOverhead = 32;
inline constexpr std::size_t kHubMinTunDatagram = 28;
inline constexpr std::size_t kHubMinPlatformDatagram = 32;

struct THubHeader {
    std::uint16_t wCommand = 0;
    std::uint16_t wExtension = 0;  // non-zero in a reply: one more uint32 follows the body
    std::uint32_t dwWord1 = 0;
    std::uint32_t dwWord2 = 0;
    std::uint32_t dwWord3 = 0;

    void Clear() { *this = THubHeader{}; }
    void ToBytes(std::uint8_t* out16) const;
    static THubHeader FromBytes(const std::uint8_t* in16);
};
static_assert(sizeof(THubHeader) == 16);

// One received datagram: header and an owned copy of the payload.
class THubDatagram {
public:
    THubHeader m_header;

    // Replaces the payload with a copy; a length of 0 or less, or no bytes, leaves it empty.
    void SetPayload(const void* bytes, int length);
    const std::uint8_t* Payload() const { return m_payload.empty() ? nullptr : m_payload.data(); }
    int PayloadLength() const { return static_cast<int>(m_payload.size()); }

private:
    std::vector<std::uint8_t> m_payload;
};

// One datagram of N + 32 bytes.
std::vector<std::uint8_t> BuildHubDatagram(const THubMarkers& markers, const std::uint8_t* header16,
                                           const void* payload, int length);
// Checks one datagram and fills the record: 0, or -2 when it is no valid datagram of these
// markers (too short, length word beyond the datagram, CRC or tail wrong). minLength: 28 for
// the run windows' socket, 32 for the platform's.
int ParseHubDatagram(const THubMarkers& markers, const std::uint8_t* data, std::size_t n,
                     THubDatagram& out, std::size_t minLength = kHubMinTunDatagram);

} // namespace qvporthub
