/*
 * Loads or stores one value write through a single call sequence, headed by a version word the
 * record itself does not keep.
 */
#include "common/wire/QVValueWrite.h"

#include "common/wire/BinArchive.h"

namespace qvwire {

void TQVValueWrite::Free()
{
    // The numbers keep their values here; Init resets those too.
    pointName.Free();
    value.Free();
    block.clear();
    text.Free();
}

void TQVValueWrite::Serialize(CBinArchive& ar)
{
    std::int16_t version = 0; // written as 0, skipped unread when loading
    ar.Serialize(version);
    ar.Serialize(param1);
    ar.Serialize(pointName);
    ar.Serialize(param2);
    ar.Serialize(param3);
    ar.Serialize(valueType);
    ar.Serialize(value);
    ar.Serialize(block);
    ar.Serialize(param4);
    ar.Serialize(text);
}

} // namespace qvwire
