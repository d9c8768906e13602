/*
 * Copies ring entries into one caller-owned buffer, so that they outlive the ring's next change.
 * The constructor aligns the start; each Add then checks the free gap, copies the bytes down from
 * the end and appends a record pointing at them.
 */
#include "patcher/patcherlink/LogRecordPacker.h"

#include "patcher/patcherlink/PatcherLinkSpace.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace qvpatcher {

// The worst case is a ring of smallest entries, 2097152 / 40 = 52428 of them. Each costs a record
// and two NULs, which empty texts do not take up in the ring.
static_assert(QVPATCHERLINK_READ_ALL_SIZE >=
                  kRingSize + (kRingSize / kEntryFixedSize) * (sizeof(TQVPatcherLinkLog) + 2) +
                      alignof(TQVPatcherLinkLog),
              "a whole ring must fit the read-all buffer");

CLogRecordPacker::CLogRecordPacker(void* buffer, std::size_t size)
{
    if (!buffer)
        return;
    void* start = buffer;
    std::size_t space = size;
    // Fails when no aligned address lies within the buffer. m_records then stays null and Add
    // refuses every entry.
    if (!std::align(alignof(TQVPatcherLinkLog), 0, start, space))
        return;
    m_records = static_cast<TQVPatcherLinkLog*>(start);
    m_low = static_cast<char*>(start);
    m_high = m_low + space;
}

std::size_t CLogRecordPacker::Needed(const LinkEntry& e)
{
    const std::size_t data = e.dataLength > 0 ? static_cast<std::size_t>(e.dataLength) : 0;
    return sizeof(TQVPatcherLinkLog) + e.category.size() + 1 + e.text.size() + 1 + data;
}

char* CLogRecordPacker::PutBytes(const void* bytes, std::size_t size, bool terminate)
{
    m_high -= size + (terminate ? 1 : 0);
    if (size)
        std::memcpy(m_high, bytes, size);
    if (terminate)
        m_high[size] = 0;
    return m_high;
}

bool CLogRecordPacker::Add(const LinkEntry& e)
{
    if (!m_records || static_cast<std::size_t>(m_high - m_low) < Needed(e))
        return false;
    TQVPatcherLinkLog rec{};
    rec.time = e.time;
    rec.a = e.a;
    rec.b = e.b;
    rec.dataLength = e.dataLength;
    if (e.dataLength > 0)
        rec.data = PutBytes(e.data, static_cast<std::size_t>(e.dataLength), false);
    rec.text = PutBytes(e.text.data(), e.text.size(), true);
    rec.category = PutBytes(e.category.data(), e.category.size(), true);
    // Written last, once its pointers are set.
    std::memcpy(m_low, &rec, sizeof rec);
    m_low += sizeof rec;
    ++m_count;
    return true;
}

} // namespace qvpatcher
