/*
 * Maps Windows names to native ones by suffix: the path function turns the separators, splits off
 * the last component and sends it through the name function, which relies on the two suffix tests.
 */
#include "common/sys/WinFileNames.h"

namespace qvsys {

namespace {

// The suffix must be passed in lower case, since only s is folded, and only its ASCII letters.
bool EndsWithNoCase(std::string_view s, std::string_view suffix)
{
    if (s.size() < suffix.size())
        return false;
    std::string_view tail = s.substr(s.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

} // namespace

// A bare ".exe" has no stem to map to, so it is left alone.
bool IsWindowsExeName(std::string_view name)
{
    return name.size() > 4 && EndsWithNoCase(name, ".exe");
}

bool IsWindowsDllName(std::string_view name)
{
    return name.size() > 4 && EndsWithNoCase(name, ".dll");
}

std::string NativeFileName(std::string_view name)
{
    if (IsWindowsExeName(name))
        return std::string(name.substr(0, name.size() - 4));
    if (IsWindowsDllName(name))
        return std::string(name.substr(0, name.size() - 4)) + ".so";
    return std::string(name);
}

std::filesystem::path NativePath(std::string_view windowsPath)
{
    std::string p(windowsPath);
    for (char& c : p) {
        if (c == '\\')
            c = '/';
    }
    std::size_t slash = p.rfind('/');
    // Without a slash the whole text is the name. For "bin\Patcher.EXE" start is 4, so "bin/" is
    // kept and "Patcher.EXE" becomes "Patcher".
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string out = p.substr(0, start) + NativeFileName(std::string_view(p).substr(start));
    return std::filesystem::path(std::u8string(out.begin(), out.end()));
}

} // namespace qvsys
