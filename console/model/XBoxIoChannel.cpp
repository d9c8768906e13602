#include "console/model/XBoxIoChannel.h"

#include "common/wire/BinArchive.h"

namespace qvconsole {

int CXBoxIoChannel::ReadMessages(qvwire::CBinArchive& ar, bool wideTime)
{
    if (ar.IsStoring())
        return 0;
    std::int32_t ignored = 0;
    std::int32_t count = 0;
    ar.ReadInt32(ignored);
    ar.ReadInt32(ignored);
    ar.ReadInt32(count);
    int appended = 0;
    // Each packet is built whole before it joins the list; the count is never trusted for
    // an allocation, the loop just ends when the bytes do.
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
        auto msg = std::make_unique<CXBoxIoChannelMsg>();
        msg->Serialize(ar, wideTime);
        if (ar.HasReadFailure())
            break;
        m_lstMsgs.push_back(std::move(msg));
        ++appended;
    }
    return appended;
}

CXBoxIoChannel::MsgList CXBoxIoChannel::TakeMessages()
{
    MsgList out;
    out.swap(m_lstMsgs);
    return out;
}

} // namespace qvconsole
