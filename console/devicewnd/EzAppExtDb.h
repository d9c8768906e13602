#pragma once
// TEzAppExtDb: the extended variable library of one edge application, by name, with the
// outcome of its last refresh and of its last manual set.
#include "console/devicewnd/ExTag.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qvwire {
class CBinArchive;
}

namespace qvconsole {

struct TEzAppExtDb {
    // The variable stored under exactly this name; null when none.
    CExTag* FindVar(const std::string& name) const;
    // Replaces the library from the record list at the archive's cursor.
    void Load(qvwire::CBinArchive& ar);

    std::map<std::string, std::unique_ptr<CExTag>> m_mapVars; // byte-wise ascending
    std::int32_t m_nFetchResult = 0;
    std::string m_strFetchText;
    std::int32_t m_nSetResult = 0;
    std::string m_strSetText;
};

} // namespace qvconsole
