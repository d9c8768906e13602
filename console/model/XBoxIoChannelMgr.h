#pragma once
// The IO channels of one gateway, from the gateway's channel list reply, and the channels
// whose packets wait for the channel page.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "console/model/XBoxIoChannel.h"

namespace qvwire {
class CBinArchive;
}

namespace qvconsole {

class CXBoxIoChannelMgr {
public:
    CXBoxIoChannelMgr() = default;
    virtual ~CXBoxIoChannelMgr();
    CXBoxIoChannelMgr(const CXBoxIoChannelMgr&) = delete;
    CXBoxIoChannelMgr& operator=(const CXBoxIoChannelMgr&) = delete;

    // Load: drops every channel and pending entry, then reads a channel list reply. Only
    // whole channel records are kept; a non-zero result leaves the list empty and the
    // version as it was. Store: nothing.
    void Serialize(qvwire::CBinArchive& ar);
    void Clear();
    // Copies the other manager's channels without their packets (the page keeps its own).
    void CopyFrom(const CXBoxIoChannelMgr& other);
    // First channel of that kind whose name matches, case ignored; null when none.
    CXBoxIoChannel* FindChannel(std::int32_t kind, const std::string& name) const;
    // Removes the first pending entry of that channel and returns the channel; null when none.
    CXBoxIoChannel* TakeMonitored(std::int32_t kind, const std::string& name);

    std::int32_t m_nVersion = 0;
    std::vector<std::unique_ptr<CXBoxIoChannel>> m_arrChannels;
    // Not owned; a channel stands here once per packet reply the page has not handled.
    std::deque<CXBoxIoChannel*> m_lstPending;
};

} // namespace qvconsole
