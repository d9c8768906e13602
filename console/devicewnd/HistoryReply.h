#pragma once
// Reading a KMSG_HISTORY_QUERY reply from the platform: the echo of the request (an int32
// and four strings, the first the point name), then the series. Only the first series'
// rows are taken. Widget-free, so that a fuzzer can drive it.
#include "common/wire/BinArchive.h"
#include "console/platform/ZTQueryRow.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvconsole {

// Reads the echo; false when the reply is too short for it.
bool ReadHistoryReplyEcho(qvwire::CBinArchive& ar, std::string& pointName);

// Reads the series after the echo and appends the first series' rows. Returns 0 (also for
// a reply without series), the series' own non-zero result (no rows taken), or
// ZTDB_BAD_ANSWER for a cut or malformed reply (no rows taken).
std::int32_t ReadHistoryReplyRows(qvwire::CBinArchive& ar, std::vector<TZTQueryRow>& rows);

} // namespace qvconsole
