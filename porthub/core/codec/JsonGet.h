#pragma once
// Lenient typed readers of JSON object members (RapidJSON): a missing member or one of
// another type gives 0 or the empty text instead of failing.
#include <string>

#include <rapidjson/document.h>

namespace qvporthub {

int JsonGetInt(const rapidjson::Value& object, const std::string& key);
double JsonGetDouble(const rapidjson::Value& object, const std::string& key);
// Strings as they are, integers "%d", other numbers "%.5f", booleans "0" / "1".
std::string JsonGetText(const rapidjson::Value& object, const std::string& key);

} // namespace qvporthub
