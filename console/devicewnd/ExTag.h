#pragma once
// CExTag: one variable of an edge application's extended library.
#include <cstdint>
#include <string>

namespace qvconsole {

class CExTag {
public:
    enum : std::int32_t { kInt = 1, kFloat = 2, kString = 3 };

    virtual ~CExTag() = default;

    std::string m_strName;
    std::int32_t m_nFlags = 0;  // marker word, shown as "%02XH"
    std::int32_t m_nTime = 0;   // seconds since 1970
    std::int32_t m_nType = kFloat;
    // One 8-byte storage: the integer of type 1 or the double of type 2.
    union {
        std::int32_t m_nValue;
        double m_dValue = 0.0;
    };
    std::string m_strValue;     // type 3
};

} // namespace qvconsole
