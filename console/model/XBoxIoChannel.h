#pragma once
// One IO channel of a gateway (acquisition or forwarding) and the packets it received that
// the channel page has not yet taken.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "console/model/XBoxIoChannelMsg.h"

namespace qvwire {
class CBinArchive;
}

namespace qvconsole {

class CXBoxIoChannel {
public:
    enum Kind : std::int32_t { kAcquisition = 0, kForwarding = 1 };
    using MsgList = std::deque<std::unique_ptr<CXBoxIoChannelMsg>>;

    virtual ~CXBoxIoChannel() = default;

    // Reads a packet reply (two ignored int32, a count, the packets) and appends each whole
    // packet to m_lstMsgs. Stops at the first read failure; returns the number appended.
    int ReadMessages(qvwire::CBinArchive& ar, bool wideTime);

    // Hands every waiting packet over to the caller and empties the list.
    MsgList TakeMessages();

    std::string m_strName;
    std::string m_strDesc;
    std::int32_t m_nKind = kAcquisition;
    std::int32_t m_nParam = 0;
    std::string m_strInfo;
    MsgList m_lstMsgs;
};

} // namespace qvconsole
