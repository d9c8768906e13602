#include "console/fleet/FleetGateways.h"

#include "console/model/NaviFilter.h"
#include "console/model/XDb.h"

namespace qvconsole {

std::vector<CXBox*> FleetGateways(const CXDb* db, const TNaviFilter* filter, std::size_t limit)
{
    std::vector<CXBox*> out;
    if (!db)
        return out;
    for (const auto& box : db->Boxes()) {
        if (out.size() >= limit)
            break;
        if (box->m_bAbsent || (filter && !filter->Match(*box)))
            continue;
        out.push_back(box.get());
    }
    return out;
}

std::string FleetDescText(const CXBox& box)
{
    if (box.m_pCfgParam && !box.m_pCfgParam->m_strAlias.empty())
        return box.m_strDesc + " :" + box.m_pCfgParam->m_strAlias;
    return box.m_strDesc;
}

} // namespace qvconsole
