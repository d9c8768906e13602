// The readers of a gateway's tag database, IO channel and receive statistics replies. The
// first byte picks the reader. Besides not crashing, the tree must stay consistent: every
// entry of the number map names a tag of the tree, and nesting stays within its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/wire/BinArchive.h"
#include "console/model/BoxRxStatus.h"
#include "console/model/UDb.h"
#include "console/model/XBoxIoChannelMgr.h"

using namespace qvconsole;

namespace {

// Counts the tags of a group and its subgroups, depth first, checking the tree's shape on the way.
// The depth test comes before the descent, so a tree nested too deeply ends the run instead of
// exhausting the stack.
int CountTags(const CUDbGroup& g, int depth)
{
    if (depth > CUDbGroup::kMaxDepth)
        std::abort();
    int n = static_cast<int>(g.m_arrGroupTags.size());
    for (const auto& c : g.m_arrGroups) {
        // The back pointer must name the very group that holds the child.
        if (c->m_pParent != &g)
            std::abort();
        n += CountTags(*c, depth + 1);
    }
    return n;
}

// Compares addresses and does not look into the tag it is given.
bool InTree(const CUDbGroup& g, const CUDbTag* tag)
{
    for (const auto& t : g.m_arrGroupTags)
        if (t.get() == tag)
            return true;
    for (const auto& c : g.m_arrGroups)
        if (InTree(*c, tag))
            return true;
    return false;
}

void CheckDb(const CUDb& db)
{
    // The database itself is the root group, at depth 1. Counting goes first because it proves the
    // nesting bound that InTree's recursion then relies on.
    const int tags = CountTags(db, 1);
    // Fewer entries than tags is accepted, more is not: 3 tags allow at most 3 entries.
    if (db.m_mapNumbers.size() > static_cast<std::size_t>(tags))
        std::abort();
    for (const auto& [number, tag] : db.m_mapNumbers)
        if (tag->m_nNumber != number || !InTree(db, tag))
            std::abort();
    // A second pass, so paths and values are formatted after the whole map has been checked
    // against the tree.
    for (const auto& [number, tag] : db.m_mapNumbers) {
        (void)number;
        (void)tag->GetPath(true);
        (void)tag->FormatValue();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto* body = data + 1;
    const int length = static_cast<int>(size - 1);
    // The top bit serves as a flag for some readers and does not change the choice, as 128 divides
    // by 4: 0x01 and 0x81 both pick case 1.
    switch (data[0] % 4) {
    case 0: {
        // A library, then the same bytes as a state and a value reply against it.
        CUDb db;
        qvwire::CBinArchive lib(qvwire::CBinArchive::kLoad, body, length);
        db.Serialize(lib);
        CheckDb(db);
        // What the library left unread becomes the replies. With 100 bytes and 30 remaining, tail
        // is body + 70; after a read failure rest is 0 and tail points at the end.
        const int rest = lib.HasReadFailure() ? 0 : lib.Remaining();
        const auto* tail = body + (length - rest);
        qvwire::CBinArchive states(qvwire::CBinArchive::kLoad, tail, rest);
        db.ReadGroupStates(states);
        // Starts at the same tail as the states, so neither reader depends on how much the other
        // took.
        qvwire::CBinArchive values(qvwire::CBinArchive::kLoad, tail, rest);
        db.ReadTagValues(values, (data[0] & 0x80) != 0);
        // Checked again because the replies were applied to the tags of this tree.
        CheckDb(db);
        (void)db.FindTagByPath(std::string(reinterpret_cast<const char*>(tail), static_cast<std::size_t>(rest)));
        std::vector<CUDbGroup*> devices;
        db.CollectDevices(devices);
        break;
    }
    case 1: {
        CXBoxIoChannelMgr mgr;
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, body, length);
        mgr.Serialize(ar);
        // Messages need a channel to go to, and front() on an empty list is undefined.
        if (!mgr.m_arrChannels.empty()) {
            const int rest = ar.HasReadFailure() ? 0 : ar.Remaining();
            qvwire::CBinArchive msgs(qvwire::CBinArchive::kLoad, body + (length - rest), rest);
            CXBoxIoChannel& ch = *mgr.m_arrChannels.front();
            const int n = ch.ReadMessages(msgs, (data[0] & 0x80) != 0);
            if (static_cast<std::size_t>(n) != ch.m_lstMsgs.size())
                std::abort();
            std::string line;
            for (const auto& m : ch.m_lstMsgs)
                m->Format(line);
        }
        // Source and copy both end with this case, so anything owned by both would be freed twice
        // and show up.
        CXBoxIoChannelMgr copy;
        copy.CopyFrom(mgr);
        break;
    }
    case 2: {
        CXBoxIoChannel ch;
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, body, length);
        ch.ReadMessages(ar, (data[0] & 0x80) != 0);
        // A positive length must match the bytes held; messages with a length of zero or less are
        // not checked.
        for (const auto& m : ch.m_lstMsgs)
            if (m->m_nLength > 0 && m->m_pData.size() != static_cast<std::size_t>(m->m_nLength))
                std::abort();
        break;
    }
    default: {
        TBoxRxStatus st;
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, body, length);
        st.Serialize(ar);
        break;
    }
    }
    return 0;
}
