/*
 * Holds one gateway's tag tree together with an index of its tags by number, and applies the
 * replies that fill or refresh it. Serialize must come first: it rebuilds the tree and index that
 * ReadGroupStates and ReadTagValues then update in place. The index holds plain pointers to tags
 * owned by the groups, so the two must be emptied together.
 */
#include "console/model/UDb.h"

#include <vector>

#include "common/text/StringSplit.h"
#include "common/wire/BinArchive.h"

namespace qvconsole {

CUDb::CUDb(CXBox* box) : CUDbGroup(nullptr, box)
{
    m_nKind = UDB_KIND_ROOT;
}

CUDb::~CUDb()
{
    m_mapNumbers.clear();
}

void CUDb::Clear()
{
    // The index goes first, so it never points at tags that ClearContents has deleted. m_hPage is
    // kept, since the page itself manages it.
    m_mapNumbers.clear();
    ClearContents();
    m_dwVersion = 0;
    m_wRefreshCount = 0;
}

int CUDb::Serialize(qvwire::CBinArchive& ar)
{
    if (ar.IsStoring())
        return UDB_OK;
    // Clearing before the version is read means a short reply leaves no tags and version 0, not
    // the previous library.
    Clear();
    std::uint32_t version = 0;
    ar.ReadUInt32(version);
    if (ar.HasReadFailure())
        return UDB_ERR_SHORT;
    m_dwVersion = version;
    return CUDbGroup::Serialize(ar, *this, 1);
}

int CUDb::ReadGroupStates(qvwire::CBinArchive& ar)
{
    if (ar.IsStoring())
        return UDB_OK;
    std::uint32_t version = 0;
    ar.ReadUInt32(version);
    if (ar.HasReadFailure())
        return UDB_ERR_SHORT;
    // State records are matched to groups by position, which only works against the library they
    // were made for.
    if (version != m_dwVersion)
        return UDB_ERR_VERSION;
    return ReadStates(ar, *this, 1);
}

int CUDb::ReadTagValues(qvwire::CBinArchive& ar, bool wideTime)
{
    if (ar.IsStoring())
        return UDB_OK;
    std::int32_t count = 0;
    ar.ReadInt32(count);
    if (ar.HasReadFailure())
        return UDB_ERR_SHORT;
    // An empty index is an error even when the reply announces no entries.
    if (m_mapNumbers.empty())
        return UDB_ERR_NO_TAG;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t number = 0;
        std::uint32_t state = 0;
        ar.ReadInt32(number);
        ar.ReadUInt32(state);
        if (ar.HasReadFailure())
            return UDB_ERR_SHORT;
        CUDbTag* tag = FindTagByNumber(number);
        if (tag == nullptr)
            return UDB_ERR_NO_TAG;
        // The low byte of the state word must repeat the tag's type, because the tag itself
        // decides how its value is read.
        if (static_cast<std::int32_t>(state & 0xFF) != tag->m_nKind)
            return UDB_ERR_TYPE;
        // The state bits are applied with the value, so a cut entry changes nothing.
        if (!tag->ReadValue(ar, wideTime))
            return UDB_ERR_SHORT;
        constexpr std::uint32_t kStateBits = 0x0003FF00u;  // byte 1 and bits 16-17
        // With state 0x00020105 the low byte 5 is the type and 0x00020100 is merged in; the tag's
        // bits outside the mask stay.
        tag->m_dwTagState = (tag->m_dwTagState & ~kStateBits) | (state & kStateBits);
    }
    return UDB_OK;
}

CUDbTag* CUDb::FindTagByNumber(std::int32_t number) const
{
    const auto it = m_mapNumbers.find(number);
    return it == m_mapNumbers.end() ? nullptr : it->second;
}

CUDbTag* CUDb::FindTagByPath(const std::string& path) const
{
    if (path.size() < 4)
        return nullptr;
    std::vector<std::string> parts;
    qvtext::SplitDotted(path, parts);
    if (parts.size() < 2)
        return nullptr;
    const CUDbGroup* group = this;
    // Parts between the first and last name groups: "db.C.G.T" walks C and G and then looks for T,
    // while "db.T" looks in the root itself.
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
        group = group->FindChild(parts[i]);
        if (group == nullptr)
            return nullptr;
    }
    return group->FindTag(parts.back());
}

} // namespace qvconsole
