/*
 * Describes serial channels and converts their settings to and from XML attributes. Both serial
 * kinds share one SaveXml and LoadXml, so their attributes are the same and the kind written by
 * the manager tells them apart on load. The remote line settings live in m_params, the local port
 * name in the channel itself.
 */
#include "porthub/core/model/ModuleSerial.h"

#include "common/text/StringFormat.h"
#include "porthub/core/model/ModuleXml.h"

namespace qvporthub {

std::string CModuleSerial::Describe() const
{
    return qvtext::FormatStdString("本地:%s<->远程:COM%d {%s%s}", m_strLocalPort.c_str(),
                                   m_params.m_nPort, m_strBoxDesc.c_str(), m_strBoxName.c_str());
}

// The only method this class overrides: the same text as the base class with a programming-mode
// prefix.
std::string CModuleSerialPnP::Describe() const
{
    return qvtext::FormatStdString("<编程模式> 本地:%s<->远程:COM%d {%s%s}", m_strLocalPort.c_str(),
                                   m_params.m_nPort, m_strBoxDesc.c_str(), m_strBoxName.c_str());
}

void CModuleSerial::SaveXml(pugi::xml_node& node) const
{
    SaveIdentity(node);
    PutAttr(node, "hotlink", m_bHotlink ? 1 : 0);
    PutAttr(node, "timeout", m_nTimeout);
    PutAttr(node, "lport", m_strLocalPort);
    PutAttr(node, "rport", m_params.m_nPort);
    PutAttr(node, "rbaud", m_params.m_nBaud);
    PutAttr(node, "rbit", m_params.m_nDataBits);
    PutAttr(node, "rstop", m_params.m_nStopBits);
    PutAttr(node, "rparity", m_params.m_nParity);
    PutAttr(node, "rspeed", m_params.m_nSpeed);
}

// Must read the names SaveXml writes, with the same types. An absent number becomes 0 and an
// absent lport becomes empty, replacing what the member held.
void CModuleSerial::LoadXml(const pugi::xml_node& node)
{
    LoadIdentity(node);
    m_bHotlink = GetInt(node, "hotlink") != 0;
    m_nTimeout = GetInt(node, "timeout");
    m_strLocalPort = GetText(node, "lport");
    m_params.m_nPort = GetInt(node, "rport");
    m_params.m_nBaud = GetInt(node, "rbaud");
    m_params.m_nDataBits = GetInt(node, "rbit");
    m_params.m_nStopBits = GetInt(node, "rstop");
    m_params.m_nParity = GetInt(node, "rparity");
    m_params.m_nSpeed = GetInt(node, "rspeed");
}

} // namespace qvporthub
