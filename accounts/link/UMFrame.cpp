/*
 * Fills a received frame from its 12-byte header and its body.
 */
#include "accounts/link/UMFrame.h"

#include <cstring>

namespace qvaccounts {

void CUMFrame::SetHeader(const void* header12)
{
    const auto* p = static_cast<const std::uint8_t*>(header12);
    for (int w = 0; w < 3; ++w) {
        m_header[w] = 0;
        // Lowest byte first: 28 23 00 00 (hex) becomes 0x2328, command 9000.
        for (int i = 0; i < 4; ++i)
            m_header[w] |= std::uint32_t(p[4 * w + i]) << (8 * i);
    }
}

void CUMFrame::SetBody(const void* data, int length)
{
    if (data == nullptr || length <= 0) {
        m_nBodyLength = 0;
        return;
    }
    // Bytes past m_nBodyLength may be left from an earlier, longer body.
    if (m_body.size() < static_cast<std::size_t>(length))
        m_body.resize(static_cast<std::size_t>(length));
    std::memcpy(m_body.data(), data, static_cast<std::size_t>(length));
    m_nBodyLength = length;
}

} // namespace qvaccounts
