/*
 * Turns outside text into JSON values and values back into one compact line, folding parse errors
 * and reader exceptions into the same empty result.
 */
#include "common/wire/JsonText.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>
#include <memory>
#include <string>

namespace qvwire {

std::optional<Json::Value> ParseJsonText(std::string_view text, bool failIfExtra)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Without the flag, text such as `{} x` parses to `{}` and the rest is ignored.
    if (failIfExtra)
        builder["failIfExtra"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        // The error text stays here; the caller learns only that parsing failed.
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return root;
}

std::string CompactJsonLine(const Json::Value& value)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    b["commentStyle"] = "None";
    return Json::writeString(b, value) + "\n";
}

} // namespace qvwire
