#pragma once
// Record times on the wire: an int32 of seconds since 1970, or, in replies that carry the
// wide-time flag, 8 bytes of which only the low 32 bits are kept.
#include "common/wire/BinArchive.h"

#include <cstdint>

namespace qvwire {

// Loads (4 or 8 bytes by `wide`) or stores (always 4 bytes) one record time. A short
// archive leaves the time as it was and sets the read-failure flag.
inline void SerializeRecordTime(CBinArchive& ar, std::int32_t& time, bool wide)
{
    if (ar.IsStoring()) {
        ar.WriteInt32(time);
    } else if (wide) {
        std::uint64_t raw = static_cast<std::uint32_t>(time);
        ar.ReadRaw64(raw);
        time = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
    } else {
        ar.ReadInt32(time);
    }
}

} // namespace qvwire
