// Reading the history database's JSON answer into TZTQueryRow records.
#include "console/platform/ZTDbClient.h"

#include <rapidjson/document.h>

#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

// Takes exactly the given number of decimal digits, with no sign or blank allowed. pos and out
// change only on success, so a failed read leaves both as they were.
bool ReadNumber(std::string_view text, size_t& pos, size_t digits, int& out)
{
    if (pos + digits > text.size())
        return false;
    int value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += digits;
    out = value;
    return true;
}

bool Expect(std::string_view text, size_t& pos, char c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

// Column positions in a series; -1 when the column is absent.
struct Columns {
    int time = -1, aa = -1, at = -1, aq = -1, ff = -1, fi = -1;
};

// Null stands for an absent column as well as for a cell that is not a string, JSON null included.
// col is not checked against the row's length: ParseResult must have compared row.Size() with the
// column count first.
const rapidjson::Value* StringCell(const rapidjson::Value& row, int col)
{
    if (col < 0)
        return nullptr;
    const rapidjson::Value& cell = row[static_cast<rapidjson::SizeType>(col)];
    return cell.IsString() ? &cell : nullptr;
}

} // namespace

// Walks the text once with pos as the shared cursor and writes the outputs only when the whole
// text is valid. "2024-01-02T03:04:05.25Z" gives 1704164645 seconds and 250 milliseconds (2 * 100
// + 5 * 10).
bool CZTDbClient::ParseTimeText(std::string_view text, std::int64_t& seconds, int& milliseconds)
{
    size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ReadNumber(text, pos, 4, year) || !Expect(text, pos, '-') || !ReadNumber(text, pos, 2, month) ||
        !Expect(text, pos, '-') || !ReadNumber(text, pos, 2, day) || !Expect(text, pos, 'T') ||
        !ReadNumber(text, pos, 2, hour) || !Expect(text, pos, ':') || !ReadNumber(text, pos, 2, minute) ||
        !Expect(text, pos, ':') || !ReadNumber(text, pos, 2, second))
        return false;
    int ms = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        size_t digits = 0;
        // One digit is tenths, two hundredths, three milliseconds; finer digits are cut.
        static const int kScale[] = {100, 10, 1};
        // Digits after the third are still consumed, though they add nothing, because the check
        // for the final Z needs pos behind the fraction: ".123456" gives 123.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (digits < 3)
                ms += (text[pos] - '0') * kScale[digits];
            ++digits;
            ++pos;
        }
        if (digits == 0)
            return false;
    }
    // Exactly one character may be left and it must be Z, so an offset such as +08:00 or trailing
    // text is refused. The length test comes first and keeps text[pos] in bounds.
    if (pos + 1 != text.size() || text[pos] != 'Z')
        return false;
    // These limits are needed because timegm would carry excess values over instead of failing.
    // Day 31 passes here for every month; the shorter months are caught after the conversion. A
    // leap second (60) is refused.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return false;

    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // The text is UTC ("Z"): no local zone takes part.
    const time_t t = timegm(&tm);
    if (tm.tm_mday != day) // 31 April and the like rolled over into the next month
        return false;
    seconds = static_cast<std::int64_t>(t);
    milliseconds = ms;
    return true;
}

