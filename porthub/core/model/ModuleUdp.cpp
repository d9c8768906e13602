/*
 * Describes the UDP channel and converts it to and from XML attributes. The local bind and client
 * endpoints are the channel's own members; the remote bind and target endpoints are the UDP fields
 * of m_params. SaveXml and LoadXml must be changed together, since a name known to one side alone
 * is lost or reads as 0 or empty.
 */
#include "porthub/core/model/ModuleUdp.h"

#include "common/text/StringFormat.h"
#include "porthub/core/model/ModuleXml.h"

namespace qvporthub {

std::string CModuleUdp::Describe() const
{
    return qvtext::FormatStdString(
        "UDP:本地{%s:%d--%s:%d}<->远程{%s:%d-%s%d} {%s%s}", m_strBindAddr.c_str(), m_nBindPort,
        m_strClientAddr.c_str(), m_nClientPort, m_params.m_strUdpBindAddr.c_str(),
        m_params.m_nUdpBindPort, m_params.m_strUdpTarAddr.c_str(), m_params.m_nUdpTarPort,
        m_strBoxDesc.c_str(), m_strBoxName.c_str());
}

void CModuleUdp::SaveXml(pugi::xml_node& node) const
{
    SaveIdentity(node);
    PutAttr(node, "hotlink", m_bHotlink ? 1 : 0);
    PutAttr(node, "timeout", m_nTimeout);
    // The int64 overload writes the flag word as an unsigned decimal, so 0xFFFFFFFF appears as
    // 4294967295 and not as -1.
    PutAttr(node, "uflg", static_cast<std::int64_t>(m_dwFlags));
    PutAttr(node, "lbindip", m_strBindAddr);
    PutAttr(node, "lbindport", m_nBindPort);
    PutAttr(node, "lclientip", m_strClientAddr);
    PutAttr(node, "lclientport", m_nClientPort);
    PutAttr(node, "rtarip", m_params.m_strUdpTarAddr);
    PutAttr(node, "rtarport", m_params.m_nUdpTarPort);
    PutAttr(node, "rbindip", m_params.m_strUdpBindAddr);
    PutAttr(node, "rbindport", m_params.m_nUdpBindPort);
}

void CModuleUdp::LoadXml(const pugi::xml_node& node)
{
    LoadIdentity(node);
    m_bHotlink = GetInt(node, "hotlink") != 0;
    m_nTimeout = GetInt(node, "timeout");
    // GetInt narrows to 32 signed bits, so 4294967295 arrives as -1 and this cast turns it back
    // into 0xFFFFFFFF. An absent uflg gives 0, not the default of 1.
    m_dwFlags = static_cast<std::uint32_t>(GetInt(node, "uflg"));
    m_strBindAddr = GetText(node, "lbindip");
    m_nBindPort = GetInt(node, "lbindport");
    m_strClientAddr = GetText(node, "lclientip");
    m_nClientPort = GetInt(node, "lclientport");
    m_params.m_strUdpTarAddr = GetText(node, "rtarip");
    m_params.m_nUdpTarPort = GetInt(node, "rtarport");
    m_params.m_strUdpBindAddr = GetText(node, "rbindip");
    m_params.m_nUdpBindPort = GetInt(node, "rbindport");
}

} // namespace qvporthub
