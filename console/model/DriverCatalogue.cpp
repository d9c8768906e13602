/*
 * Lists the driver folders of a catalogue in a fixed order and reads values out of their
 * description files. A driver library calls ListDriverFolders, loads each folder's file with
 * LoadDriverXml and takes the fields with the attribute and element readers. Folder names are
 * converted to GBK, while XML text passes through unconverted.
 */
#include "console/model/DriverCatalogue.h"

#include <algorithm>
#include <climits>
#include <system_error>

#include "common/text/Gbk.h"
#include "common/text/TextCase.h"
#include "console/model/ConsoleHelpers.h"

namespace fs = std::filesystem;

namespace qvconsole {

std::vector<TDriverFolder> ListDriverFolders(const fs::path& folder)
{
    std::vector<TDriverFolder> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // An error while advancing ends the loop, and the folders found so far are still returned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A separate error code, so that an entry whose type cannot be read is skipped without
        // ending the listing.
        std::error_code typeEc;
        if (!it->is_directory(typeEc))
            continue;
        const std::string utf8 = it->path().filename().string();
        if (utf8.empty() || utf8.find('.') != std::string::npos)
            continue;
        auto gbk = qvtext::Utf8ToGbk(utf8);
        if (!gbk)
            continue;
        out.push_back({std::move(*gbk), it->path()});
    }
    std::sort(out.begin(), out.end(), [](const TDriverFolder& a, const TDriverFolder& b) {
        const int c = qvtext::CompareNoCase(a.m_strName.c_str(), b.m_strName.c_str());
        // Names that differ only in case are ordered by their bytes, so the result does not depend
        // on the order in which the file system lists them.
        return c != 0 ? c < 0 : a.m_strName < b.m_strName;
    });
    return out;
}

bool LoadDriverXml(const fs::path& file, pugi::xml_document& doc)
{
    const auto bytes = ReadWholeFile(file, kDriverFileMaxBytes);
    if (!bytes)
        return false;
    // encoding_utf8 keeps pugixml from converting: GBK bytes stay as they are.
    return static_cast<bool>(doc.load_buffer(bytes->data(), bytes->size(), pugi::parse_default,
                                             pugi::encoding_utf8));
}

std::string DriverAttr(const pugi::xml_node& node, const char* name)
{
    return node.attribute(name).value();
}

std::int32_t DriverAttrInt(const pugi::xml_node& node, const char* name)
{
    // pugixml gives an empty string for a missing attribute, never null, so the loops below stop
    // at its terminator and the result is 0.
    const char* s = node.attribute(name).value();
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    // Saturates instead of overflowing on an absurd value.
    long long v = 0;
    // The cap is one above INT_MAX so that "-2147483648" can be reached: v becomes 2147483648 and
    // is then negated. Without a minus, "99999999999" ends as 2147483647.
    for (; *s >= '0' && *s <= '9'; ++s)
        v = std::min<long long>(v * 10 + (*s - '0'), static_cast<long long>(INT_MAX) + 1);
    if (negative)
        return static_cast<std::int32_t>(-v);
    return static_cast<std::int32_t>(std::min<long long>(v, INT_MAX));
}

std::string DriverElementData(const pugi::xml_node& node)
{
    std::string out;
    for (const pugi::xml_node child : node.children()) {
        // One child element empties the whole result, even when text was collected before it.
        if (child.type() == pugi::node_element)
            return {};
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            out += child.value();
    }
    return out;
}

} // namespace qvconsole
