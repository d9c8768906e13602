#pragma once
// One maintenance or scheduled-task record of a gateway.
#include <cstdint>
#include <string>

namespace qvwire {

class CBinArchive;

struct TMaintRecord {
    std::int32_t m_nTime = 0;
    std::uint16_t m_nType = 0;
    std::uint16_t m_nSource = 0;
    std::uint16_t m_nLevel = 0;
    std::uint16_t m_nModule = 0;
    std::string m_strTitle;
    std::string m_strContent;
    std::string m_strText3;
    std::string m_strText4;

    // Loads or stores by the archive's mode; time as CLogObject::Serialize handles it.
    void Serialize(CBinArchive& ar, bool wide);
    // Releases the four texts.
    void Free();
};

} // namespace qvwire
