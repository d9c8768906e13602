#pragma once
// Kind-7 value record: an application event of an edge application. Field names follow the
// event detail window (UID, TransCode, Source, ...).
#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>

#include "common/wire/CountedStr.h"

namespace qvwire {

class CBinArchive;

struct TAppEvent {
    static constexpr std::int32_t kValueTypeFloat = 2;

    std::int32_t uid = 0;
    std::int32_t transCode = 0;
    TCountedStr source;
    std::int32_t sourceModule = 0;
    TCountedStr sourceReason;
    std::int32_t fcode1 = 0;
    std::int32_t fcode2 = 0;
    std::int32_t tagTypeId = 0;
    TCountedStr tagName;
    TCountedStr tagDesc;
    std::int32_t function = 0;
    std::int32_t functionData = 0;
    std::int32_t timeSec = 0;        // seconds since 1970-01-01 UTC
    std::int16_t timeMs = 0;
    std::int16_t timeReserved = 0;
    std::int32_t delayParam = 0;     // Time.Delay.Param
    std::int32_t level = 0;
    std::int32_t stateCode = 0;
    TCountedStr content;
    std::int32_t valueVt = 0;
    // Value.Data as its 4 raw bytes: a float when valueVt is 2, an int32 otherwise. Kept raw
    // so that every value (NaN payloads included) comes back byte for byte.
    std::uint32_t valueBits = 0;
    std::array<std::int32_t, 4> params{0, 300, 0, 3};
    std::int32_t userData = 0;
    TCountedStr rsv;

    static std::unique_ptr<TAppEvent> New() { return std::make_unique<TAppEvent>(); }
    // Every field zero, texts empty, the four parameters 0, 300, 0, 3.
    void Init() { *this = TAppEvent{}; }
    void Free();
    void Copy(const TAppEvent& other) { *this = other; }

    float ValueFloat() const;
    void SetValueFloat(float v);

    // Archive form: int32 version 0, then every field in order.
    void Serialize(CBinArchive& ar);
    // The same bytes to and from a standard byte stream. ReadFrom returns false (and leaves
    // the stream failed) when the bytes end early; a text is never allocated past them.
    void WriteTo(std::ostream& out) const;
    bool ReadFrom(std::istream& in);

    bool operator==(const TAppEvent&) const = default;
};

} // namespace qvwire
