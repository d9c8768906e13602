/*
 * Builds a gateway's channel list from one reply, copies it for another holder and finds channels
 * by kind and name. m_arrChannels owns the channels, while m_lstPending holds raw pointers into
 * it, so whatever drops channels has to drop the pending entries too. Serialize empties both
 * before reading, which also ends the life of every channel pointer handed out earlier by
 * FindChannel or TakeMonitored.
 */
#include "console/model/XBoxIoChannelMgr.h"

#include "common/text/TextCase.h"
#include "common/wire/BinArchive.h"

namespace qvconsole {

namespace {

bool Matches(const CXBoxIoChannel& ch, std::int32_t kind, const std::string& name)
{
    return ch.m_nKind == kind && qvtext::CompareNoCase(ch.m_strName.c_str(), name.c_str()) == 0;
}

// Reads count channel records of one kind; false at the first read failure.
bool ReadChannels(qvwire::CBinArchive& ar, std::int32_t kind,
                  std::vector<std::unique_ptr<CXBoxIoChannel>>& out)
{
    std::int32_t count = 0;
    ar.ReadInt32(count);
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
        auto ch = std::make_unique<CXBoxIoChannel>();
        ch->m_nKind = kind;
        ar.ReadString(ch->m_strName);
        ar.ReadString(ch->m_strDesc);
        ar.ReadInt32(ch->m_nParam);
        ar.ReadString(ch->m_strInfo);
        // A record cut short is dropped here, before it can join the list; those read whole before
        // it stay.
        if (ar.HasReadFailure())
            break;
        out.push_back(std::move(ch));
    }
    return !ar.HasReadFailure();
}

} // namespace

CXBoxIoChannelMgr::~CXBoxIoChannelMgr()
{
    Clear();
}

void CXBoxIoChannelMgr::Serialize(qvwire::CBinArchive& ar)
{
    if (ar.IsStoring())
        return;
    Clear();
    std::int32_t result = 0;
    ar.ReadInt32(result);
    if (ar.HasReadFailure() || result != 0)
        return;
    std::int32_t version = 0;
    ar.ReadInt32(version);
    if (ar.HasReadFailure())
        return;
    // Stored only once it has been read whole, so a cut reply keeps the previous version.
    m_nVersion = version;
    // Both kinds share one array: 2 acquisition and 1 forwarding channel fill indexes 0, 1 and 2.
    // The forwarding count follows the last acquisition record, so it can't be located after a
    // failed first block.
    if (ReadChannels(ar, CXBoxIoChannel::kAcquisition, m_arrChannels))
        ReadChannels(ar, CXBoxIoChannel::kForwarding, m_arrChannels);
}

void CXBoxIoChannelMgr::Clear()
{
    m_lstPending.clear();
    m_arrChannels.clear();
}

void CXBoxIoChannelMgr::CopyFrom(const CXBoxIoChannelMgr& other)
{
    // Clear would empty the source as well if both were the same object.
    if (&other == this)
        return;
    Clear();
    for (const auto& src : other.m_arrChannels) {
        auto ch = std::make_unique<CXBoxIoChannel>();
        ch->m_nKind = src->m_nKind;
        ch->m_strName = src->m_strName;
        ch->m_strDesc = src->m_strDesc;
        ch->m_nParam = src->m_nParam;
        ch->m_strInfo = src->m_strInfo;
        m_arrChannels.push_back(std::move(ch));
    }
}

CXBoxIoChannel* CXBoxIoChannelMgr::FindChannel(std::int32_t kind, const std::string& name) const
{
    for (const auto& ch : m_arrChannels)
        if (Matches(*ch, kind, name))
            return ch.get();
    return nullptr;
}

CXBoxIoChannel* CXBoxIoChannelMgr::TakeMonitored(std::int32_t kind, const std::string& name)
{
    for (auto it = m_lstPending.begin(); it != m_lstPending.end(); ++it) {
        if (Matches(**it, kind, name)) {
            CXBoxIoChannel* ch = *it;
            // Only one entry goes: a channel queued twice is returned by two calls, one for each
            // packet reply.
            m_lstPending.erase(it);
            return ch;
        }
    }
    return nullptr;
}

} // namespace qvconsole
