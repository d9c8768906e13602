#pragma once
// TEzAppEvent: one entry of an edge application's event list, as the events document
// gives it.
#include <cstdint>
#include <string>

namespace qvconsole {

struct TEzAppEvent {
    std::int32_t m_nTime = 0;    // "tss", seconds since 1970
    std::int16_t m_nMs = 0;      // "tsm"
    std::int32_t m_nLevel = 0;   // "ll"
    std::string m_strSource;     // "src"
    std::string m_strReason;     // "srr"
    std::int32_t m_nTagType = 0; // "tid"
    std::string m_strTagName;    // "tnm"
    std::string m_strTagLabel;   // "tds"
    std::int32_t m_nCv = 0;      // "cv"
    std::string m_strContent;    // "cn"
    std::int32_t m_nVt = 0;      // "vt"
    std::string m_strValue;      // "val"
};

} // namespace qvconsole
