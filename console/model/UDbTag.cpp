/*
 * Decodes a tag's library record and its later value records, and turns the current value into
 * text. Serialize sets the value type that FormatValue goes by; until it has run, the default, a
 * real, applies. ReadValue keeps integers and reals as 8 raw bytes in one field, which IntValue
 * and RealValue read back in their two ways.
 */
#include "console/model/UDbTag.h"

#include <cstring>

#include "common/text/StringFormat.h"
#include "common/wire/BinArchive.h"
#include "console/model/UDbGroup.h"

namespace qvconsole {

CUDbTag::CUDbTag(CUDbGroup* parent) : CUDbObject(parent, UDB_KIND_TAG, -1) {}

void CUDbTag::Serialize(qvwire::CBinArchive& ar)
{
    if (ar.IsStoring())
        return;
    std::int32_t type = 0;
    std::int32_t mode = 0;
    ar.ReadInt32(type);
    ar.ReadString(m_strName);
    ar.ReadString(m_strDesc);
    ar.ReadInt32(m_nNumber);
    ar.ReadInt32(mode);
    // The low byte of mode is the value type and the next byte the access: mode 0x0302 gives a
    // real with access 3, "RW".
    m_nKind = type & 0xFFFF;
    m_nValueType = mode & 0xFF;
    m_nAccess = 0;
    m_strAccess.clear();
    if (m_nKind >= 1 && m_nKind <= 9) {
        const std::int32_t access = (mode >> 8) & 0xFF;
        static const char* const kAccessText[] = {"", "R", "W", "RW"};
        if (access >= 1 && access <= 3) {
            m_nAccess = access;
            m_strAccess = kAccessText[access];
        }
    }
}

bool CUDbTag::ReadValue(qvwire::CBinArchive& ar, bool wideTime)
{
    if (ar.IsStoring() || ar.HasReadFailure())
        return false;
    std::int32_t time = 0;
    if (wideTime) {
        std::uint64_t wide = 0;
        ar.ReadRaw64(wide);
        time = static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
    } else {
        ar.ReadInt32(time);
    }
    std::int16_t quality = 0;
    std::uint16_t kindWord = 0;
    ar.ReadInt16(quality);
    ar.ReadUInt16(kindWord);
    // Both start from the tag's present value, so a text record leaves the number as it was and a
    // numeric record leaves the text.
    std::uint64_t raw = m_qwValue;
    std::string text = m_strValue;
    // The low byte picks the layout and the high byte becomes the flags: 0x0102 is a real with
    // flags 1.
    const int valueKind = kindWord & 0xFF;
    if (valueKind == 1 || valueKind == 6) {
        ar.ReadRaw64(raw);
    } else if (valueKind == 2) {
        double real = 0;
        ar.ReadDouble(real);
        std::memcpy(&raw, &real, sizeof raw);
    } else {
        ar.ReadString(text);
    }
    if (ar.HasReadFailure())
        return false;
    m_tmValue = time;
    m_wQuality = quality;
    m_nFlags = kindWord >> 8;
    m_qwValue = raw;
    m_strValue = std::move(text);
    ++m_nUpdates;
    return true;
}

std::int32_t CUDbTag::IntValue() const
{
    // Drops the upper 4 bytes, so low bytes of 0xFFFFFFFF come out as -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_qwValue));
}

double CUDbTag::RealValue() const
{
    double real = 0;
    std::memcpy(&real, &m_qwValue, sizeof real);
    return real;
}

std::string CUDbTag::FormatValue() const
{
    switch (m_nValueType) {
    case kVtNone:
        return "NULL";
    case kVtInt:
        return qvtext::FormatStdString("%d", IntValue());
    case kVtReal:
        return qvtext::FormatStdString("%.04f", RealValue());
    case kVtText:
        return m_strValue;
    default:
        return std::string();
    }
}

} // namespace qvconsole
