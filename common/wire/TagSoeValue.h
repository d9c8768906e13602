#pragma once
// Kind-5 value record: a sequence-of-events value.
#include <cstdint>

#include "common/wire/CountedStr.h"

namespace qvwire {

class CBinArchive;

struct TTagSoeValue {
    std::int32_t param1 = 0;
    std::int32_t value = 0;
    TCountedStr text1;
    TCountedStr text2;
    TCountedStr text3;
    std::int32_t param2 = 0;
    TCountedStr text4;

    void Init() { *this = TTagSoeValue{}; }
    // Archive form: int16 version 0, then the fields in order.
    void Serialize(CBinArchive& ar);
    bool operator==(const TTagSoeValue&) const = default;
};

} // namespace qvwire
