#pragma once
// Building the form body of a history query safely: InfluxQL quoting of names and
// percent-encoding of form fields, so that no point or gateway name can change what
// the statement does or where the request goes.
#include <string>
#include <string_view>

namespace qvconsole {

// Percent-encodes every byte except A-Z a-z 0-9 - . _ ~ (GBK bytes included).
std::string FormEncode(std::string_view value);

// "name" with each " and \ escaped by a backslash.
std::string InfluxQuoteIdent(std::string_view name);
// 'text' with each ' and \ escaped by a backslash.
std::string InfluxQuoteString(std::string_view text);

// The statement that selects every column of the measurement for the rows whose tag aa
// equals tag and whose time lies strictly between the two bounds (time texts such as
// "2024-01-02 03:04:05").
std::string MakeHistoryStatement(std::string_view measurement, std::string_view tag,
                                 std::string_view startText, std::string_view endText);
// "q=" followed by the encoded statement: the whole POST body of the query.
std::string MakeHistoryQueryForm(std::string_view measurement, std::string_view tag,
                                 std::string_view startText, std::string_view endText);

} // namespace qvconsole
