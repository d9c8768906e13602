/*
 * Moves one captured packet between its members and the archive, and renders it as a line of text.
 * Fields are found by position alone, so the storing and loading halves of Serialize must keep the
 * same order. A failed load is reported through the archive's failure flag, which
 * CXBoxIoChannel::ReadMessages checks before it keeps the packet.
 */
#include "console/model/XBoxIoChannelMsg.h"

#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/wire/BinArchive.h"

namespace qvconsole {

void CXBoxIoChannelMsg::Serialize(qvwire::CBinArchive& ar, bool wideTime)
{
    if (ar.IsStoring()) {
        ar.WriteInt32(m_nQ);
        ar.WriteInt32(m_nA);
        ar.WriteInt32(m_tmTime);
        ar.WriteInt16(m_wMs);
        ar.WriteInt16(m_wReserved);
        ar.WriteInt32(m_nParam);
        ar.WriteInt32(m_nDir);
        ar.WriteInt32(m_nParam2);
        ar.WriteString(m_strText);
        // The stored length is the real buffer size, so it agrees with the bytes that follow:
        // m_nLength 8 with 5 bytes held writes 5.
        const std::int32_t length = m_nLength > 0 ? static_cast<std::int32_t>(m_pData.size()) : 0;
        ar.WriteInt32(length);
        ar.WriteRaw(m_pData.data(), length);
        return;
    }
    // An object loaded a second time must not keep its old bytes when the new length is 0 or the
    // read fails.
    m_pData.clear();
    ar.ReadInt32(m_nQ);
    ar.ReadInt32(m_nA);
    if (wideTime) {
        std::uint64_t wide = 0;
        ar.ReadRaw64(wide);
        // Only the low half survives: 0x100000005 becomes 5.
        m_tmTime = static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
    } else {
        ar.ReadInt32(m_tmTime);
    }
    ar.ReadInt16(m_wMs);
    ar.ReadInt16(m_wReserved);
    ar.ReadInt32(m_nParam);
    ar.ReadInt32(m_nDir);
    ar.ReadInt32(m_nParam2);
    ar.ReadString(m_strText);
    ar.ReadInt32(m_nLength);
    if (ar.HasReadFailure() || m_nLength <= 0)
        return;
    // The length comes from the wire: refuse it before allocating when the bytes are not there.
    if (m_nLength > ar.Remaining()) {
        // Marking the failure makes the caller's loop drop this packet and stop, since the
        // position of the next one is unknown.
        ar.MarkReadFailure();
        return;
    }
    m_pData.resize(static_cast<std::size_t>(m_nLength));
    ar.ReadRaw(m_pData.data(), m_nLength);
}

void CXBoxIoChannelMsg::Format(std::string& out) const
{
    out = qvtext::TimeToTextMs(m_tmTime, m_wMs);
    out += ' ';
    if (m_nDir == 0)
        out += "接收 ";
    else if (m_nDir == 1)
        out += "发送 ";
    else
        out += "--- ";
    out += m_strText;
    out += "  ";
    out += qvtext::FormatHexBytes(static_cast<std::uint32_t>(m_pData.size()), m_pData.data(),
                                  qvtext::kHexNoLimit, true);
    out += "\r\n";
}

} // namespace qvconsole
