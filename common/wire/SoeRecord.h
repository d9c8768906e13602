#pragma once
// One sequence-of-events record of a gateway. Texts are GBK bytes.
#include <cstdint>
#include <string>

namespace qvwire {

class CBinArchive;

struct TSoeRecord {
    std::string m_strItem;
    std::string m_strSubItem;
    std::int32_t m_nTime = 0;      // seconds since 1970
    std::int16_t m_nMillis = 0;
    std::int16_t m_nReserved = 0;
    std::int32_t m_nType = 0;
    std::int32_t m_nActionValue = 0;
    std::string m_strActionText;
    std::string m_strExtra1;
    std::string m_strExtra2;
    std::int32_t m_nReasonCode = 0;
    std::string m_strReasonText;

    // The twelve fields in order; `wide`: an 8-byte time when loading (storing writes 4).
    void Serialize(CBinArchive& ar, bool wide);
};

} // namespace qvwire
