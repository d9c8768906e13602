#pragma once
// What the two driver catalogues share: the list of driver folders below a catalogue
// folder, and reading one small description file. Both work on absolute paths joined
// below the catalogue folder; the process's current folder is never changed.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace qvconsole {

// A description file is a few hundred bytes; anything far larger is not one.
inline constexpr std::uintmax_t kDriverFileMaxBytes = 1u << 20;

struct TDriverFolder {
    std::string m_strName;           // program text (GBK)
    std::filesystem::path m_path;    // absolute path of the folder
};

// The sub-folders of folder whose names have no '.' (the "*." pattern),
// ordered by name with case ignored so that the catalogue order does not depend on the
// file system. A name that is not valid UTF-8 or has no GBK form is skipped.
std::vector<TDriverFolder> ListDriverFolders(const std::filesystem::path& folder);

// Reads file as a well-formed XML document, its bytes kept as they are (GBK). False when
// it is missing, too large or not well-formed.
bool LoadDriverXml(const std::filesystem::path& file, pugi::xml_document& doc);

// Text of an attribute, empty when it is missing.
std::string DriverAttr(const pugi::xml_node& node, const char* name);
// The attribute read as atoi reads it: 0 when missing or without leading digits.
std::int32_t DriverAttrInt(const pugi::xml_node& node, const char* name);
// The element's own text (character data and CDATA), empty when it holds child elements.
std::string DriverElementData(const pugi::xml_node& node);

} // namespace qvconsole
