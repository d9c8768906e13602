#pragma once
// Kind-4 value record: a data block of a point.
#include <cstdint>
#include <vector>

#include "common/wire/CountedStr.h"

namespace qvwire {

class CBinArchive;

struct TTagDataBlock {
    std::int32_t param1 = 0;
    std::int32_t param2 = 0;
    std::vector<std::uint8_t> block1;
    std::vector<std::uint8_t> block2;
    TCountedStr text;

    void Init() { *this = TTagDataBlock{}; }
    // Archive form: int16 version 0, then the fields in order (blocks as int32 count + bytes).
    void Serialize(CBinArchive& ar);
    bool operator==(const TTagDataBlock&) const = default;
};

} // namespace qvwire
