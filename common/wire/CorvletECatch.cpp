#include "common/wire/CorvletECatch.h"

#include "common/wire/BinArchive.h"

namespace qvwire {

void CCorvletECatch::Serialize(CBinArchive& ar)
{
    ar.Serialize(m_nType);
    ar.Serialize(m_strInfo);
    ar.Serialize(m_strExtra);
    // int32 length + bytes; a length past the end of the data fails the read, allocates
    // nothing and leaves the block empty.
    ar.Serialize(m_data);
}

} // namespace qvwire
