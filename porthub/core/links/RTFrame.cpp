/*
 * Refills one frame object from a 12-byte header and a copy of the payload, and reads the int32 a
 * reply may begin with.
 */
#include "porthub/core/links/RTFrame.h"

#include "common/wire/BinArchive.h"

#include <cstring>

namespace qvporthub {

void CRTFrame::SetHeader(const void* header12)
{
    m_header = qvwire::RPFrameHeader::FromBytes(header12);
}

void CRTFrame::SetBody(const void* data, int length)
{
    if (data == nullptr || length <= 0) {
        m_nBodyLength = 0;
        return;
    }
    // The buffer never shrinks: after a 100-byte body a 40-byte one reuses it, so only
    // m_nBodyLength tells which bytes are valid.
    if (m_nCapacity < length) {
        m_pBody = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(length));
        m_nCapacity = length;
    }
    std::memcpy(m_pBody.get(), data, static_cast<std::size_t>(length));
    m_nBodyLength = length;
}

bool CRTFrame::ReadState(std::int32_t& state) const
{
    if (m_nBodyLength < 4)
        return false;
    qvwire::CBinArchive reply(qvwire::CBinArchive::kLoad, m_pBody.get(), m_nBodyLength);
    reply.ReadInt32(state);
    return !reply.HasReadFailure();
}

} // namespace qvporthub
