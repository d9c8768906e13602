/*
 * Moves one log line through the archive with one call sequence for loading and storing; that
 * sequence is the wire layout.
 */
#include "common/wire/LogObject.h"

#include "common/wire/BinArchive.h"
#include "common/wire/RecordTime.h"

namespace qvwire {

void CLogObject::Serialize(CBinArchive& ar, bool wide)
{
    SerializeRecordTime(ar, m_nTime, wide);
    ar.Serialize(m_nMillis);
    ar.Serialize(m_nReserved);
    ar.Serialize(m_nSource);
    ar.Serialize(m_nLevel);
    ar.Serialize(m_nType);
    ar.Serialize(m_strObject);
    ar.Serialize(m_strText);
}

} // namespace qvwire
