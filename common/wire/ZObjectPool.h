#pragma once
// CZObjectPool: a bounded list of tag values handed from one producer thread to one consumer.
// The producer adds under the lock; the consumer moves everything out at once with
// TransferTo (under the lock) and then works on its own pool without locking.
#include <atomic>
#include <mutex>
#include <vector>

#include "common/wire/TagValue.h"

namespace qvwire {

class CZObjectPool {
public:
    static constexpr int kDefaultCapacity = 100000;
    static constexpr int kSmallestCapacity = 1000; // below this the default applies

    // borrowed != 0: the values belong to somebody else and are never deleted here.
    CZObjectPool(int borrowed, int capacity);
    ~CZObjectPool();
    CZObjectPool(const CZObjectPool&) = delete;
    CZObjectPool& operator=(const CZObjectPool&) = delete;

    // Takes ownership of `value` (unless borrowed). A full pool is emptied first.
    void Add(TTagValue* value, bool lock);
    // Empties `dest` (without its lock), then moves every value there in order.
    void TransferTo(CZObjectPool& dest, bool lock);
    // Drops every value (deleted unless borrowed). Takes no lock.
    void Clear();
    // Drops the first n values and moves the rest to the front.
    void RemoveFront(int n);
    // The value at index, null outside the held range. Detach leaves the slot empty (the
    // caller owns the value) and the count unchanged.
    TTagValue* GetAt(int index, bool detach);

    int Count() const { return static_cast<int>(m_items.size()); }
    int Capacity() const { return m_capacity; }
    bool IsFull() const { return Count() >= m_capacity; }
    bool IsChanged() const { return m_changed.load(); }

private:
    void Drop(std::size_t index);
    void Append(TTagValue* value);

    std::atomic<bool> m_changed{false};
    std::vector<TTagValue*> m_items;
    bool m_borrowed;
    int m_capacity;
    std::mutex m_lock;
};

} // namespace qvwire
