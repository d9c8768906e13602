#include "porthub/core/links/LogRepeats.h"

#include <algorithm>
#include <cctype>

namespace qvporthub {

std::string CLogRepeats::Count(const std::string& source, const std::string& text)
{
    auto it = std::find_if(m_recent.begin(), m_recent.end(),
                           [&](const TSeen& s) { return s.text == text && s.source == source; });
    TSeen seen{source, text, 0};
    if (it != m_recent.end()) {
        seen.count = it->count;
        m_recent.erase(it);
    }
    ++seen.count;
    const std::uint32_t count = seen.count;
    m_recent.push_back(std::move(seen));
    if (m_recent.size() > kRecent)
        m_recent.pop_front();
    return count > 1 ? text + " (x" + std::to_string(count) + ")" : text;
}

bool CLogRepeats::Shows(std::string_view line, const std::string& source, std::string_view text)
{
    const std::size_t textAt = source.size() + 3 + 13;  // "-> " and "hh:mm:ss mmm "
    return line.size() > textAt && line.substr(0, source.size()) == source &&
           line.substr(source.size(), 3) == "-> " && Base(line.substr(textAt)) == text;
}

std::string_view CLogRepeats::Base(std::string_view shown)
{
    // " (x" digits ")" at the end.
    if (shown.size() < 5 || shown.back() != ')')
        return shown;
    std::size_t i = shown.size() - 1;
    while (i > 0 && std::isdigit(static_cast<unsigned char>(shown[i - 1])))
        --i;
    if (i == shown.size() - 1 || i < 3 || shown.substr(i - 3, 3) != " (x")
        return shown;
    return shown.substr(0, i - 3);
}

} // namespace qvporthub
