/*
 * Moves one maintenance record through the archive in a fixed field order shared by loading and
 * storing; `wide` affects the time alone.
 */
#include "common/wire/MaintRecord.h"

#include "common/wire/BinArchive.h"
#include "common/wire/RecordTime.h"

namespace qvwire {

void TMaintRecord::Serialize(CBinArchive& ar, bool wide)
{
    SerializeRecordTime(ar, m_nTime, wide);
    ar.Serialize(m_nType);
    ar.Serialize(m_nSource);
    ar.Serialize(m_nLevel);
    ar.Serialize(m_nModule);
    ar.Serialize(m_strTitle);
    ar.Serialize(m_strContent);
    ar.Serialize(m_strText3);
    ar.Serialize(m_strText4);
}

void TMaintRecord::Free()
{
    // Swapping with a temporary releases the memory at once; clear() may keep it.
    std::string().swap(m_strTitle);
    std::string().swap(m_strContent);
    std::string().swap(m_strText3);
    std::string().swap(m_strText4);
}

} // namespace qvwire
