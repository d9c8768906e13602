#include "console/devicewnd/EzAppExtDb.h"

#include "common/wire/BinArchive.h"

namespace qvconsole {

CExTag* TEzAppExtDb::FindVar(const std::string& name) const
{
    const auto it = m_mapVars.find(name);
    return it == m_mapVars.end() ? nullptr : it->second.get();
}

// Layout: byte version (1), uint32 count word (low 31 bits the count, bit 31: 8-byte
// times), then per record: text name, int32 marker, time (4 or 8 bytes, low 32 bits
// kept), byte type, then an int32 (1), a double (2), a text (3) or nothing.
void TEzAppExtDb::Load(qvwire::CBinArchive& ar)
{
    m_mapVars.clear();
    std::uint8_t version = 0;
    ar.ReadByte(version);
    if (ar.HasReadFailure() || version != 1)
        return;
    std::uint32_t word = 0;
    ar.ReadUInt32(word);
    if (ar.HasReadFailure())
        return;
    const bool wideTime = (word & 0x80000000u) != 0;
    const std::uint32_t count = word & 0x7FFFFFFFu;
    // The count is the gateway's word: stop where its data ends, keeping only whole records.
    for (std::uint32_t i = 0; i < count; ++i) {
        auto tag = std::make_unique<CExTag>();
        ar.ReadString(tag->m_strName);
        ar.ReadInt32(tag->m_nFlags);
        if (wideTime) {
            std::int64_t t = 0;
            ar.ReadInt64(t);
            tag->m_nTime = static_cast<std::int32_t>(static_cast<std::uint64_t>(t) & 0xFFFFFFFFu);
        } else {
            ar.ReadInt32(tag->m_nTime);
        }
        std::uint8_t type = 0;
        ar.ReadByte(type);
        tag->m_nType = type;
        switch (type) {
        case CExTag::kInt: tag->m_nValue = 0; ar.ReadInt32(tag->m_nValue); break;
        case CExTag::kFloat: ar.ReadDouble(tag->m_dValue); break;
        case CExTag::kString: ar.ReadString(tag->m_strValue); break;
        default: break;
        }
        if (ar.HasReadFailure())
            return;
        const std::string name = tag->m_strName;
        m_mapVars.emplace(name, std::move(tag)); // the first record of a name stays
    }
}

} // namespace qvconsole
