#pragma once
// Reading the JSON texts that gateways send to the diagnosis pages. A text is taken up to
// its first zero byte and must hold one JSON value with nothing after it.
#include <json/value.h>

#include <optional>
#include <string_view>

namespace qvconsole {

std::optional<Json::Value> ParseJsonText(std::string_view text);

} // namespace qvconsole
