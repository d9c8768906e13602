/*
 * Decodes a history reply in two calls that share the archive's read position:
 * ReadHistoryReplyEcho goes first and leaves the archive at the series count, then
 * ReadHistoryReplyRows takes the first series. Failures are tested after a group of reads, not
 * after each one. Rows are appended to the caller's vector, which keeps its old content whenever
 * the result is not 0.
 */
#include "console/devicewnd/HistoryReply.h"

#include "console/platform/ZTDbClient.h"

namespace qvconsole {

namespace {

// 4 + 2 + 2 + 2 + 2 + 8 bytes, as ReadRow takes them; change both together, because the row count
// check divides by this.
constexpr int kRowBytes = 20;

// One 20-byte row, field by field (little-endian on the wire whatever the host).
bool ReadRow(qvwire::CBinArchive& ar, TZTQueryRow& row)
{
    std::int32_t time = 0;
    std::uint16_t ms = 0, reserved = 0, kind = 0, quality = 0;
    std::int64_t value = 0;
    ar.ReadInt32(time);
    ar.ReadUInt16(ms);
    ar.ReadUInt16(reserved);
    ar.ReadUInt16(kind);
    ar.ReadUInt16(quality);
    ar.ReadInt64(value);
    if (ar.HasReadFailure())
        return false;
    row.time = time;
    row.milliseconds = ms;
    row.kind = kind;
    row.quality = quality;
    row.value.i64 = value;
    return true;
}

} // namespace

bool ReadHistoryReplyEcho(qvwire::CBinArchive& ar, std::string& pointName)
{
    std::int32_t unused = 0;
    std::string more;
    ar.ReadInt32(unused);
    ar.ReadString(pointName);
    for (int i = 0; i < 3; ++i)
        ar.ReadString(more);
    return !ar.HasReadFailure();
}

std::int32_t ReadHistoryReplyRows(qvwire::CBinArchive& ar, std::vector<TZTQueryRow>& rows)
{
    std::int32_t seriesCount = 0;
    ar.ReadInt32(seriesCount);
    if (ar.HasReadFailure())
        return ZTDB_BAD_ANSWER;
    if (seriesCount <= 0)
        return 0;
    std::int32_t unused = 0, result = 0, rowCount = 0;
    std::string text;
    ar.ReadInt32(unused);
    ar.ReadString(text);
    ar.ReadInt32(result);
    ar.ReadInt32(unused);
    ar.ReadInt32(unused);
    ar.ReadString(text);
    // With 50 bytes left after this count, 50 / 20 allows 2 rows, and a count of 3 is refused.
    ar.ReadInt32(rowCount);
    // The count is checked against the bytes there before anything is allocated.
    if (ar.HasReadFailure() || rowCount < 0 || rowCount > ar.Remaining() / kRowBytes)
        return ZTDB_BAD_ANSWER;
    if (result != 0)
        return result;
    const std::size_t first = rows.size();
    rows.resize(first + static_cast<std::size_t>(rowCount));
    for (std::size_t i = first; i < rows.size(); ++i) {
        if (!ReadRow(ar, rows[i])) {
            // Drops the rows this call added; those the caller already had stay.
            rows.resize(first);
            return ZTDB_BAD_ANSWER;
        }
    }
    return 0;
}

} // namespace qvconsole
