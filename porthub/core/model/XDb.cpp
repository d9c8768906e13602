/*
 * Merges gateway-list replies into one in-memory list keyed by SN. Both merge methods take the
 * same path: check the header, read the entries into a temporary vector, mark the list absent if
 * the reply was whole, then find or add a gateway for each entry and copy the fields that
 * generation carries. Fields the other generation supplies keep their earlier values, so both
 * kinds of reply can feed one gateway.
 */
#include "porthub/core/model/XDb.h"

#include "common/text/TextCase.h"
#include "common/wire/BinArchive.h"

namespace qvporthub {

namespace {

// Smallest encoded entry of each generation: a count that needs more bytes than the reply
// holds is refused before anything is read.
constexpr int kMinEntryV1 = 4 + 3 * 4 + 9 * 4;   // SN, uid, pver, dropped word, nine texts
// Seven items of at least four bytes, 28 in all: SN, name, description, two integers and two
// dropped texts.
constexpr int kMinEntryV2 = 4 + 2 * 4 + 2 * 4 + 2 * 4;

// Holds one entry until the merge. The box in it has no owner and never joins the list; the key is
// in sn, so fields.m_strSn stays empty.
struct TEntry {
    std::string sn;
    CXBox fields{nullptr};
};

// Reads the header words and the count. false when the archive is cut or the count cannot fit.
bool ReadHead(qvwire::CBinArchive& ar, std::int32_t& word, std::int32_t& count, int minEntry)
{
    ar.ReadInt32(word);
    ar.ReadInt32(count);
    if (ar.HasReadFailure() || count < 0)
        return false;
    // Multiplied in 64 bits because a large count would overflow int. At 52 bytes for a
    // first-generation entry, a count of 100 needs 5200 bytes still unread.
    return static_cast<std::int64_t>(count) * minEntry <= ar.Remaining();
}

bool ReadEntryV1(qvwire::CBinArchive& ar, TEntry& e)
{
    // Values nobody keeps must still be read, or the items after them would be taken from the
    // wrong position.
    std::int32_t dropped = 0;
    std::string droppedText;
    ar.ReadString(e.sn);
    ar.ReadInt32(e.fields.m_nUid);
    ar.ReadInt32(e.fields.m_nPver);
    ar.ReadInt32(dropped);
    ar.ReadString(e.fields.m_strName);
    ar.ReadString(e.fields.m_strDesc);
    ar.ReadString(e.fields.m_strBcode);
    ar.ReadString(e.fields.m_strMount);
    ar.ReadString(e.fields.m_strCoor);
    ar.ReadString(e.fields.m_strText1);
    ar.ReadString(e.fields.m_strText2);
    ar.ReadString(e.fields.m_strStateList);
    ar.ReadString(droppedText);
    return !ar.HasReadFailure();
}

bool ReadEntryV2(qvwire::CBinArchive& ar, TEntry& e)
{
    std::string droppedText;
    ar.ReadString(e.sn);
    ar.ReadString(e.fields.m_strName);
    ar.ReadString(e.fields.m_strDesc);
    ar.ReadInt32(e.fields.m_nV2Value);
    ar.ReadInt32(e.fields.m_nState);
    ar.ReadString(droppedText);
    ar.ReadString(droppedText);
    return !ar.HasReadFailure();
}

} // namespace

CXBox* CXDb::FindOrAdd(const std::string& sn)
{
    if (CXBox* box = FindBox(sn))
        return box;
    // Each gateway is its own allocation, so pointers handed out earlier stay valid when the
    // vector grows.
    auto box = std::make_unique<CXBox>(this);
    box->m_strSn = sn;
    m_boxes.push_back(std::move(box));
    return m_boxes.back().get();
}

// Entries are read whole before they touch the list, so a cut entry changes nothing; the
// absent marks are set only for a reply read to its end.
int CXDb::MergeBoxList(qvwire::CBinArchive& ar)
{
    std::int32_t version = 0;
    std::int32_t count = 0;
    if (!ReadHead(ar, version, count, kMinEntryV1))
        return -1;
    std::vector<TEntry> entries;
    bool whole = true;
    for (std::int32_t i = 0; i < count; ++i) {
        TEntry e;
        if (!ReadEntryV1(ar, e)) {
            whole = false;
            break;
        }
        entries.push_back(std::move(e));
    }
    if (whole) {
        // Must come before the loop below, which clears the mark again. With A and B listed and a
        // whole reply naming only B, A ends at 1 and B at 0.
        MarkAllAbsent(1);
        m_nVersion = version;
    }
    // If an SN occurs twice in a reply, both entries land on one gateway and the later values
    // stay.
    for (const TEntry& e : entries) {
        CXBox* box = FindOrAdd(e.sn);
        box->m_bAbsent = 0;
        box->m_nUid = e.fields.m_nUid;
        box->m_nPver = e.fields.m_nPver;
        box->m_strName = e.fields.m_strName;
        box->m_strDesc = e.fields.m_strDesc;
        box->m_strBcode = e.fields.m_strBcode;
        box->m_strMount = e.fields.m_strMount;
        box->m_strCoor = e.fields.m_strCoor;
        box->m_strText1 = e.fields.m_strText1;
        box->m_strText2 = e.fields.m_strText2;
        box->m_strStateList = e.fields.m_strStateList;
    }
    m_bLoaded = 1;
    ++m_nChangeCount;
    return whole ? 0 : -1;
}

int CXDb::MergeBoxListV2(qvwire::CBinArchive& ar)
{
    std::int32_t dropped = 0;
    std::int32_t count = 0;
    if (!ReadHead(ar, dropped, count, kMinEntryV2))
        return -1;
    std::vector<TEntry> entries;
    bool whole = true;
    for (std::int32_t i = 0; i < count; ++i) {
        TEntry e;
        if (!ReadEntryV2(ar, e)) {
            whole = false;
            break;
        }
        entries.push_back(std::move(e));
    }
    if (whole)
        MarkAllAbsent(1);
    for (const TEntry& e : entries) {
        CXBox* box = FindOrAdd(e.sn);
        box->m_bAbsent = 0;
        box->m_strName = e.fields.m_strName;
        box->m_strDesc = e.fields.m_strDesc;
        box->m_nV2Value = e.fields.m_nV2Value;
        box->m_nState = e.fields.m_nState;
    }
    m_bLoaded = 1;
    ++m_nChangeCount;
    return whole ? 0 : -1;
}

CXBox* CXDb::FindBox(const std::string& sn, const CXBox* skip) const
{
    for (const auto& box : m_boxes)
        if (box.get() != skip && qvtext::CompareNoCase(box->m_strSn.c_str(), sn.c_str()) == 0)
            return box.get();
    return nullptr;
}

// Gateways known only from second-generation replies have uid 0, so a search for 0 finds the first
// of those.
CXBox* CXDb::FindBoxByUid(std::int32_t uid, const CXBox* skip) const
{
    for (const auto& box : m_boxes)
        if (box.get() != skip && box->m_nUid == uid)
            return box.get();
    return nullptr;
}

void CXDb::MarkAllAbsent(std::int32_t flag)
{
    for (auto& box : m_boxes)
        box->m_bAbsent = flag;
}

// Destroys the gateways, so every CXBox pointer obtained before is invalid afterwards.
void CXDb::Clear() { m_boxes.clear(); }

} // namespace qvporthub
