#pragma once
// Message targets: the stand-in for window and thread messages. A class that receives
// posted messages derives from CMsgTarget (a mixin, so a QWidget can be one too). Messages
// (code, wParam, lParam) are delivered in posting order on the thread that created the
// target (or the one it was moved to), through Qt's event queue. Posts go by id, never by
// pointer: once a target is destroyed its id is dead and later posts are dropped, as are
// messages still queued for it.
#include <cstdint>

class QObject;
class QThread;

namespace qvsys {

using MsgTargetId = std::uint64_t; // 0 means no target
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

class CMsgTarget {
public:
    CMsgTarget();
    virtual ~CMsgTarget();
    CMsgTarget(const CMsgTarget&) = delete;
    CMsgTarget& operator=(const CMsgTarget&) = delete;

    MsgTargetId TargetId() const { return m_id; }

    // Called on the target's thread for every posted message, in order.
    virtual void OnMessage(std::uint32_t code, WPARAM wParam, LPARAM lParam) = 0;
    // Called on the target's thread when a numbered timer fires.
    virtual void OnTimer(std::uint32_t /*timerId*/) {}

    // Numbered timers: setting an id that runs restarts it with the new interval.
    void SetTimer(std::uint32_t timerId, std::uint32_t intervalMs);
    void KillTimer(std::uint32_t timerId);
    bool HasTimer(std::uint32_t timerId) const;
    // Stops every numbered timer; on the target's thread (a worker calls it as it ends).
    void KillAllTimers();

    // Hands the target (its queue and timers) to another thread; call before it is used there.
    void MoveToThread(QThread* thread);
    QThread* Thread() const;

    // Posts to this target; the same as PostMsg(TargetId(), ...).
    bool Post(std::uint32_t code, WPARAM wParam = 0, LPARAM lParam = 0) const;

private:
    friend class MsgReceiver;
    MsgTargetId m_id;
    QObject* m_receiver;
};

// Queues a message for a target on its thread; false when the id is unknown or gone.
bool PostMsg(MsgTargetId target, std::uint32_t code, WPARAM wParam = 0, LPARAM lParam = 0);

// True while a target with this id exists.
bool IsTarget(MsgTargetId target);

} // namespace qvsys
