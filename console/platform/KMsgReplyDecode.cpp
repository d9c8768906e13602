#include "console/platform/KMsgReplyDecode.h"

#include "common/sys/MsgTarget.h"
#include "common/wire/BinArchive.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"

namespace qvconsole::kmsgreply {

namespace {

qvwire::CBinArchive Loader(const qvwire::TKMsg& msg)
{
    // The envelope reader caps a message's data far below INT_MAX.
    return qvwire::CBinArchive(qvwire::CBinArchive::kLoad, msg.DataBytes(), msg.DataLength());
}

// Each record is read whole before it joins the list; the count from the wire never sizes
// an allocation, the loop just ends with the bytes.
template <class T>
bool ReadCounted(const qvwire::TKMsg& msg, std::deque<T>& out)
{
    auto ar = Loader(msg);
    std::int32_t count = 0;
    ar.ReadInt32(count);
    std::deque<T> records;
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
        T rec;
        rec.Serialize(ar);
        if (ar.HasReadFailure())
            break;
        records.push_back(std::move(rec));
    }
    if (ar.HasReadFailure())
        return false;
    out.swap(records);
    return true;
}

} // namespace

void PostBoxData(const CXBox& box, std::int32_t page, std::int32_t sub)
{
    if (box.m_hBoxWnd != 0)
        qvsys::PostMsg(box.m_hBoxWnd, WM_BOX_DATA, static_cast<qvsys::WPARAM>(page), sub);
}

bool ReadAppEvents(const qvwire::TKMsg& msg, std::deque<qvwire::TAppEvent>& events)
{
    return ReadCounted(msg, events);
}

bool ReadUxRecords(const qvwire::TKMsg& msg, std::deque<qvwire::TUxRecord>& records)
{
    return ReadCounted(msg, records);
}

bool LoadChannelList(const qvwire::TKMsg& msg, CXBox& box)
{
    // A trial load first: the manager empties itself before it reads.
    {
        auto ar = Loader(msg);
        std::int32_t result = 0;
        ar.ReadInt32(result);
        if (ar.HasReadFailure() || result != 0)
            return false;
        auto trial = Loader(msg);
        CXBoxIoChannelMgr probe;
        probe.Serialize(trial);
        if (trial.HasReadFailure())
            return false;
    }
    if (!box.m_pIoChannels)
        box.m_pIoChannels = std::make_unique<CXBoxIoChannelMgr>();
    auto ar = Loader(msg);
    box.m_pIoChannels->Serialize(ar);
    return true;
}

} // namespace qvconsole::kmsgreply
