/*
 * Collects gateways from the box list in list order, as plain pointers to boxes the list keeps
 * owning. UpgradeGateways narrows the result of FleetGateways further.
 */
#include "console/fleet/FleetGateways.h"

#include "common/text/TextCase.h"
#include "console/fleet/FleetHost.h"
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

std::vector<CXBox*> UpgradeGateways(std::size_t limit, const std::function<bool(const CXBox&)>& keep)
{
    std::vector<CXBox*> out;
    // No limit is passed here, so boxes dropped below do not use it up. With limit 2 and the boxes
    // A, _emb_kqz_win, B the result is A and B; limiting the inner call would leave only A.
    for (CXBox* box : FleetGateways(FleetBoxList(), FleetHost().NaviFilter())) {
        if (out.size() >= limit)
            break;
        if (qvtext::CompareNoCase(box->m_strName.c_str(), "_emb_kqz_win") == 0)
            continue;
        if (keep && !keep(*box))
            continue;
        out.push_back(box);
    }
    return out;
}

} // namespace qvconsole
