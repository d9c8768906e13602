#pragma once
// CXDb: the gateways the logged-on account may reach, filled by the platform session from
// the gateway-list replies of either platform generation and from status replies. Memory
// only. Gateways are kept in the order first seen and never removed before Clear.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "porthub/core/model/XBox.h"

namespace qvwire {
class CBinArchive;
}

namespace qvporthub {

inline constexpr std::int32_t RM_CMD_BOX_LIST = 30;
inline constexpr std::int32_t RM_CMD_BOX_LIST_V2 = 20;

class CXDb {
public:
    CXDb() = default;
    ~CXDb() = default;
    CXDb(const CXDb&) = delete;
    CXDb& operator=(const CXDb&) = delete;

    // Merge one gateway-list reply from a loading archive positioned at its body. 0 when the
    // whole reply was read. -1 for a fault: a cut header, or a count that is negative or
    // needs more bytes than are present, changes nothing; a reply cut inside an entry merges
    // the entries read whole before it, marks nothing absent and does not take the list's
    // version (so the session asks again).
    int MergeBoxList(qvwire::CBinArchive& ar);     // first generation (RM_CMD_BOX_LIST)
    int MergeBoxListV2(qvwire::CBinArchive& ar);   // second generation (RM_CMD_BOX_LIST_V2)

    // First gateway with this SN (case ignored) other than skip; null when none.
    CXBox* FindBox(const std::string& sn, const CXBox* skip = nullptr) const;
    CXBox* FindBoxByUid(std::int32_t uid, const CXBox* skip = nullptr) const;
    void MarkAllAbsent(std::int32_t flag);
    void Clear();

    std::size_t Count() const { return m_boxes.size(); }
    CXBox* At(std::size_t i) const { return i < m_boxes.size() ? m_boxes[i].get() : nullptr; }
    const std::vector<std::unique_ptr<CXBox>>& Boxes() const { return m_boxes; }

    std::int32_t m_nVersion = 0;       // first word of a first-generation reply
    std::int32_t m_nChangeCount = 0;   // incremented after every merged reply
    std::int32_t m_bLoaded = 0;        // 1 after the first merged reply

private:
    CXBox* FindOrAdd(const std::string& sn);

    std::vector<std::unique_ptr<CXBox>> m_boxes;
};

} // namespace qvporthub
