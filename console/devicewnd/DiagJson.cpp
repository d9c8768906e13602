/*
 * Cuts a text such as "{}\0xyz" down to "{}" before the shared parser sees it; one without a zero
 * byte goes through whole.
 */
#include "console/devicewnd/DiagJson.h"

#include "common/wire/JsonText.h"

namespace qvconsole {

std::optional<Json::Value> ParseJsonText(std::string_view text)
{
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos)
        text = text.substr(0, zero);
    return qvwire::ParseJsonText(text, true);
}

} // namespace qvconsole
