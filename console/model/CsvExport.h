#pragma once
// The console's CSV exports: GBK text, CR LF line ends, no quoting, written in one block to
// the file the user chose.
#include <filesystem>
#include <string_view>

namespace qvconsole {

// The chosen path with ".csv" appended unless it already ends so (any case).
std::filesystem::path CsvExportPath(const std::filesystem::path& chosen);
// Creates or truncates the file and writes the bytes in one piece; false when it cannot.
bool WriteCsvFile(const std::filesystem::path& file, std::string_view bytes);

} // namespace qvconsole
