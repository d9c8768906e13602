#pragma once
// The fetch request of the record pages: a KMsg of one kind to the page's gateway with
// empty header fields, text and data. Pages that warn tell the user why nothing was sent.
#include <cstdint>

namespace qvconsole {

class CBoxForm;

// Sends the request and returns true. Without a link window, or while it is not connected,
// sends nothing and returns false; with `warn`, first shows "通讯异常!" (no link) or
// "通讯中断!" (not connected), caption "提示".
bool SendRecordQuery(CBoxForm& page, std::int32_t kind, std::int32_t param, std::int32_t third, bool warn);

} // namespace qvconsole
