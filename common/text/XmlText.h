#pragma once
// The programs' XML files are GB2312 (program text written as it is) and begin with this
// exact declaration line, blank before the line break included.
#include <string>

#include <pugixml.hpp>

namespace qvtext {

inline constexpr const char* kGbXmlDeclaration = "<?xml version=\"1.0\" encoding=\"GB2312\"?> \r\n";

// The declaration line followed by the document's elements, tab-indented.
std::string GbXmlText(const pugi::xml_document& doc);
// The elements alone, on one line (the logon history's text has no declaration).
std::string RawXmlText(const pugi::xml_document& doc);

} // namespace qvtext
