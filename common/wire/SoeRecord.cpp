/*
 * Passes one event record through an archive field by field; the same calls store or load
 * depending on the archive's mode, so their order is the byte layout.
 */
#include "common/wire/SoeRecord.h"

#include "common/wire/BinArchive.h"
#include "common/wire/RecordTime.h"

namespace qvwire {

void TSoeRecord::Serialize(CBinArchive& ar, bool wide)
{
    ar.Serialize(m_strItem);
    ar.Serialize(m_strSubItem);
    SerializeRecordTime(ar, m_nTime, wide);
    ar.Serialize(m_nMillis);
    ar.Serialize(m_nReserved);
    ar.Serialize(m_nType);
    ar.Serialize(m_nActionValue);
    ar.Serialize(m_strActionText);
    ar.Serialize(m_strExtra1);
    ar.Serialize(m_strExtra2);
    ar.Serialize(m_nReasonCode);
    ar.Serialize(m_strReasonText);
}

} // namespace qvwire
