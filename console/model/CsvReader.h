#pragma once
// Reads a CSV file line by line: the template import of the administration windows.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qvconsole {

class TCsvReader {
public:
    TCsvReader() = default;
    ~TCsvReader() { Close(); }
    TCsvReader(const TCsvReader&) = delete;
    TCsvReader& operator=(const TCsvReader&) = delete;

    // Opens the file for reading; false when it cannot be opened.
    bool Open(const std::filesystem::path& path);
    bool IsOpen() const { return m_bOpen != 0; }
    // The next line's fields; false at the end of the file or when no file is open.
    bool ReadRow(std::vector<std::string>& fields);
    void Close();

    // The fields of one line: a field that starts with '"' runs to the next lone '"' ("" is
    // one quote) and the character after it is skipped; any other field runs to the next
    // comma. A comma at the very end gives no empty last field.
    static void SplitLine(std::string_view line, std::vector<std::string>& fields);

private:
    std::FILE* m_pFile = nullptr;
    int m_bOpen = 0;
};

} // namespace qvconsole
