#pragma once
// A group of the tag database (channel, device or plain group): its own tags in library
// order, its child groups, counts and lists of its tags by type, and the run states that
// the state replies refresh and the field data page shows as tree images.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/model/UDbObject.h"
#include "console/model/UDbTag.h"

namespace qvwire {
class CBinArchive;
}

namespace qvconsole {

class CUDb;
class CXBox;

// To the field data page: (tree item of the group, its new state image).
inline constexpr std::uint32_t WM_BOX_GROUP_STATE = 0x505;

// Results of the group readers.
inline constexpr int UDB_OK = 0;
inline constexpr int UDB_ERR_TAG_ALLOC = -1;     // library
inline constexpr int UDB_ERR_GROUP_ALLOC = -2;   // library
inline constexpr int UDB_ERR_TOO_DEEP = -3;      // library: nesting past kMaxDepth
inline constexpr int UDB_ERR_VERSION = -1;       // states: another library version
inline constexpr int UDB_ERR_KIND = -1;          // states: kind differs
inline constexpr int UDB_ERR_NAME = -2;          // states: name differs
inline constexpr int UDB_ERR_CHILDREN = -3;      // states: more records than child groups
inline constexpr int UDB_ERR_NO_TAG = -1;        // values: empty map or unknown number
inline constexpr int UDB_ERR_TYPE = -2;          // values: type byte differs
inline constexpr int UDB_ERR_SHORT = -4;         // any reader: the reply is cut short

class CUDbGroup : public CUDbObject {
public:
    static constexpr int kTypeCount = 11;
    // Deepest group nesting a library may have (the root is depth 1). Real libraries go
    // root, channel, device, group; the bound keeps a hostile reply off the stack's end.
    static constexpr int kMaxDepth = 32;
    // Smallest group record on the wire: kind, two string counts, two record counts.
    static constexpr int kMinRecordBytes = 5 * 4;

    CUDbGroup(CUDbObject* parent, CXBox* box);
    ~CUDbGroup() override;

    // Loads a group record into this (empty) group; root collects the number map. Only
    // whole tag records join the group; the first failure stops the whole read.
    int Serialize(qvwire::CBinArchive& ar, CUDb& root, int depth = 1);
    // Reads a state record at depth (1 for the root) and posts the state notice for every
    // group whose state changed. The first error stops the whole read.
    int ReadStates(qvwire::CBinArchive& ar, CUDb& root, int depth);
    int GetStateImage() const;

    CUDbGroup* FindChild(const std::string& name) const;
    CUDbTag* FindTag(const std::string& name) const;
    // Appends the grandchildren (the device groups under the root's channel groups).
    void CollectDevices(std::vector<CUDbGroup*>& out) const;

    CXBox* m_pBox = nullptr;
    std::vector<std::unique_ptr<CUDbTag>> m_arrGroupTags;
    std::vector<std::unique_ptr<CUDbGroup>> m_arrGroups;
    std::int32_t m_nChnKind = 0;   // 1 ChnCV, 2 ChnOPC, 3 ChnRDb, 4 Chn61850
    std::array<std::int32_t, 20> m_anCount{};      // [0] all own tags, [t] tags of type t
    std::array<std::vector<CUDbTag*>, 12> m_arrTypeTags;  // [t] own tags of type t; [0] spare
    std::uintptr_t m_hItem = 0;    // tree item of the field data page, 0 = none
    std::int32_t m_bState = 2;
    std::int32_t m_bState2 = 255;
    std::int32_t m_nRunEnable = 1;

protected:
    void ClearContents();

private:
    int ReadHeader(qvwire::CBinArchive& ar);
    int ReadBody(qvwire::CBinArchive& ar, CUDb& root, int depth);
    void AddTag(std::unique_ptr<CUDbTag> tag, CUDb& root, std::int32_t& seq);
};

} // namespace qvconsole
