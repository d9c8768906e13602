#pragma once
// TEzAppTable: one table of an edge application's data structure, with its variables
// (TEzAppTag) and the last values document the gateway sent for it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvconsole {

struct TEzApp;
struct TEzAppTable;

// One variable of a table; numbers 0 and texts empty until a values document names it.
struct TEzAppTag {
    TEzAppTable* m_pTable = nullptr;
    std::string m_strName;   // "nm"
    std::string m_strLink;   // "ln"
    std::int32_t m_nSs = 0;
    std::int32_t m_nSw = 0;
    std::int32_t m_nSl = 0;
    std::int32_t m_nTs = 0;  // seconds since 1970
    std::int32_t m_nTm = 0;  // milliseconds of m_nTs
    std::int32_t m_nQ = 0;
    std::int32_t m_nVt = 0;
    std::string m_strValue;
};

struct TEzAppTable {
    explicit TEzAppTable(TEzApp* app = nullptr) : m_pApp(app) {}

    // The first variable named so, ignoring ASCII case; null when none.
    TEzAppTag* FindTag(const std::string& name) const;
    // Updates the variables that m_strValuesJson names; the others keep their values.
    void ParseValues();

    TEzApp* m_pApp;
    std::string m_strName;
    std::vector<std::unique_ptr<TEzAppTag>> m_vecTags;
    std::string m_strValuesJson;
};

} // namespace qvconsole
