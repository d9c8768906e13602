#include "common/text/XmlText.h"

#include <sstream>

namespace qvtext {

std::string GbXmlText(const pugi::xml_document& doc)
{
    std::ostringstream out;
    out << kGbXmlDeclaration;
    // encoding_utf8 keeps pugixml from converting: the GBK bytes go out unchanged.
    doc.save(out, "\t", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

std::string RawXmlText(const pugi::xml_document& doc)
{
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

} // namespace qvtext
