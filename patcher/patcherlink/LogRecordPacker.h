#pragma once
// Fills a caller's buffer with TQVPatcherLinkLog records: the records grow from the
// (aligned) start, the texts and data they point to from the end, until the two meet.
//
//   | rec 0 | rec 1 | ... ->        free        <- ... | text/data 1 | text/data 0 |
#include "patcher/patcherlink/LinkRing.h"

#include <cstddef>

namespace qvpatcher {

class CLogRecordPacker {
public:
    CLogRecordPacker(void* buffer, std::size_t size);

    // Copies the entry in; false, with nothing changed, when it does not fit.
    bool Add(const LinkEntry& entry);

    TQVPatcherLinkLog* Records() const { return m_records; }
    int Count() const { return m_count; }

    // Buffer bytes one entry needs at most (record, texts with their NULs, data, alignment).
    static std::size_t Needed(const LinkEntry& entry);

private:
    char* PutBytes(const void* bytes, std::size_t size, bool terminate);

    TQVPatcherLinkLog* m_records = nullptr;
    int m_count = 0;
    char* m_low = nullptr;  // end of the records
    char* m_high = nullptr; // start of the copied bytes
};

} // namespace qvpatcher
