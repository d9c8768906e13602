/*
 * Gives a CAN channel its tree line and carries its settings to and from its XML element. SaveXml
 * and LoadXml use the same attribute names, so a setting added or renamed in one must be changed
 * in the other. The three spare CAN slots are not written, and loading leaves them as they are.
 */
#include "porthub/core/model/ModuleCan.h"

#include "common/text/StringFormat.h"
#include "porthub/core/model/ModuleXml.h"

namespace qvporthub {

std::string CModuleCan::Describe() const
{
    // The description comes before the name with nothing between them: "A" and "B" show as {AB}.
    return qvtext::FormatStdString("CAN:本地UDP{%s:%d--%s:%d}<->远程:Port%d {%s%s}",
                                   m_strBindAddr.c_str(), m_nBindPort, m_strClientAddr.c_str(),
                                   m_nClientPort, m_params.m_nCanPort, m_strBoxDesc.c_str(),
                                   m_strBoxName.c_str());
}

void CModuleCan::SaveXml(pugi::xml_node& node) const
{
    SaveIdentity(node);
    PutAttr(node, "hotlink", m_bHotlink ? 1 : 0);
    PutAttr(node, "timeout", m_nTimeout);
    PutAttr(node, "lbindip", m_strBindAddr);
    PutAttr(node, "lbindport", m_nBindPort);
    PutAttr(node, "lclientip", m_strClientAddr);
    PutAttr(node, "lclientport", m_nClientPort);
    PutAttr(node, "rport", m_params.m_nCanPort);
    PutAttr(node, "rtq", m_params.m_nCanTq);
    PutAttr(node, "rspeed", m_params.m_nCanSpeed);
    // The acceptance filter survives a restart.
    PutAttr(node, "rfilterid", m_params.m_nCanFilterId);
    // Filter values are held signed, but CanSlots casts them to unsigned, so a mask of -1 goes out
    // as 0xFFFFFFFF.
    PutAttr(node, "rfiltermask", m_params.m_nCanFilterMask);
}

void CModuleCan::LoadXml(const pugi::xml_node& node)
{
    LoadIdentity(node);
    // Saved as 1 or 0, but any nonzero number loads as true.
    m_bHotlink = GetInt(node, "hotlink") != 0;
    m_nTimeout = GetInt(node, "timeout");
    m_strBindAddr = GetText(node, "lbindip");
    m_nBindPort = GetInt(node, "lbindport");
    m_strClientAddr = GetText(node, "lclientip");
    m_nClientPort = GetInt(node, "lclientport");
    m_params.m_nCanPort = GetInt(node, "rport");
    m_params.m_nCanTq = GetInt(node, "rtq");
    m_params.m_nCanSpeed = GetInt(node, "rspeed");
    m_params.m_nCanFilterId = GetInt(node, "rfilterid");
    m_params.m_nCanFilterMask = GetInt(node, "rfiltermask");
}

} // namespace qvporthub
