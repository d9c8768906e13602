#include "console/devicewnd/DiagJson.h"

#include <json/reader.h>

#include <exception>
#include <memory>
#include <string>

namespace qvconsole {

std::optional<Json::Value> ParseJsonText(std::string_view text)
{
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos)
        text = text.substr(0, zero);
    Json::CharReaderBuilder builder;
    builder["failIfExtra"] = true;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    // The reader throws on nesting deeper than its stack limit: bad input, not a crash.
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return root;
}

} // namespace qvconsole
