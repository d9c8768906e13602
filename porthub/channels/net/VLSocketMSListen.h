#pragma once
// The local TCP endpoint of the multi-session channel: every accepted connection is a
// session with its own uid. 32768-byte reads, 10 per notice, 1 MiB socket buffers. A visitor
// that closes, or whose send fails, only gets its closed flag; the owner's 500 ms sweep then
// ends the session, off the list first, and tells the gateway. A visitor that stops reading is itself no longer
// read once its queue passes its own allowance; the shared link is held only when all the
// visitors' queues together pass their common bound (kSessionQueueMarks).
#include "porthub/channels/net/LocalSocketDefs.h"
#include "porthub/channels/net/VLListenBase.h"
#include "porthub/channels/net/VLStreamClient.h"

#include <cstdint>
#include <vector>

namespace qvporthub {

class CVLSocketMSListen;

class CVLSocketMSClient final : public CVLStreamClient {
public:
    // Takes the listener's next uid.
    CVLSocketMSClient(IVLSocketMSOwner& owner, CVLSocketMSListen& listener);
    std::int32_t Uid() const { return m_nUid; }

protected:
    void OnReceive(int errorCode) override;
    void OnClose(int errorCode) override;
    void OnConnect(int errorCode) override;

private:
    IVLSocketMSOwner& m_owner;
    std::int32_t m_nUid;
};

class CVLSocketMSListen final : public CVLListenBase {
public:
    static constexpr int kBufferSize = 32768;
    static constexpr int kReadsPerNotice = 10;
    static constexpr std::int32_t kUidWrap = 10000000;

    explicit CVLSocketMSListen(IVLSocketMSOwner& owner);

    // 1, 2, ... 10000001, then 1 again.
    std::int32_t NextUid();
    int GetSessionCount() const { return static_cast<int>(ClientCount()); }
    // The gateway ended the session: logged, unlisted, deleted; nothing goes back.
    void CloseSession(std::int32_t uid);
    // A request of the session was refused on its way (not by the link): that session alone
    // ends, logged with the reason, and the gateway is told as at a visitor's close, since
    // what it sent before may have gone over the link.
    void EndRefusedSession(std::int32_t uid, const std::string& why);
    // Ends every session whose visitor closed, telling the gateway of each.
    void SweepClosedSessions();
    // Closes every session without telling the gateway (the link that would carry it is
    // gone); returns how many there were.
    int DropAllSessions(std::vector<std::uint64_t>* undelivered = nullptr) { return DeleteAll(undelivered); }
    // SendAll on the session; dropped when there is none.
    int SendToSession(std::int32_t uid, const void* data, int length);
    CVLSocketMSClient* FindSession(std::int32_t uid) const;

    // For tests of the wrap.
    void SetUidCounter(std::int32_t value) { m_nUidCounter = value; }

protected:
    void OnAccept(int errorCode) override;

private:
    IVLSocketMSOwner& m_owner;
    std::int32_t m_nUidCounter = 0;
};

} // namespace qvporthub