// Reads only the first series of the first result: it maps the column names to positions, then
// converts row by row. Rows are appended, so the caller's earlier ones stay, and a non-zero return
// leaves the vector untouched. A row that cannot be used is skipped without failing the answer, so
// 0 can also mean that nothing was added.
int CZTDbClient::ParseResult(std::string_view json, std::vector<TZTQueryRow>& rows)
{
    rapidjson::Document doc;
    // Iterative: deeply nested garbage must not exhaust the stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    if (doc.HasParseError())
        return -1;
    if (!doc.IsObject())
        return -2;
    auto results = doc.FindMember("results");
    if (results == doc.MemberEnd() || !results->value.IsArray() || results->value.Empty())
        return -2;
    const rapidjson::Value& first = results->value[0];
    if (!first.IsObject())
        return -3;
    auto seriesList = first.FindMember("series");
    if (seriesList == first.MemberEnd() || !seriesList->value.IsArray() || seriesList->value.Empty())
        return -3;
    const rapidjson::Value& series = seriesList->value[0];
    if (!series.IsObject())
        return -3;

    Columns cols;
    // Stays 0 when there is no column array; the positions are then all -1 and the function
    // returns before it reads a row.
    rapidjson::SizeType columnCount = 0;
    auto columns = series.FindMember("columns");
    if (columns != series.MemberEnd() && columns->value.IsArray()) {
        columnCount = columns->value.Size();
        for (rapidjson::SizeType i = 0; i < columnCount; ++i) {
            const rapidjson::Value& c = columns->value[i];
            if (!c.IsString())
                continue;
            const std::string_view name(c.GetString(), c.GetStringLength());
            int* slot = name == "time" ? &cols.time
                      : name == "aa"   ? &cols.aa
                      : name == "at"   ? &cols.at
                      : name == "aq"   ? &cols.aq
                      : name == "ff"   ? &cols.ff
                      : name == "fi"   ? &cols.fi
                                       : nullptr;
            // If a name occurs twice, its first position counts.
            if (slot && *slot < 0)
                *slot = static_cast<int>(i);
        }
    }

    auto values = series.FindMember("values");
    if (values == series.MemberEnd() || !values->value.IsArray())
        return 0;
    // aq, fi and ff may be missing: quality then keeps its default, and rows that need the missing
    // value column are skipped.
    if (cols.time < 0 || cols.aa < 0 || cols.at < 0)
        return 0;

    for (const rapidjson::Value& row : values->value.GetArray()) {
        // Every column position is below columnCount, so this one test keeps all later row[...]
        // accesses in range; rapidjson itself only asserts on a bad index. Longer rows are
        // accepted.
        if (!row.IsArray() || row.Size() < columnCount)
            continue;
        const rapidjson::Value* timeCell = StringCell(row, cols.time);
        const rapidjson::Value* kindCell = StringCell(row, cols.at);
        if (!timeCell || !kindCell)
            continue;
        TZTQueryRow out;
        // The kind arrives as text: "1" selects the fi column and "2" the ff column. Text without
        // a leading number reads as 0 and drops the row.
        const int kind = std::atoi(kindCell->GetString());
        if (const rapidjson::Value* q = StringCell(row, cols.aq))
            out.quality = static_cast<std::uint16_t>(std::atoi(q->GetString())); // "null" reads as 0

        if (kind == ZTROW_KIND_INT64) {
            if (cols.fi < 0)
                continue;
            const rapidjson::Value& v = row[static_cast<rapidjson::SizeType>(cols.fi)];
            // A number written with a fraction, or one beyond 64 bits, is not an Int64 and drops
            // the row rather than being rounded.
            if (!v.IsInt64())
                continue;
            out.value.i64 = v.GetInt64();
        } else if (kind == ZTROW_KIND_DOUBLE) {
            if (cols.ff < 0)
                continue;
            const rapidjson::Value& v = row[static_cast<rapidjson::SizeType>(cols.ff)];
            // Looser than the integer case: a whole number such as 5 is accepted and becomes 5.0.
            if (!v.IsNumber())
                continue;
            out.value.dbl = v.GetDouble();
        } else {
            continue; // texts (3) and unknown kinds carry nothing the console shows
        }

        std::int64_t seconds = 0;
        int ms = 0;
        // The record holds the time in 32 bits, so a row later than 2038-01-19T03:14:07Z
        // (2147483647) is skipped instead of wrapping to a wrong date.
        if (!ParseTimeText(std::string_view(timeCell->GetString(), timeCell->GetStringLength()), seconds, ms) ||
            seconds < std::numeric_limits<std::int32_t>::min() || seconds > std::numeric_limits<std::int32_t>::max())
            continue;
        out.time = static_cast<std::int32_t>(seconds);
        out.milliseconds = static_cast<std::uint16_t>(ms);
        out.kind = static_cast<std::uint16_t>(kind);
        rows.push_back(out);
    }
    return 0;
}
