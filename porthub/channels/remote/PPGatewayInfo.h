#pragma once
// CPPGatewayInfo: what the platform says of the gateway the remote-programming channel runs
// through: its system, version and network cards. It is asked for (a port state report)
// every 60 s while the session is logged on, the run window feeds the answer in here, and
// starts only while the answer is less than an hour old. UI thread.
#include "common/sys/ThreadOwner.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvporthub {

class CModule;

struct TNetCard {
    std::string m_strName, m_strAddr, m_strMask, m_strGateway, m_strMac;
};

struct TGatewayInfo {
    std::int64_t m_tmParsed = 0;     // 0: never
    std::int32_t m_nOsKind = 0;
    std::int32_t m_nPType = 0;
    std::string m_strSver;
    std::vector<TNetCard> m_cards;
};

class CPPGatewayInfo {
public:
    static constexpr std::int64_t kGatewayInfoMaxAge = 3600;
    static constexpr std::int64_t kQueryEvery = 60;

    // Asks the platform for the channel's gateway information (when its session is there).
    static void ReportQuery(const CModule& module);
    // Asks when the last turn is more than kQueryEvery old at now (the turn passes even while
    // the session is not logged on); QueryNext makes the next call ask.
    void QueryWhenDue(const CModule& module, std::int64_t now);
    void QueryNext() { m_tmLastQuery = 0; }

    // The answer's JSON text, read at now: the information is replaced, and the lines that
    // show its usable cards are returned. Text that is no JSON object keeps what was there.
    std::vector<std::string> Parse(const std::string& text, std::int64_t now);
    // The gateway's LAN card ("br-lan"), or null.
    const TNetCard* LanCard() const;
    // Null while the information is fresh enough to start with, else the message that says
    // it is missing (Q1) or too old (Q2). A stamp lying in the future is first set to now.
    const char* Staleness(std::int64_t now);

    const TGatewayInfo& Info() const { return m_info; }

private:
    TGatewayInfo m_info;
    std::int64_t m_tmLastQuery = 0;
    qvsys::CThreadOwner m_uiThread;
};

} // namespace qvporthub
