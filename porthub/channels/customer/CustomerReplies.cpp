/*
 * Turns the JSON replies of the customer plug-in into plain structures for the logon dialog. Both
 * parsers first pass the text through ParseStatusOne and return an empty result if it is refused.
 * After that they read leniently: an unusable list entry is skipped and the rest is kept, so
 * callers have to test what they got instead of waiting for an error.
 */
#include "porthub/channels/customer/CustomerReplies.h"

#include "common/text/StringFormat.h"
#include "porthub/core/codec/JsonGet.h"

#include <rapidjson/document.h>

#include <cerrno>
#include <cstdlib>

namespace qvporthub {

namespace {

// Outside text: read without recursion, so deep nesting is an error, never a crash.
bool ParseStatusOne(const std::string& json, rapidjson::Document& doc)
{
    doc.Parse<rapidjson::kParseIterativeFlag>(json.c_str(), json.size());
    // The object test must come before FindMember, which rapidjson allows on objects only.
    if (doc.HasParseError() || !doc.IsObject())
        return false;
    auto sys = doc.FindMember("__sys__");
    if (sys == doc.MemberEnd() || !sys->value.IsObject())
        return false;
    auto status = sys->value.FindMember("status");
    // The status must be a JSON integer: {"__sys__":{"status":1}} passes, while "1" as a string or
    // 1.0 is refused.
    return status != sys->value.MemberEnd() && status->value.IsInt() && status->value.GetInt() == 1;
}

} // namespace

std::string TGatewayEntry::ComboText() const
{
    return qvtext::FormatStdString("%s %s {%s}", m_strName.c_str(), m_strDesc.c_str(), m_strSn.c_str());
}

std::vector<TGatewayEntry> ParseGatewayList(const std::string& json)
{
    std::vector<TGatewayEntry> out;
    rapidjson::Document doc;
    if (!ParseStatusOne(json, doc))
        return out;
    auto list = doc.FindMember("SNList");
    if (list == doc.MemberEnd() || !list->value.IsArray())
        return out;
    for (const auto& item : list->value.GetArray()) {
        TGatewayEntry e;
        e.m_strSn = JsonGetText(item, "SN");
        if (e.m_strSn.empty())
            continue;
        e.m_strName = JsonGetText(item, "name");
        e.m_strDesc = JsonGetText(item, "desc");
        // The parts are joined without a separator, so SN "A1" and name "Box" give "A1Box", and a
        // filter text may match across the border.
        e.m_strKey = e.m_strSn + e.m_strName + e.m_strDesc;
        out.push_back(std::move(e));
    }
    return out;
}

TTokenReply ParseTokenReply(const std::string& json, std::int32_t pluginPort)
{
    TTokenReply out;
    rapidjson::Document doc;
    if (!ParseStatusOne(json, doc))
        return out;
    auto list = doc.FindMember("ServerList");
    if (list != doc.MemberEnd()) {
        // Returning here leaves the token empty too, because it is read after the list. A missing
        // ServerList, by contrast, still lets the token be read.
        if (!list->value.IsArray())
            return out;
        for (const auto& item : list->value.GetArray()) {
            if (!item.IsString() || item.GetStringLength() == 0)
                continue;
            const std::string text(item.GetString(), item.GetStringLength());
            const auto colon = text.find(':');
            TServerAddr server;
            if (colon == std::string::npos) {
                server.m_strHost = text;
                server.m_nPort = pluginPort;
            } else {
                server.m_strHost = text.substr(0, colon);
                const std::string portText = text.substr(colon + 1);
                // strtol sets errno on overflow but does not reset it on success, so an old value
                // would make a good port look bad.
                errno = 0;
                char* end = nullptr;
                const long port = std::strtol(portText.c_str(), &end, 10);
                // A port outside 1..65535 (or none at all) names no server.
                if (server.m_strHost.empty() || end == portText.c_str() || errno != 0 || port < 1 || port > 65535)
                    continue;
                server.m_nPort = static_cast<std::int32_t>(port);
            }
            out.m_servers.push_back(server);
        }
    }
    auto token = doc.FindMember("token");
    if (token != doc.MemberEnd() && token->value.IsString())
        out.m_strToken.assign(token->value.GetString(), token->value.GetStringLength());
    return out;
}

} // namespace qvporthub
