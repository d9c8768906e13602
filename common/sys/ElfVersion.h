#pragma once
// File versions: our binaries carry "%d.%d.%d.%d" in an ELF section ".qvversion" (the
// stand-in for a Windows version resource). The reader walks the ELF64 section headers
// itself and trusts no offset or count in the file: a truncated or malformed file, a file
// that is not ELF or one without the section has no version.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace qvsys {

inline constexpr const char* kVersionSectionName = ".qvversion";

// The version text of a file, or nullopt.
std::optional<std::string> ReadElfVersion(const std::filesystem::path& file);
// The same for an image in memory.
std::optional<std::string> ElfVersionFromBytes(std::span<const std::uint8_t> image);

// True for four decimal parts of 0..65535 joined by dots, as the version words hold.
bool IsVersionText(const std::string& text);

} // namespace qvsys
