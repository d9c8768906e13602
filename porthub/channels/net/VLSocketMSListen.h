#pragma once
// The local TCP endpoint of the multi-session channel: every accepted connection is a
// session with its own uid. 32768-byte reads, 10 per notice, 1 MiB socket buffers. A visitor
// that closes, or whose send fails, only gets its closed flag; the owner's 500 ms sweep then
// ends the session, off the list first, and tells the gateway. A visitor that stops reading is itself no longer
// read once its queue passes its own allowance; the shared link is held only when all the
// visitors' queues together pass their common bound (kSessionQueueMarks). A session the
// gateway ends is gone for the gateway at once, but its visitor's connection stays listed,
// unread, until what waits for it is written, then closes in order (a device commonly sends
// its reply and closes at once); one given up before that is reset and told as undelivered.
#include "common/sys/MsgTarget.h"
#include "porthub/channels/net/LocalSocketDefs.h"
#include "porthub/channels/net/VLListenBase.h"
#include "porthub/channels/net/VLStreamClient.h"

#include <cstdint>
#include <string>
#include <utility>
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
    // A visitor still being written to after its session ended is reset, not closed as if whole.
    ~CVLSocketMSListen() override;

    // 1, 2, ... 10000001, then 1 again.
    std::int32_t NextUid();
    // Sessions, without the visitors whose session the gateway ended.
    int GetSessionCount() const;
    // The gateway ended the session: logged, and nothing goes back. A visitor with nothing
    // queued is closed at once (RemoveEnded); one with a queue is no longer a session (not
    // found, not counted, not read) and is closed once its queue is written.
    void CloseSession(std::int32_t uid);
    // Told, with the bytes it never got, of a visitor whose session the gateway ended that
    // goes before its queue was written (a stop, a lost link, the visitor's own close or
    // reset); its close is then a reset. The stall watchdog tells its own handler.
    void SetGiveUpHandler(StallHandler handler) { m_giveUp = std::move(handler); }
    // A request of the session was refused on its way (not by the link): that session alone
    // ends, logged with the reason, and the gateway is told as at a visitor's close, since
    // what it sent before may have gone over the link.
    void EndRefusedSession(std::int32_t uid, const std::string& why);
    // Ends every session whose visitor closed, telling the gateway of each.
    void SweepClosedSessions();
    // Closes every session without telling the gateway (the link that would carry it is
    // gone, or the port close covers them); returns how many there were. Visitors whose
    // session the gateway ended and that still drain are given up first (SetGiveUpHandler).
    int DropAllSessions(std::vector<std::uint64_t>* undelivered = nullptr);
    // SendAll on the session; dropped when there is none.
    int SendToSession(std::int32_t uid, const void* data, int length);
    CVLSocketMSClient* FindSession(std::int32_t uid) const;

    // For tests of the wrap.
    void SetUidCounter(std::int32_t value) { m_nUidCounter = value; }

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

protected:
    void OnAccept(int errorCode) override;

private:
    // Posted by a visitor whose ended session's queue was written: wParam its client id.
    static constexpr std::uint32_t kWrittenMsg = 1;

    // Unlists a visitor whose session the gateway ended and deletes it: given up (reset,
    // told) while bytes for it still wait in its queue, else closed in order (a client the
    // stall watch gave up is reset already).
    void RemoveEnded(CVLStreamClient& client);

    IVLSocketMSOwner& m_owner;
    std::int32_t m_nUidCounter = 0;
    StallHandler m_giveUp;
};

} // namespace qvporthub
