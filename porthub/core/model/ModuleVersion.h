#pragma once
// CModuleVersion: the version of a file, read from the ".qvversion" section our binaries
// carry, in the shape of a fixed version record (the start-up compares the installed edge
// runtime with the packaged one).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qvporthub {

class CModuleVersion {
public:
    static constexpr std::uint32_t kSignature = 0xFEEF04BD;

    CModuleVersion() = default;

    // Reads the file's version; false when it has none (the record stays zero and the code
    // page 1252).
    bool Open(const std::filesystem::path& file);
    // "FileVersion" and "ProductVersion" give the version text once opened; anything else,
    // or any name before a successful Open, gives the empty text.
    std::string GetValue(const std::string& name) const;

    // The fixed record's words: major << 16 | minor, build << 16 | revision.
    std::uint32_t m_dwSignature = 0;
    std::uint32_t m_dwFileVersionMS = 0;
    std::uint32_t m_dwFileVersionLS = 0;
    std::uint32_t m_dwProductVersionMS = 0;
    std::uint32_t m_dwProductVersionLS = 0;
    std::uint16_t m_wLanguage = 0;
    std::uint16_t m_wCodePage = 1252;

private:
    std::optional<std::string> m_text;
};

} // namespace qvporthub
