/*
 * Delivers coded messages and timer ticks to CMsgTarget objects through Qt's event loop. Each
 * target owns a MsgReceiver, a QObject whose thread decides where OnMessage and OnTimer run.
 * PostMsg looks the target's id up in a global registry and posts an event to its receiver, which
 * forwards it to the owner. Senders hold ids rather than pointers, so a post to a target that has
 * gone returns false.
 */
#include "common/sys/MsgTarget.h"

#include "common/sys/TsanMarks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

namespace qvsys {

namespace {

const QEvent::Type kMsgEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

struct MsgEvent : QEvent {
    MsgEvent(std::uint32_t c, WPARAM w, LPARAM l) : QEvent(kMsgEventType), code(c), wParam(w), lParam(l) {}
    std::uint32_t code;
    WPARAM wParam;
    LPARAM lParam;
};

// Ids start at 1 and count up, so a new target does not take over the id of a destroyed one.
std::atomic<MsgTargetId> g_nextId{1};


} // namespace

// The QObject that lives on the target's thread and receives its events and timers.
class MsgReceiver : public QObject {
public:
    explicit MsgReceiver(CMsgTarget* owner) : m_owner(owner) {}
    // Run by deleteLater when its target went on another thread (~CMsgTarget).
    ~MsgReceiver() override { MarkAcquired(this); }

    // Cuts the link to the target; events and ticks that reach the receiver afterwards find a null
    // owner and are dropped.
    void Detach()
    {
        std::lock_guard lock(m_ownerLock);
        m_owner = nullptr;
    }

    bool event(QEvent* e) override
    {
        // Qt hands a posted event over under its queue's lock.
        MarkAcquired(e);
        if (e->type() == kMsgEventType) {
            auto* m = static_cast<MsgEvent*>(e);
            if (CMsgTarget* owner = Owner())
                owner->OnMessage(m->code, m->wParam, m->lParam);
            // Counts as handled even when the owner is gone.
            return true;
        }
        return QObject::event(e);
    }

    CMsgTarget* Owner()
    {
        std::lock_guard lock(m_ownerLock);
        return m_owner;
    }

    // Has no lock of its own, so the timer methods belong on the receiver's thread, where QTimer
    // must be started and stopped anyway.
    std::map<std::uint32_t, QTimer*> timers;

private:
    std::mutex m_ownerLock;
    CMsgTarget* m_owner;
};

namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<MsgTargetId, MsgReceiver*> targets;
};

Registry& registry()
{
    static Registry* r = new Registry; // outlives static destructors of other objects
    return *r;
}

} // namespace

CMsgTarget::CMsgTarget() : m_id(g_nextId++), m_receiver(new MsgReceiver(this))
{
    auto& r = registry();
    std::lock_guard lock(r.lock);
    r.targets.emplace(m_id, static_cast<MsgReceiver*>(m_receiver));
}

CMsgTarget::~CMsgTarget()
{
    // The order matters: leaving the registry stops new posts, Detach silences events already
    // queued, and then the receiver can go.
    auto* rec = static_cast<MsgReceiver*>(m_receiver);
    {
        auto& r = registry();
        std::lock_guard lock(r.lock);
        r.targets.erase(m_id);
    }
    rec->Detach();
    // Deleted directly on its own thread or when that thread is not running, as deleteLater needs
    // an event loop there to act.
    if (rec->thread() == QThread::currentThread() || !rec->thread() || !rec->thread()->isRunning()) {
        delete rec; // drops the events still queued for it
    } else {
        MarkReleased(rec);
        rec->deleteLater();
    }
}

void CMsgTarget::SetTimer(std::uint32_t timerId, std::uint32_t intervalMs)
{
    auto* rec = static_cast<MsgReceiver*>(m_receiver);
    // A reference to the map slot: a new id gets a null entry, which the assignment below fills.
    QTimer*& t = rec->timers[timerId];
    if (!t) {
        // As a child of the receiver, the timer moves threads with it and is deleted with it.
        t = new QTimer(rec);
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t, &QTimer::timeout, rec, [rec, timerId] {
            if (CMsgTarget* owner = rec->Owner())
                owner->OnTimer(timerId);
        });
    }
    // Starting a running timer restarts it, so a second SetTimer with the same id replaces the
    // interval and adds no second timer.
    t->start(static_cast<int>(intervalMs));
}

void CMsgTarget::KillTimer(std::uint32_t timerId)
{
    auto* rec = static_cast<MsgReceiver*>(m_receiver);
    auto it = rec->timers.find(timerId);
    if (it == rec->timers.end())
        return;
    it->second->stop();
    // Deferred because OnTimer may call this from inside the timer's own timeout signal.
    it->second->deleteLater();
    rec->timers.erase(it);
}

void CMsgTarget::KillAllTimers()
{
    auto* rec = static_cast<MsgReceiver*>(m_receiver);
    for (auto& [id, timer] : rec->timers) {
        timer->stop();
        timer->deleteLater();
    }
    rec->timers.clear();
}

bool CMsgTarget::HasTimer(std::uint32_t timerId) const
{
    auto* rec = static_cast<MsgReceiver*>(m_receiver);
    return rec->timers.count(timerId) != 0;
}

void CMsgTarget::MoveToThread(QThread* thread)
{
    // Qt requires this call on the receiver's current thread, unless it has none.
    m_receiver->moveToThread(thread);
}

QThread* CMsgTarget::Thread() const
{
    return m_receiver->thread();
}

bool CMsgTarget::Post(std::uint32_t code, WPARAM wParam, LPARAM lParam) const
{
    return PostMsg(m_id, code, wParam, lParam);
}

bool PostMsg(MsgTargetId target, std::uint32_t code, WPARAM wParam, LPARAM lParam)
{
    auto& r = registry();
    std::lock_guard lock(r.lock);
    auto it = r.targets.find(target);
    if (it == r.targets.end())
        return false;
    // Posted under the registry lock so the receiver cannot be deleted in between.
    auto* event = new MsgEvent(code, wParam, lParam);
    // Marked before posting, since the receiving thread may handle and delete the event before
    // postEvent returns.
    MarkReleased(event);
    QCoreApplication::postEvent(it->second, event);
    return true;
}

bool IsTarget(MsgTargetId target)
{
    auto& r = registry();
    std::lock_guard lock(r.lock);
    return r.targets.count(target) != 0;
}

} // namespace qvsys
