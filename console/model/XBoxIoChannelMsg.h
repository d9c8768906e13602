#pragma once
// One packet an IO channel of a gateway captured: its header integers, time, direction,
// text and data bytes, as the channel packet reply carries it.
#include <cstdint>
#include <string>
#include <vector>

namespace qvwire {
class CBinArchive;
}

namespace qvconsole {

class CXBoxIoChannelMsg {
public:
    // Smallest record on the wire with 4-byte time: eight int32, two int16, string count.
    static constexpr int kMinRecordBytes = 4 * 8 + 2 * 2 + 4;

    // Loads or stores one packet. Loading with wideTime reads an 8-byte time and keeps its
    // low 4 bytes; storing always writes 4. A data length the archive cannot hold fails the
    // read before anything is allocated.
    void Serialize(qvwire::CBinArchive& ar, bool wideTime);
    // Replaces out with the packet's display line: time, direction, text, hex bytes, CRLF.
    void Format(std::string& out) const;

    std::int32_t m_nQ = 0;
    std::int32_t m_nA = 0;
    std::int32_t m_nParam = 0;
    std::int32_t m_nDir = 0;      // 0 received, 1 sent
    std::int32_t m_nParam2 = 0;
    std::string m_strText;
    std::int32_t m_nLength = 0;
    std::vector<std::uint8_t> m_pData;  // empty when the length is 0 or less
    std::int32_t m_tmTime = 0;
    std::int16_t m_wMs = 0;
    std::int16_t m_wReserved = 0;
};

} // namespace qvconsole
