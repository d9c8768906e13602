/*
 * Moves an event notice to or from an archive through one list of fields, so the order of the
 * calls is the layout in both directions.
 */
#include "common/wire/BoxEventMsg.h"

#include "common/wire/BinArchive.h"

namespace qvwire {

void TBoxEventMsg::Serialize(CBinArchive& ar)
{
    std::int16_t version = 0; // written as 0, skipped unread when loading
    ar.Serialize(version);
    ar.Serialize(code);
    ar.Serialize(boxSn);
    ar.Serialize(text1);
    ar.Serialize(param1);
    ar.Serialize(state);
    ar.Serialize(address);
    ar.Serialize(param4);
    ar.Serialize(text2);
    ar.Serialize(text3);
    ar.Serialize(content);
    ar.Serialize(text4);
    ar.Serialize(block);
}

} // namespace qvwire
