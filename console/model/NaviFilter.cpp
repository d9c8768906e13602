/*
 * Tests one device against the navigation filter and builds the text and image of its leaf. Match
 * checks the chosen text field first and the online state second, and both must hold. The state
 * test and the leaf image read the same bit 0 of m_dwState through IsOnline, so filter and icon
 * agree.
 */
#include "console/model/NaviFilter.h"

#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "console/model/XBox.h"

namespace qvconsole {
namespace {

bool IsOnline(const CXBox& box) { return (box.m_dwState & 1u) != 0; }

bool StatePasses(std::int32_t state, const CXBox& box)
{
    if (state == TNaviFilter::kStateOnline)
        return IsOnline(box);
    if (state == TNaviFilter::kStateOffline)
        return !IsOnline(box);
    return true;
}

const std::string& Alias(const CXBox& box)
{
    static const std::string empty;
    return box.m_pCfgParam ? box.m_pCfgParam->m_strAlias : empty;
}

} // namespace

bool TNaviFilter::Match(const CXBox& box) const
{
    // Field 0 passes the device before the state is looked at: with m_nField 0 and m_nState 1 an
    // offline device still passes.
    if (!m_bEnabled || m_nField == kFieldNone)
        return true;
    if (m_strText.empty())
        return StatePasses(m_nState, box);
    std::string field;
    switch (m_nField) {
    case kFieldName: field = box.m_strName; break;
    // Joined without a separator, so a search text may match across the seam: "pump" and "a1" also
    // match "pa".
    case kFieldDescAlias: field = box.m_strDesc + Alias(box); break;
    case kFieldSN: field = box.m_strSN; break;
    default: break;
    }
    // Only the device's side is lowered here, so m_strText must already be in lower case or it
    // finds nothing.
    qvtext::StdStringToLower(field);
    if (field.find(m_strText) == std::string::npos)
        return false;
    return StatePasses(m_nState, box);
}

std::string NaviLeafText(const CXBox& box)
{
    const std::string& sn = box.m_strSN;
    // A bare "E_" is too short for this form and is shown like other devices; "e_7" qualifies
    // because case is ignored.
    if (sn.size() > 2 && qvtext::CompareNoCase(sn.substr(0, 2).c_str(), "E_") == 0)
        return qvtext::FormatStdStringAny("%s{SN=%s}", box.m_strDesc.c_str(), sn.c_str());
    std::string text = box.m_strName.empty() ? sn : box.m_strName;
    if (!box.m_strDesc.empty())
        text += " :" + box.m_strDesc;
    if (!Alias(box).empty())
        text += " :" + Alias(box);
    return text;
}

int NaviLeafImage(const CXBox& box)
{
    if (box.m_bWndOpen)
        return IsOnline(box) ? kNaviImageOnlineOpen : kNaviImageOfflineOpen;
    return IsOnline(box) ? kNaviImageOnline : kNaviImageOffline;
}

} // namespace qvconsole
