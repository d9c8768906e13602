/*
 * Reads the recursive group records of a library into a tree of groups and tags, then refreshes
 * run states on that same tree. Loading goes depth first: a header, the group's own tags, then its
 * children, while the root collects each tag by number. State replies walk the tree in the same
 * child order and notify the field data page of changes. Names are compared without regard to case
 * throughout.
 */
#include "console/model/UDbGroup.h"

#include "common/sys/MsgTarget.h"
#include "common/text/TextCase.h"
#include "common/wire/BinArchive.h"
#include "console/model/UDb.h"

namespace qvconsole {

namespace {

bool SameName(const std::string& a, const std::string& b)
{
    return qvtext::CompareNoCase(a.c_str(), b.c_str()) == 0;
}

std::int32_t ChannelKindOf(const std::string& name)
{
    static const char* const kNames[] = {"ChnCV", "ChnOPC", "ChnRDb", "Chn61850"};
    for (int i = 0; i < 4; ++i)
        if (SameName(name, kNames[i]))
            return i + 1;
    return 0;
}

} // namespace

CUDbGroup::CUDbGroup(CUDbObject* parent, CXBox* box) : CUDbObject(parent, UDB_KIND_GROUP, 0), m_pBox(box) {}

CUDbGroup::~CUDbGroup() = default;

void CUDbGroup::ClearContents()
{
    // The type lists hold plain pointers to tags owned by m_arrGroupTags, so they are emptied
    // before the owners. The root's number index is not touched here; the caller must clear it.
    for (auto& list : m_arrTypeTags)
        list.clear();
    m_anCount.fill(0);
    m_arrGroups.clear();
    m_arrGroupTags.clear();
}

void CUDbGroup::AddTag(std::unique_ptr<CUDbTag> tag, CUDb& root, std::int32_t& seq)
{
    // The plain pointer is taken before the move, which leaves tag empty; the object itself stays
    // where it is.
    CUDbTag* t = tag.get();
    m_arrGroupTags.push_back(std::move(tag));
    // If a number occurs twice, the later tag takes the index entry, while both tags stay in their
    // groups.
    root.m_mapNumbers[t->m_nNumber] = t;
    // Types 10 and 11 are counted and listed below but use up no sequence number.
    if (t->m_nKind >= 1 && t->m_nKind <= 9)
        t->m_nSeq = seq++;
    ++m_anCount[0];
    // The bound keeps the index inside m_arrTypeTags, which has 12 slots; a tag of another type
    // counts only in m_anCount[0].
    if (t->m_nKind >= 1 && t->m_nKind <= kTypeCount) {
        ++m_anCount[static_cast<std::size_t>(t->m_nKind)];
        m_arrTypeTags[static_cast<std::size_t>(t->m_nKind)].push_back(t);
    }
}

int CUDbGroup::Serialize(qvwire::CBinArchive& ar, CUDb& root, int depth)
{
    if (ar.IsStoring())
        return UDB_OK;
    const int rc = ReadHeader(ar);
    return rc != UDB_OK ? rc : ReadBody(ar, root, depth);
}

int CUDbGroup::ReadHeader(qvwire::CBinArchive& ar)
{
    m_anCount.fill(0);
    std::int32_t kind = 0;
    ar.ReadInt32(kind);
    ar.ReadString(m_strName);
    ar.ReadString(m_strDesc);
    if (ar.HasReadFailure())
        return UDB_ERR_SHORT;
    // Only the low 16 bits are the kind: 0x00010002 gives 2. ReadStates masks the same way before
    // it compares.
    m_nKind = kind & 0xFFFF;
    if (m_nKind == UDB_KIND_CHANNEL)
        m_nChnKind = ChannelKindOf(m_strName);
    return UDB_OK;
}

int CUDbGroup::ReadBody(qvwire::CBinArchive& ar, CUDb& root, int depth)
{
    std::int32_t count = 0;
    ar.ReadInt32(count);
    // Sequence numbers restart at 0 in each group.
    std::int32_t seq = 0;
    // Counts are not trusted for allocation: records are created one at a time and the
    // loop ends at the first read failure, so only whole records join the tree.
    for (std::int32_t i = 0; i < count; ++i) {
        if (ar.HasReadFailure())
            return UDB_ERR_SHORT;
        auto tag = std::make_unique<CUDbTag>(this);
        tag->Serialize(ar);
        if (ar.HasReadFailure())
            return UDB_ERR_SHORT;
        AddTag(std::move(tag), root, seq);
    }

    ar.ReadInt32(count);
    for (std::int32_t i = 0; i < count; ++i) {
        if (ar.HasReadFailure())
            return UDB_ERR_SHORT;
        // The root is depth 1, so a group at depth 32 may hold tags but no child. Marking the
        // archive as failed makes later failure checks stop as well.
        if (depth >= kMaxDepth) {
            ar.MarkReadFailure();
            return UDB_ERR_TOO_DEEP;
        }
        auto child = std::make_unique<CUDbGroup>(this, m_pBox);
        if (child->ReadHeader(ar) != UDB_OK)
            return UDB_ERR_SHORT;
        // The child joins the tree before its body is read. Its tags enter the root's index at
        // once, so dropping the child after a failure halfway would leave that index with dangling
        // pointers.
        m_arrGroups.push_back(std::move(child));
        const int rc = m_arrGroups.back()->ReadBody(ar, root, depth + 1);
        if (rc != UDB_OK)
            return rc;
    }
    // Catches a failed count read when the loop had nothing to do.
    return ar.HasReadFailure() ? UDB_ERR_SHORT : UDB_OK;
}

int CUDbGroup::ReadStates(qvwire::CBinArchive& ar, CUDb& root, int depth)
{
    std::int32_t kind = 0;
    std::string name;
    ar.ReadInt32(kind);
    ar.ReadString(name);
    if (ar.HasReadFailure())
        return UDB_ERR_SHORT;
    // Kind and name confirm that the record belongs to the group at this position before its state
    // is applied.
    if ((kind & 0xFFFF) != m_nKind)
        return UDB_ERR_KIND;
    if (!SameName(name, m_strName))
        return UDB_ERR_NAME;

    std::uint32_t word = 0;
    ar.ReadUInt32(word);
    if (ar.HasReadFailure())
        return UDB_ERR_SHORT;
    // For 0x00010201 this gives state 1, second state 2 and run value 1.
    const std::int32_t state = static_cast<std::int32_t>(word & 0xFF);
    const std::int32_t state2 = static_cast<std::int32_t>((word >> 8) & 0xFF);
    const std::int32_t run = static_cast<std::int32_t>((word >> 16) & 0x3);
    if (state != m_bState || state2 != m_bState2 || run != m_nRunEnable) {
        // The fields are stored before the notice is posted, because GetStateImage computes the
        // image from them. Without a page or tree item the state is still kept.
        m_bState = state;
        m_bState2 = state2;
        m_nRunEnable = run;
        if (root.m_hPage != 0 && m_hItem != 0)
            qvsys::PostMsg(root.m_hPage, WM_BOX_GROUP_STATE, m_hItem, GetStateImage());
    }

    // Only the first two levels carry a child count.
    if (depth + 1 > 3)
        return UDB_OK;
    std::int32_t count = 0;
    ar.ReadInt32(count);
    if (ar.HasReadFailure())
        return UDB_ERR_SHORT;
    for (std::int32_t i = 0; i < count; ++i) {
        // Children are paired with records by position. Fewer records than children leave the rest
        // unchanged; an extra record is an error, though the earlier ones have already been
        // applied.
        if (static_cast<std::size_t>(i) >= m_arrGroups.size())
            return UDB_ERR_CHILDREN;
        const int rc = m_arrGroups[static_cast<std::size_t>(i)]->ReadStates(ar, root, depth + 1);
        if (rc != UDB_OK)
            return rc;
    }
    return UDB_OK;
}

int CUDbGroup::GetStateImage() const
{
    const std::int32_t s = m_bState;
    const std::int32_t f = m_bState2;
    const bool enabled = m_nRunEnable == 1;
    switch (m_nKind) {
    case UDB_KIND_ROOT:
        return 1;
    case UDB_KIND_CHANNEL:
        if (!enabled)
            return 9;
        // A nonzero second state rules out the middle image: state 1 gives 4 when it is 0, but 5
        // when it is 255. A new channel with the default fields therefore shows 5.
        if (f != 0)
            return s != 0 ? 5 : 3;
        return s == 0 ? 3 : (s == 1 ? 4 : 5);
    case UDB_KIND_DEVICE:
        if (!enabled)
            return 10;
        if (f != 0)
            return s != 0 ? 8 : 6;
        return s == 0 ? 6 : (s == 1 ? 7 : 8);
    default:
        return 2;
    }
}

CUDbGroup* CUDbGroup::FindChild(const std::string& name) const
{
    // Searches direct children only; when names repeat, the first in library order wins.
    for (const auto& g : m_arrGroups)
        if (SameName(g->m_strName, name))
            return g.get();
    return nullptr;
}

CUDbTag* CUDbGroup::FindTag(const std::string& name) const
{
    for (const auto& t : m_arrGroupTags)
        if (SameName(t->m_strName, name))
            return t.get();
    return nullptr;
}

void CUDbGroup::CollectDevices(std::vector<CUDbGroup*>& out) const
{
    // Takes exactly the second level below this group without checking kinds, and appends to what
    // out already holds. The pointers stay owned by the tree and end with the next Clear.
    for (const auto& channel : m_arrGroups)
        for (const auto& device : channel->m_arrGroups)
            out.push_back(device.get());
}

} // namespace qvconsole
