#pragma once
// Helpers of the RT link tests: a run window stand-in that records what it is told, and a
// way to be sure every message posted so far has been delivered.
#include "common/sys/MsgTarget.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace qvrttest {

inline constexpr std::uint32_t kSentinel = 0x7F00;

class CRunWndStub final : public qvsys::CMsgTarget {
public:
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override
    {
        if (code == qvporthub::WM_CHANNEL_NOTIFY)
            notices.emplace_back(wParam, lParam);
        else if (code == qvporthub::WM_HUB_SOCKET)
            hubEvents.emplace_back(wParam, lParam);
        else if (code == kSentinel)
            ++sentinels;
    }

    // Link states announced so far, in order.
    std::vector<qvsys::LPARAM> LinkStates() const
    {
        std::vector<qvsys::LPARAM> out;
        for (const auto& [w, l] : notices)
            if (w == qvporthub::CHANNEL_NOTIFY_LINK)
                out.push_back(l);
        return out;
    }

    // Waits until every message posted to this target before the call has arrived.
    // Messages posted to one target arrive in order, so the sentinel comes last.
    bool Flush()
    {
        const int want = sentinels + 1;
        Post(kSentinel);
        return qvtest::WaitFor([&] { return sentinels >= want; });
    }

    std::vector<std::pair<qvsys::WPARAM, qvsys::LPARAM>> notices;
    std::vector<std::pair<qvsys::WPARAM, qvsys::LPARAM>> hubEvents;
    int sentinels = 0;
};

// The figures of the "未送达数据 N 字节" lines among lines, in order.
template <class Lines>
std::vector<std::uint64_t> UndeliveredCounts(const Lines& lines)
{
    const std::string mark = "未送达数据 ";
    std::vector<std::uint64_t> out;
    for (const std::string& line : lines)
        if (const std::size_t at = line.find(mark); at != std::string::npos)
            out.push_back(std::strtoull(line.c_str() + at + mark.size(), nullptr, 10));
    return out;
}

} // namespace qvrttest
