#include "porthub/core/links/PlatformSessionLogon.h"

#include "porthub/core/model/PortHubState.h"

#include "common/wire/LogonRequest.h"

#include <pugixml.hpp>

#include <cstdlib>

namespace qvporthub {

std::string PlatformSessionLogon::BuildJson(const std::string& ent, const std::string& user,
                                            const std::string& password,
                                            const std::optional<Customer>& customer)
{
    qvwire::LogonFields fields;
    fields.clientKind = kClientKind;
    fields.application = ent;
    fields.account = user;
    fields.password = password;
    fields.versionWord = CPortHubState::kVersionWord;
    fields.os = qvwire::LogonRequest::CurrentOsInfo();
    if (customer)
        fields.customer = qvwire::LogonCustomer{customer->sn, customer->user, customer->token};
    return qvwire::LogonRequest::BuildJson(fields);
}

int PlatformSessionLogon::ReadProgServers(const std::string& xml, std::vector<TProgServer>& servers)
{
    if (!servers.empty() || xml.empty())
        return 0;
    pugi::xml_document doc;
    // GBK attribute bytes pass through untouched when read as UTF-8.
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8))
        return 0;
    int added = 0;
    for (pugi::xml_node node : doc.child("root").child("proghub").children("node")) {
        TProgServer s;
        s.m_nIndex = static_cast<std::int32_t>(servers.size());
        s.m_strName = node.attribute("nm").value();
        s.m_strAddr = node.attribute("addr").value();
        s.m_strAddrGw = node.attribute("addrgw").value();
        if (s.m_strAddrGw.empty())
            s.m_strAddrGw = s.m_strAddr;
        s.m_nPort = std::atoi(node.attribute("port").value());
        s.m_nHubPort = std::atoi(node.attribute("portts").value());
        if (s.m_nHubPort < 1)
            s.m_nHubPort = kDefaultHubPort;
        servers.push_back(std::move(s));
        ++added;
    }
    return added;
}

} // namespace qvporthub
