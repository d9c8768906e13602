/*
 * Reads a file's version text and packs its four numbers into the two-word form of a fixed version
 * record.
 */
#include "porthub/core/model/ModuleVersion.h"

#include <cstdio>

#include "common/sys/ElfVersion.h"

namespace qvporthub {

bool CModuleVersion::Open(const std::filesystem::path& file)
{
    // Reset first, so an object reused for a second file keeps nothing from the first when this
    // Open fails.
    m_wCodePage = 1252;
    m_dwSignature = m_dwFileVersionMS = m_dwFileVersionLS = 0;
    m_dwProductVersionMS = m_dwProductVersionLS = 0;
    m_text.reset();
    const std::optional<std::string> text = qvsys::ReadElfVersion(file);
    if (!text || !qvsys::IsVersionText(*text))
        return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(text->c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4)
        return false;
    m_dwFileVersionMS = m_dwProductVersionMS = (a << 16) | b;
    m_dwFileVersionLS = m_dwProductVersionLS = (c << 16) | d;
    // Set after every check has passed, so a zero signature means no version was read.
    m_dwSignature = kSignature;
    m_text = *text;
    return true;
}

std::string CModuleVersion::GetValue(const std::string& name) const
{
    if (m_text && (name == "FileVersion" || name == "ProductVersion"))
        return *m_text;
    return {};
}

} // namespace qvporthub
