#include "common/wire/TagDataBlock.h"

#include "common/wire/BinArchive.h"

namespace qvwire {

void TTagDataBlock::Serialize(CBinArchive& ar)
{
    std::int16_t version = 0; // written as 0, skipped unread when loading
    ar.Serialize(version);
    ar.Serialize(param1);
    ar.Serialize(param2);
    ar.Serialize(block1);
    ar.Serialize(block2);
    ar.Serialize(text);
}

} // namespace qvwire
