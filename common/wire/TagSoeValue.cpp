#include "common/wire/TagSoeValue.h"

#include "common/wire/BinArchive.h"

namespace qvwire {

void TTagSoeValue::Serialize(CBinArchive& ar)
{
    std::int16_t version = 0; // written as 0, skipped unread when loading
    ar.Serialize(version);
    ar.Serialize(param1);
    ar.Serialize(value);
    ar.Serialize(text1);
    ar.Serialize(text2);
    ar.Serialize(text3);
    ar.Serialize(param2);
    ar.Serialize(text4);
}

} // namespace qvwire
