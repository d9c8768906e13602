#pragma once
// Attribute helpers of modules.xml: numbers as decimal text, read back as atoi would (an
// absent or non-numeric attribute gives 0; an unsigned flag word above the int range comes
// back as the same 32 bits), texts as they stand (absent gives the empty text).
#include <cstdint>
#include <cstdlib>
#include <string>

#include <pugixml.hpp>

namespace qvporthub {

inline void PutAttr(pugi::xml_node& node, const char* name, const std::string& text)
{
    node.append_attribute(name).set_value(text.c_str());
}

inline void PutAttr(pugi::xml_node& node, const char* name, std::int64_t value)
{
    node.append_attribute(name).set_value(std::to_string(value).c_str());
}

inline std::string GetText(const pugi::xml_node& node, const char* name)
{
    return node.attribute(name).value();
}

inline std::int32_t GetInt(const pugi::xml_node& node, const char* name)
{
    return static_cast<std::int32_t>(std::strtoll(node.attribute(name).value(), nullptr, 10));
}

} // namespace qvporthub
