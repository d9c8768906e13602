/*
 * Paces the requests for the gateway list and status, and writes what the platform answers into
 * the shared box database. List and status frames pass through ListBody, which unpacks the body
 * and finds the database, before their entries are read; value pushes are read straight from the
 * frame. The need flag ties the parts together: a version mismatch raises it, and a list merged
 * without error lowers it.
 */
#include "porthub/core/links/RMBoxList.h"

#include "common/sys/Clock.h"
#include "common/wire/BinArchive.h"
#include "common/wire/BoxEventMsg.h"
#include "common/wire/TagValue.h"
#include "porthub/core/links/PortOpData.h"
#include "porthub/core/model/PortHubState.h"

#include <climits>
#include <string>
#include <zlib.h>

namespace qvporthub {

bool CRMBoxList::ListDue(std::int64_t now)
{
    return qvsys::DueEvery(m_tmLastList, now, kListEvery);
}

bool CRMBoxList::StatusDue(std::int64_t now)
{
    return qvsys::DueEvery(m_tmLastStatus, now, kStatusEvery);
}

void CRMBoxList::CheckVersion(std::uint32_t platformVersion)
{
    const CXDb* db = PortHubApp().m_pXDb.get();
    if (db && static_cast<std::uint32_t>(db->m_nVersion) != platformVersion)
        m_bNeedList = true;
}

bool CRMBoxList::Unpack(const qvwire::RPFrameHeader& header, const std::uint8_t* p,
                        std::size_t n, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (header.PackedMark() == 0) {
        out.assign(p, p + n);
        return true;
    }
    if (n < 4)
        return false;
    // A packed body starts with its inflated length, low byte first, so 00 10 00 00 states 4096
    // bytes; the compressed data follows from byte 4.
    const std::uint32_t rawLength = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                    std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    // The stated length is the peer's word: never inflate past what one frame may carry.
    if (rawLength > PortDataBody::kMaxRawLength)
        return false;
    std::string inflated;
    if (PortDataBody::Inflate(p + 4, n - 4, rawLength + 64, inflated) != Z_OK)
        return false;
    out.assign(inflated.begin(), inflated.end());
    return true;
}

CXDb* CRMBoxList::ListBody(const qvwire::RPFrameHeader& header, const std::uint8_t* p,
                           std::size_t n, std::vector<std::uint8_t>& body)
{
    // The archive takes its length as an int, so a larger body is refused before the callers cast
    // it.
    if (!Unpack(header, p, n, body) || body.size() > INT_MAX)
        return nullptr;
    return PortHubApp().m_pXDb.get();
}

void CRMBoxList::TakeList(const qvwire::RPFrameHeader& header, const std::uint8_t* p,
                          std::size_t n, int platGen)
{
    std::vector<std::uint8_t> body;
    CXDb* db = ListBody(header, p, n, body);
    if (db == nullptr)
        return;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, body.data(), static_cast<int>(body.size()));
    const int rc = platGen == 0 ? db->MergeBoxList(ar) : db->MergeBoxListV2(ar);
    // A cut list is asked for again at the next list time; a whole one ends the asking.
    if (rc == 0)
        m_bNeedList = false;
    // Zero makes the list due at once, so when it is needed again the ask does not wait out the 60
    // seconds.
    m_tmLastList = 0;
}

void CRMBoxList::TakeStatus(const qvwire::RPFrameHeader& header, const std::uint8_t* p,
                            std::size_t n)
{
    std::vector<std::uint8_t> body;
    CXDb* db = ListBody(header, p, n, body);
    if (db == nullptr)
        return;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, body.data(), static_cast<int>(body.size()));
    std::int32_t result = -1, count = 0;
    ar.ReadInt32(result);
    if (ar.HasReadFailure() || result != 0)
        return;
    ar.ReadInt32(count);
    for (std::int32_t i = 0; i < count; ++i) {
        // An entry is six 32-bit values, of which the first and third are used; the others are
        // read into v only to reach the next entry. With a count of 3 and a body holding two whole
        // entries, the loop stops at the third.
        std::int32_t uid = 0, v = 0, state = 0;
        ar.ReadInt32(uid);
        ar.ReadInt32(v);
        ar.ReadInt32(state);
        ar.ReadInt32(v);
        ar.ReadInt32(v);
        ar.ReadInt32(v);
        // Stop at the first entry the body does not hold whole.
        if (ar.HasReadFailure())
            break;
        if (CXBox* box = db->FindBoxByUid(uid))
            box->m_nState = state;
    }
}

void CRMBoxList::TakeValuePush(const std::uint8_t* p, std::size_t n,
                               const std::function<void()>& onStateChange)
{
    if (n > INT_MAX)
        return;
    CXDb* db = PortHubApp().m_pXDb.get();
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, p, static_cast<int>(n));
    std::int32_t count = 0;
    ar.ReadInt32(count);
    // The body bounds the loop as well as the count: a count too large ends at the first failed
    // read, and a zero or negative one reads nothing.
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
        qvwire::TTagValue value;
        value.Serialize(ar);
        if (ar.HasReadFailure())
            break;
        const qvwire::TBoxEventMsg* event = value.EventMsg();
        if (value.GetKind() == qvwire::TTagValue::kEventMsg && event &&
            event->code == qvwire::TBoxEventMsg::kCodeStateChange && db) {
            // The callback runs even when no box has this SN; without a database neither step
            // happens.
            if (CXBox* box = db->FindBox(std::string(event->boxSn.Bytes())))
                box->m_nState = event->state;
            if (onStateChange)
                onStateChange();
        }
    }
}

} // namespace qvporthub
