#pragma once
// One history value as the history database client delivers it and as the platform's
// history replies carry it: 20 bytes, little-endian, no padding.
#include <cstdint>

#pragma pack(push, 1)
struct TZTQueryRow {
    std::int32_t time = 0;         // seconds since 1970 UTC
    std::uint16_t milliseconds = 0;
    std::uint16_t reserved = 0;    // written as 0, never read
    std::uint16_t kind = 0;        // 1 = int64 value, 2 = double value
    std::uint16_t quality = 0;     // 0 = good
    union {
        std::int64_t i64;
        double dbl;
    } value{0};
};
#pragma pack(pop)

static_assert(sizeof(TZTQueryRow) == 20, "TZTQueryRow is a 20-byte wire record");

inline constexpr std::uint16_t ZTROW_KIND_INT64 = 1;
inline constexpr std::uint16_t ZTROW_KIND_DOUBLE = 2;
