#pragma once
// Reading a JSON text that came from outside (a gateway, the platform, a peer). The reader
// throws when nesting passes its stack limit; here that is bad input like any other.
#include <json/value.h>

#include <optional>
#include <string>
#include <string_view>

namespace qvwire {

// The value the text holds; nullopt when it is not JSON. With failIfExtra, nothing but
// blanks may follow the value.
std::optional<Json::Value> ParseJsonText(std::string_view text, bool failIfExtra = false);

// The compact form with a line feed at the end: members in ascending key order, no blanks,
// GBK bytes passed through; only quotation marks, backslashes and control characters escaped.
std::string CompactJsonLine(const Json::Value& value);

} // namespace qvwire
