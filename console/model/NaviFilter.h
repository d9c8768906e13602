#pragma once
// The navigation pane's device filter and the text and icon of a device's leaf. No widgets:
// the batch windows use the same predicate on their own lists.
#include <cstdint>
#include <string>

namespace qvconsole {

class CXBox;

struct TNaviFilter {
    enum : std::int32_t { kFieldNone = 0, kFieldName = 1, kFieldDescAlias = 2, kFieldSN = 3 };
    enum : std::int32_t { kStateAny = 0, kStateOnline = 1, kStateOffline = 2 };

    std::uint8_t m_bEnabled = 0;
    std::int32_t m_nField = kFieldNone;
    std::string m_strText;   // kept in lower case (GBK)
    std::int32_t m_nState = kStateAny;

    // True when the device passes: a disabled filter, or field 0, passes everything.
    bool Match(const CXBox& box) const;
};

// The leaf text: "<description>{SN=<SN>}" for an "E_" device, else the name (or SN),
// then " :description" and " :alias" for those that are not empty.
std::string NaviLeafText(const CXBox& box);

// Images of the navigation tree.
enum : int {
    kNaviImageOffline = 0,
    kNaviImageOnline = 1,
    kNaviImageRoot = 4,
    kNaviImageOnlineOpen = 5,
    kNaviImageOfflineOpen = 6,
};

// The leaf image for the device's online bit and whether its window is open.
int NaviLeafImage(const CXBox& box);

} // namespace qvconsole
