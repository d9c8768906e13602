/*
 * Keeps tag value pointers in order and passes them in bulk from one pool to another. Values enter
 * through Append, which empties a full pool first, and leave through Drop, which deletes them
 * unless they are borrowed, or by transfer or detach, which hand the pointer over.
 */
#include "common/wire/ZObjectPool.h"

namespace qvwire {

// A capacity of 999 becomes 100000, while 1000 is kept.
CZObjectPool::CZObjectPool(int borrowed, int capacity)
    : m_borrowed(borrowed != 0),
      m_capacity(capacity < kSmallestCapacity ? kDefaultCapacity : capacity)
{
}

CZObjectPool::~CZObjectPool()
{
    Clear();
}

void CZObjectPool::Drop(std::size_t index)
{
    if (index >= m_items.size() || m_items[index] == nullptr)
        return;
    if (!m_borrowed)
        delete m_items[index];
    m_items[index] = nullptr;
}

void CZObjectPool::Append(TTagValue* value)
{
    if (IsFull())
        Clear();
    m_items.push_back(value);
}

void CZObjectPool::Add(TTagValue* value, bool lock)
{
    if (lock) {
        std::lock_guard<std::mutex> guard(m_lock);
        Append(value);
    } else {
        Append(value);
    }
    m_changed = true;
}

void CZObjectPool::TransferTo(CZObjectPool& dest, bool lock)
{
    if (&dest == this)
        return;
    // Done before locking, so deleting the destination's old values does not hold up a producer.
    dest.Clear();
    std::unique_lock<std::mutex> guard(m_lock, std::defer_lock);
    if (lock)
        guard.lock();
    // The destination's own capacity applies: 2500 values moved into a pool of 1000 empty it twice
    // and leave the last 500.
    for (TTagValue* value : m_items)
        dest.Append(value);
    if (!m_items.empty())
        dest.m_changed = true;
    // Only the pointers are forgotten; the destination now holds the values, so Clear must not be
    // used here.
    m_items.clear();
    m_changed = false;
}

void CZObjectPool::Clear()
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
        Drop(i);
    m_items.clear();
}

void CZObjectPool::RemoveFront(int n)
{
    if (n <= 0)
        return;
    if (n >= Count()) {
        Clear();
        return;
    }
    for (int i = 0; i < n; ++i)
        Drop(static_cast<std::size_t>(i));
    m_items.erase(m_items.begin(), m_items.begin() + n);
}

TTagValue* CZObjectPool::GetAt(int index, bool detach)
{
    if (index < 0 || index >= Count())
        return nullptr;
    TTagValue* value = m_items[static_cast<std::size_t>(index)];
    if (detach)
        m_items[static_cast<std::size_t>(index)] = nullptr;
    return value;
}

} // namespace qvwire
