#pragma once
// A gateway's settings record, kept by the platform as a small JSON text:
// {"rx":{"flg":<flags>},"redesc":"<alias>"} written compactly, members in this order.
#include <cstdint>
#include <string>
#include <string_view>

namespace qvconsole {

class CXBox;

class TBoxCfgParam {
public:
    // Bit 0 of the flags: the platform must not set the gateway's clock.
    static constexpr std::uint32_t kRxNoClockSet = 0x1;

    explicit TBoxCfgParam(CXBox* box = nullptr) : m_pBox(box) {}

    // The JSON form with the given flags in place of the record's, and the record's alias.
    static void ToJson(std::uint32_t flags, const TBoxCfgParam& record, std::string& out);
    // The JSON form of the record itself.
    void SaveJson(std::string& out) const { ToJson(m_dwRxFlags, *this, out); }
    // Parses text into record; a parse error changes nothing. "redesc" replaces the alias
    // (changed is set when it differs); "rx"."flg" replaces the flags (changed untouched).
    static void FromJson(bool& changed, std::string_view text, TBoxCfgParam& record);

    CXBox* m_pBox = nullptr;
    std::int32_t m_anReserved[3] = {0, 0, 0};
    std::uint32_t m_dwRxFlags = 0;
    // Settings the JSON does not carry.
    std::int32_t m_anSettings[6] = {5, 180, 900, 4096, 60, 64};
    std::string m_strAlias;
};

} // namespace qvconsole
