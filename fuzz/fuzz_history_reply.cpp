// The platform's history reply reader against arbitrary bytes: no crash, rows only with a
// result of 0, never more rows than the bytes could hold, and the rows taken must encode
// back to the bytes they came from.
#include "common/wire/BinArchive.h"
#include "console/devicewnd/HistoryReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, data, static_cast<int>(size));
    std::string point;
    if (!qvconsole::ReadHistoryReplyEcho(ar, point))
        return 0;
    std::vector<TZTQueryRow> rows;
    const int before = ar.Position();
    const std::int32_t result = qvconsole::ReadHistoryReplyRows(ar, rows);
    if ((result != 0 && !rows.empty()) || rows.size() * 20 > size)
        std::abort();
    if (!rows.empty()) {
        const std::size_t end = static_cast<std::size_t>(ar.Position());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            qvwire::CBinArchive out(64);
            out.WriteInt32(rows[i].time);
            out.WriteUInt16(rows[i].milliseconds);
            out.WriteUInt16(0);
            out.WriteUInt16(rows[i].kind);
            out.WriteUInt16(rows[i].quality);
            out.WriteInt64(rows[i].value.i64);
            const std::uint8_t* at = data + end - (rows.size() - i) * 20;
            // The reserved bytes are not kept: compare around them.
            if (std::memcmp(out.Buffer(), at, 6) != 0 || std::memcmp(out.Buffer() + 8, at + 8, 12) != 0)
                std::abort();
        }
        if (static_cast<int>(end) <= before)
            std::abort();
    }
    return 0;
}
