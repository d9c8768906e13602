/*
 * Asks the platform for the gateway's details and keeps the last answer for the run window to
 * consult. QueryWhenDue paces the requests that ReportQuery sends; the answer comes back later as
 * text for Parse, which replaces m_info and stamps it. LanCard and Staleness read what Parse left,
 * so before a first good answer there is no card and the Q1 message stands.
 */
#include "porthub/channels/remote/PPGatewayInfo.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "porthub/channels/frame/RTRunWnd.h"
#include "porthub/core/codec/JsonGet.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/shell/PortHubApp.h"

#include <rapidjson/document.h>

#include <utility>

namespace qvporthub {

using qvtext::FormatStdString;

void CPPGatewayInfo::ReportQuery(const CModule& module)
{
    if (CRMClientWnd* session = PortHubApp().m_pRMClientWnd)
        session->ReportPortState(module, PORT_STATE_GW_INFO, "", 0, 0, 0);
}

void CPPGatewayInfo::QueryWhenDue(const CModule& module, std::int64_t now)
{
    m_uiThread.Check("CPPGatewayInfo::QueryWhenDue");
    // Exactly 60 s is still too early: after a turn at 1000, a call at 1060 returns and one at
    // 1061 goes on.
    if (qvsys::SecondsSince(m_tmLastQuery, now) <= kQueryEvery)
        return;
    m_tmLastQuery = now;
    CRMClientWnd* session = PortHubApp().m_pRMClientWnd;
    if (session && session->m_bLoggedOn)
        ReportQuery(module);
}

std::vector<std::string> CPPGatewayInfo::Parse(const std::string& text, std::int64_t now)
{
    m_uiThread.Check("CPPGatewayInfo::Parse");
    std::vector<std::string> shown;
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    if (!doc.HasParseError() && doc.IsObject()) {
        // Cleared only once the text has proved to be an object. An answer without a netcards
        // array still counts as fresh but leaves no cards.
        m_info.m_cards.clear();
        m_info.m_tmParsed = now;
        m_info.m_nOsKind = JsonGetInt(doc, "osknd");
        m_info.m_nPType = JsonGetInt(doc, "ptype");
        m_info.m_strSver = JsonGetText(doc, "sver");
        auto cards = doc.FindMember("netcards");
        if (cards != doc.MemberEnd() && cards->value.IsArray()) {
            for (const auto& c : cards->value.GetArray()) {
                if (!c.IsObject())
                    continue;
                TNetCard card{JsonGetText(c, "name"), JsonGetText(c, "addr"), JsonGetText(c, "mask"),
                              JsonGetText(c, "gateway"), JsonGetText(c, "mac")};
                // Filters the display lines only: a br-lan card with an empty address is still
                // stored, and LanCard finds it. The line is built before the move below empties
                // card.
                if (!card.m_strName.empty() && !card.m_strAddr.empty() && card.m_strAddr != "0.0.0.0" &&
                    card.m_strAddr != "127.0.0.1")
                    shown.push_back(FormatStdString("Net:%s IP:%s Mask:%s", card.m_strName.c_str(),
                                                    card.m_strAddr.c_str(), card.m_strMask.c_str()));
                m_info.m_cards.push_back(std::move(card));
            }
        }
    }
    return shown;
}

// The pointer leads into m_cards, so the next successful Parse invalidates it.
const TNetCard* CPPGatewayInfo::LanCard() const
{
    for (const TNetCard& card : m_info.m_cards) {
        if (card.m_strName == "br-lan")
            return &card;
    }
    return nullptr;
}

const char* CPPGatewayInfo::Staleness(std::int64_t now)
{
    m_uiThread.Check("CPPGatewayInfo::Staleness");
    if (m_info.m_tmParsed == 0)
        return "等待获取网关设备信息.Q1...";
    if (qvsys::SecondsSince(m_info.m_tmParsed, now) > kGatewayInfoMaxAge)
        return "等待获取网关设备信息.Q2...";
    return nullptr;
}

} // namespace qvporthub
