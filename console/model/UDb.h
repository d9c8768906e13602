#pragma once
// The tag database of one gateway: the root group of its library, the library version,
// every tag by number, and the readers of the library, state and value replies.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "common/sys/MsgTarget.h"
#include "console/model/UDbGroup.h"

namespace qvwire {
class CBinArchive;
}

namespace qvconsole {

class CXBox;

class CUDb : public CUDbGroup {
public:
    explicit CUDb(CXBox* box = nullptr);
    ~CUDb() override;

    // Deletes every tag and group, empties the number map, zeroes version and refresh count.
    void Clear();
    // Load: clears, then reads the version and the root's group record; objects read whole
    // before a failure stay. Returns the group reader's result. Store: nothing.
    int Serialize(qvwire::CBinArchive& ar);
    // Load: the version (-1 when it is not m_dwVersion) and the root's state record.
    int ReadGroupStates(qvwire::CBinArchive& ar);
    // The value entries of a value reply (after its version). Entries before an error stay.
    int ReadTagValues(qvwire::CBinArchive& ar, bool wideTime);
    // "db.C.G.T": the tag T of group G under C; the first part is never compared.
    CUDbTag* FindTagByPath(const std::string& path) const;
    CUDbTag* FindTagByNumber(std::int32_t number) const;

    std::uint32_t m_dwVersion = 0;
    std::uint32_t m_wRefreshCount = 0;   // 16-bit counter, raised after each state refresh
    std::unordered_map<std::int32_t, CUDbTag*> m_mapNumbers;
    // The field data page of the gateway's open window: receiver of WM_BOX_GROUP_STATE.
    // Set and cleared by the page; 0 = none.
    qvsys::MsgTargetId m_hPage = 0;
};

} // namespace qvconsole
