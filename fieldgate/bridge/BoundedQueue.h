#pragma once
// A queue handed between threads that never blocks its producer: a full queue is emptied
// before the next item goes in, so a consumer that stalls loses whole loads, not the
// producer's time.
#include <cstddef>
#include <mutex>
#include <vector>

namespace qvfieldgate {

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : m_capacity(capacity) {}

    // True when the queue was empty: the consumer needs waking only then.
    bool Push(T item)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_items.size() >= m_capacity)
            m_items.clear();
        const bool wasEmpty = m_items.empty();
        m_items.push_back(std::move(item));
        return wasEmpty;
    }
    std::vector<T> TakeAll()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<T> out;
        out.swap(m_items);
        return out;
    }
    bool Empty() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_items.empty();
    }

private:
    mutable std::mutex m_lock;
    std::vector<T> m_items;
    std::size_t m_capacity;
};

} // namespace qvfieldgate
