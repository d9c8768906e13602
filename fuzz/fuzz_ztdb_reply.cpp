// The history database answer parser against arbitrary bytes: no crash, and every row it
// accepts must be one the console can show (a known kind, milliseconds below 1000).
#include "console/platform/ZTDbClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<TZTQueryRow> rows;
    const int result = CZTDbClient::ParseResult(text, rows);
    if (result > 0 || result < -3 || (result != 0 && !rows.empty()))
        std::abort();
    for (const TZTQueryRow& r : rows) {
        if ((r.kind != ZTROW_KIND_INT64 && r.kind != ZTROW_KIND_DOUBLE) || r.milliseconds > 999 || r.reserved != 0)
            std::abort();
    }
    std::int64_t seconds = 0;
    int ms = 0;
    if (CZTDbClient::ParseTimeText(text, seconds, ms) && (ms < 0 || ms > 999))
        std::abort();
    return 0;
}
