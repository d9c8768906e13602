#include "porthub/channels/remote/PPRunClock.h"

#include "common/text/StringFormat.h"

#include <algorithm>
#include <cstdlib>

namespace qvporthub {

bool CPPRunClock::Begin(const std::string& minutes)
{
    m_uiThread.Check("CPPRunClock::Begin");
    m_nLimit = std::max(0, std::atoi(minutes.c_str())) * 60;
    m_nRemain = m_nLimit;
    return m_nLimit > 0;
}

std::optional<std::string> CPPRunClock::Tick()
{
    m_uiThread.Check("CPPRunClock::Tick");
    if (m_nLimit <= 0)
        return std::nullopt;
    if (--m_nRemain <= 0) {
        m_nRemain = 0;
        return std::string("00:00");
    }
    return qvtext::FormatStdString("%02d:%02d", m_nRemain / 60, m_nRemain % 60);
}

bool CPPRunClock::AutostartEnds(bool ready)
{
    m_uiThread.Check("CPPRunClock::AutostartEnds");
    if (ready)
        return true;
    if (++m_nAutostartAttempts < kAutostartAttempts)
        return false;
    m_nAutostartAttempts = 0;
    return true;
}

} // namespace qvporthub
