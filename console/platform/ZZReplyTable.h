#pragma once
// Replies the worker decoded, waiting for the call that asked for them. Replies live at
// most 30 s (by the injectable clock); a receive time in the future counts as now, so a
// clock set back does not keep a reply alive. Any thread.
#include "console/platform/ZZFnMsg.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

class TZZReplyTable {
public:
    static constexpr std::int64_t kLifetimeSeconds = 30;

    void Add(std::unique_ptr<TZZFnMsg> reply);
    // The reply with this sequence when it is at most 30 s old; frees older replies met
    // on the way; null when none.
    std::unique_ptr<TZZFnMsg> Take(std::int32_t seq);
    // Frees every reply older than 30 s.
    void Expire();
    void Clear();
    std::size_t Count() const;

private:
    bool Expired(const TZZFnMsg& reply, std::int64_t now) const;

    mutable std::mutex m_lock;
    std::list<std::unique_ptr<TZZFnMsg>> m_replies;
};
