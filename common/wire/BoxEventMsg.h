#pragma once
// Kind-8 value record: an event notice of a gateway. Code 2 reports a state change
// (`state` and `address` hold the gateway's new state word and address).
#include <cstdint>
#include <vector>

#include "common/wire/CountedStr.h"

namespace qvwire {

class CBinArchive;

struct TBoxEventMsg {
    static constexpr std::int32_t kCodeStateChange = 2;

    std::int32_t code = 0;
    TCountedStr boxSn;
    TCountedStr text1;
    std::int32_t param1 = 0;
    std::int32_t state = 0;
    std::uint32_t address = 0;
    std::uint32_t param4 = 0;
    TCountedStr text2;
    TCountedStr text3;
    TCountedStr content;
    TCountedStr text4;
    std::vector<std::uint8_t> block;

    void Init() { *this = TBoxEventMsg{}; }
    // Archive form: int16 version 0, then the fields in order (block as int32 count + bytes).
    void Serialize(CBinArchive& ar);
    bool operator==(const TBoxEventMsg&) const = default;
};

} // namespace qvwire
