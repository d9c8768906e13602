/*
 * Holds decoded replies until Take finds one by sequence or it grows too old. The worker adds and
 * ages them while callers take them, so each method that touches the list locks it.
 */
#include "console/platform/ZZReplyTable.h"

#include "common/sys/Clock.h"

bool TZZReplyTable::Expired(const TZZFnMsg& reply, std::int64_t now) const
{
    // A stamp ahead of the clock, as after the clock is set back, counts as age 0.
    const std::int64_t received = reply.tRecv > now ? now : reply.tRecv;
    return now - received > kLifetimeSeconds;
}

void TZZReplyTable::Add(std::unique_ptr<TZZFnMsg> reply)
{
    std::lock_guard lock(m_lock);
    m_replies.push_back(std::move(reply));
}

std::unique_ptr<TZZFnMsg> TZZReplyTable::Take(std::int32_t seq)
{
    std::lock_guard lock(m_lock);
    const std::int64_t now = qvsys::Time64();
    // Stale replies met on the way are dropped first, so an expired one is not returned even when
    // its sequence matches.
    for (auto it = m_replies.begin(); it != m_replies.end();) {
        if (Expired(**it, now)) {
            it = m_replies.erase(it);
        } else if ((*it)->nSeq == seq) {
            std::unique_ptr<TZZFnMsg> found = std::move(*it);
            m_replies.erase(it);
            return found;
        } else {
            ++it;
        }
    }
    return nullptr;
}

void TZZReplyTable::Expire()
{
    std::lock_guard lock(m_lock);
    const std::int64_t now = qvsys::Time64();
    m_replies.remove_if([&](const std::unique_ptr<TZZFnMsg>& r) { return Expired(*r, now); });
}

void TZZReplyTable::Clear()
{
    std::lock_guard lock(m_lock);
    m_replies.clear();
}

std::size_t TZZReplyTable::Count() const
{
    std::lock_guard lock(m_lock);
    return m_replies.size();
}
