#pragma once
// Functions run on another thread's object through its event queue, with the hand-over told
// to ThreadSanitizer (common/sys/TsanMarks.h): Qt copies the function on the caller's thread and
// calls and frees the copy on the receiver's, ordered by its queue's lock, which the sanitizer
// cannot see. Only the hand-over is ordered: what the caller does after it is still checked.
#include "common/sys/TsanMarks.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace qvsys {

namespace detail {

// The function as Qt keeps it: each copy is made on the caller's thread, and the last one is
// the one the receiver calls, or frees unrun when its object goes first.
template <class F>
class CHandedCall {
public:
    explicit CHandedCall(F f) : m_f(std::move(f)) {}
    CHandedCall(const CHandedCall& other) : m_f(other.m_f) { MarkReleased(this); }
    CHandedCall(CHandedCall&& other) : m_f(std::move(other.m_f)) { MarkReleased(this); }
    CHandedCall& operator=(const CHandedCall&) = delete;
    CHandedCall& operator=(CHandedCall&&) = delete;
    ~CHandedCall() { MarkAcquired(this); }

    // A blocking call's copy may be freed on the caller's thread once it has run.
    void operator()()
    {
        MarkAcquired(this);
        m_f();
        MarkReleased(this);
    }

private:
    F m_f;
};

} // namespace detail

// Runs f on context's thread after the events already queued for it; Qt's answer whether it
// was queued.
template <class F>
bool QueueCall(QObject* context, F f)
{
    return QMetaObject::invokeMethod(context, detail::CHandedCall<F>(std::move(f)), Qt::QueuedConnection);
}

// Runs f on context's thread and returns once it has run there (or was dropped with its
// object). Never from context's own thread, which would wait for itself.
template <class F>
bool CallAndWait(QObject* context, F f)
{
    char ran = 0; // orders what f did before the return
    auto call = [&f, &ran] {
        f();
        MarkReleased(&ran);
    };
    const bool called =
        QMetaObject::invokeMethod(context, detail::CHandedCall<decltype(call)>(std::move(call)), Qt::BlockingQueuedConnection);
    MarkAcquired(&ran);
    return called;
}

} // namespace qvsys
