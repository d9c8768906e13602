/*
 * Describes the multi-session TCP channel and converts it to and from XML attributes. The local
 * listening port and the web request setting are the channel's own members, while the remote
 * target and bind addresses sit in the TCP fields of m_params.
 */
#include "porthub/core/model/ModuleTCPClientMS.h"

#include "common/text/StringFormat.h"
#include "porthub/core/model/ModuleXml.h"

namespace qvporthub {

std::string CModuleTCPClientMS::Describe() const
{
    return qvtext::FormatStdString("TCP:本地监听:%d<->远程:%s:%d {%s%s}", m_nListenPort,
                                   m_params.m_strTcpTarAddr.c_str(), m_params.m_nTcpTarPort,
                                   m_strBoxDesc.c_str(), m_strBoxName.c_str());
}

void CModuleTCPClientMS::SaveXml(pugi::xml_node& node) const
{
    SaveIdentity(node);
    PutAttr(node, "hotlink", m_bHotlink ? 1 : 0);
    PutAttr(node, "timeout", m_nTimeout);
    PutAttr(node, "webreqrebuild", m_nWebReqRebuild);
    PutAttr(node, "llistenport", m_nListenPort);
    // The rtarip, rtarport, rbindip and rbindport names are also used by UDP channels, which map
    // them to the UDP fields of m_params; the node's kind decides which reading applies.
    PutAttr(node, "rtarip", m_params.m_strTcpTarAddr);
    PutAttr(node, "rtarport", m_params.m_nTcpTarPort);
    PutAttr(node, "rbindip", m_params.m_strTcpBindAddr);
    PutAttr(node, "rbindport", m_params.m_nTcpBindPort);
}

void CModuleTCPClientMS::LoadXml(const pugi::xml_node& node)
{
    LoadIdentity(node);
    m_bHotlink = GetInt(node, "hotlink") != 0;
    m_nTimeout = GetInt(node, "timeout");
    m_nWebReqRebuild = GetInt(node, "webreqrebuild");
    // A node without llistenport sets the port to 0; the default of 8080 does not survive a load.
    m_nListenPort = GetInt(node, "llistenport");
    m_params.m_strTcpTarAddr = GetText(node, "rtarip");
    m_params.m_nTcpTarPort = GetInt(node, "rtarport");
    m_params.m_strTcpBindAddr = GetText(node, "rbindip");
    m_params.m_nTcpBindPort = GetInt(node, "rbindport");
}

} // namespace qvporthub
