#pragma once
// The JSON replies of the kind-2 plug-in: the customer's gateway list (GetParams2) and the
// token with its platform servers (GetToken2). Both must carry "__sys__"."status" 1.
#include "porthub/core/codec/ProgServer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvporthub {

struct TGatewayEntry {
    std::string m_strSn;
    std::string m_strName;
    std::string m_strDesc;
    std::string m_strKey;   // SN, name and description joined: what the picker filters on

    // "%s %s {%s}" (name, description, SN): the entry of the gateway combo box.
    std::string ComboText() const;
};

// The gateways of a GetParams2 reply; empty when the text is no such reply. Entries without
// an SN are dropped.
std::vector<TGatewayEntry> ParseGatewayList(const std::string& json);

struct TTokenReply {
    std::vector<TServerAddr> m_servers;
    std::string m_strToken;
};
// A GetToken2 reply: "ServerList" strings "host" (port = pluginPort) or "host:port" (kept
// only with a host and a port in 1..65535), then "token". A ServerList that is not an
// array ends the reading with what was taken before it.
TTokenReply ParseTokenReply(const std::string& json, std::int32_t pluginPort);

} // namespace qvporthub
