/*
 * Both joins pass through IsPlainName before a path is built, because the path operator would drop
 * the folder if the name were absolute.
 */
#include "common/sys/PlainName.h"

#include "common/text/Gbk.h"

namespace qvsys {

bool IsPlainName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The explicit length 4 keeps the NUL in the set; read as a C string it would end after the
    // colon.
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::optional<std::filesystem::path> JoinPlainName(const std::filesystem::path& folder,
                                                   std::string_view utf8Name)
{
    if (!IsPlainName(utf8Name))
        return std::nullopt;
    // The char8_t string makes path take the bytes as UTF-8.
    return folder / std::filesystem::path(std::u8string(utf8Name.begin(), utf8Name.end()));
}

std::optional<std::filesystem::path> JoinPlainGbkName(const std::filesystem::path& folder,
                                                      std::string_view gbkName)
{
    std::optional<std::string> utf8 = qvtext::GbkToUtf8(gbkName);
    if (!utf8)
        return std::nullopt;
    return JoinPlainName(folder, *utf8);
}

} // namespace qvsys
