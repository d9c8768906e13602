#pragma once
// Kind-6 value record: one value write to a device point.
#include <cstdint>
#include <vector>

#include "common/wire/CountedStr.h"

namespace qvwire {

class CBinArchive;

struct TQVValueWrite {
    std::int32_t param1 = 0;
    TCountedStr pointName;
    std::int32_t param2 = 0;
    std::int32_t param3 = 0;
    std::int32_t valueType = 0;
    TCountedStr value;
    std::vector<std::uint8_t> block;
    std::int32_t param4 = 0;
    TCountedStr text;

    void Init() { *this = TQVValueWrite{}; }
    void Free();
    // Archive form: int16 version 0, then the fields in order (block as int32 count + bytes).
    void Serialize(CBinArchive& ar);
    bool operator==(const TQVValueWrite&) const = default;
};

} // namespace qvwire
