/*
 * Settles the file name of an export and writes its bytes in one go.
 */
#include "console/model/CsvExport.h"

#include <fstream>

namespace qvconsole {

std::filesystem::path CsvExportPath(const std::filesystem::path& chosen)
{
    const std::string text = chosen.string();
    // Only the last four bytes are compared, in ASCII lower case: "a.CSV" stays as it is, "a.txt"
    // becomes "a.txt.csv".
    if (text.size() >= 4) {
        std::string tail = text.substr(text.size() - 4);
        for (char& c : tail)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (tail == ".csv")
            return chosen;
    }
    return std::filesystem::path(text + ".csv");
}

bool WriteCsvFile(const std::filesystem::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test below also sees an error that shows up only then,
    // such as a full disk.
    out.close();
    return static_cast<bool>(out);
}

} // namespace qvconsole
