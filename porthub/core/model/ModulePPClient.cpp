/*
 * Stores the remote-programming channel as its identity plus flags and timeout; port, addresses
 * and autostart are not written.
 */
#include "porthub/core/model/ModulePPClient.h"

#include "common/text/StringFormat.h"
#include "porthub/core/model/ModuleXml.h"

namespace qvporthub {

std::string CModulePPClient::Describe() const
{
    return qvtext::FormatStdString("Orvane:%s %s {%s}", m_strBoxDesc.c_str(), m_strBoxName.c_str(),
                                   m_strBoxSn.c_str());
}

void CModulePPClient::SaveXml(pugi::xml_node& node) const
{
    SaveIdentity(node);
    // Widened to 64 bits so the word is written unsigned: 0x80000000 becomes 2147483648, and
    // LoadXml's casts restore the same bits.
    PutAttr(node, "uflg", static_cast<std::int64_t>(m_dwFlags));
    PutAttr(node, "timeout", m_nTimeout);
}

void CModulePPClient::LoadXml(const pugi::xml_node& node)
{
    LoadIdentity(node);
    m_dwFlags = static_cast<std::uint32_t>(GetInt(node, "uflg"));
    m_nTimeout = GetInt(node, "timeout");
}

} // namespace qvporthub
