/*
 * Reads a file byte by byte into lines and cuts each line into fields. Open first closes a file
 * that is still open, ReadRow collects one line and passes it to SplitLine, which can also be used
 * without a file. The caller's vector is reused from row to row.
 */
#include "console/model/CsvReader.h"

namespace qvconsole {

bool TCsvReader::Open(const std::filesystem::path& path)
{
    Close();
    m_pFile = std::fopen(path.c_str(), "rb");
    m_bOpen = m_pFile ? 1 : 0;
    return m_bOpen != 0;
}

void TCsvReader::Close()
{
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = nullptr;
    m_bOpen = 0;
}

bool TCsvReader::ReadRow(std::vector<std::string>& fields)
{
    if (!m_bOpen || !m_pFile)
        return false;
    std::string line;
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(m_pFile)) != EOF) {
        // Separates an empty line, which gives true and no fields, from the end of the file. A
        // last line without a line feed is still returned.
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    if (!any)
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    SplitLine(line, fields);
    return true;
}

void TCsvReader::SplitLine(std::string_view line, std::vector<std::string>& fields)
{
    std::size_t count = 0;
    std::size_t pos = 0;
    // Overwrites the strings left from the previous row before adding new ones; the resize at the
    // end drops those this row did not need.
    auto put = [&](std::string&& field) {
        if (count < fields.size())
            fields[count] = std::move(field);
        else
            fields.push_back(std::move(field));
        ++count;
    };
    while (pos < line.size()) {
        std::string field;
        if (line[pos] == '"') {
            ++pos;
            while (pos < line.size()) {
                if (line[pos] == '"') {
                    // A doubled quote stands for one quote and does not end the field: "a""b",c
                    // gives a"b and then c.
                    if (pos + 1 < line.size() && line[pos + 1] == '"') {
                        field.push_back('"');
                        pos += 2;
                        continue;
                    }
                    ++pos;       // the closing quote
                    break;
                }
                field.push_back(line[pos++]);
            }
            // When the closing quote ends the line, this moves pos past the size, which just ends
            // the outer loop.
            ++pos;               // the separator after it
        } else {
            const std::size_t comma = line.find(',', pos);
            const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
            field.assign(line.substr(pos, end - pos));
            // Steps over the comma, so a,,b gives three fields with an empty one in the middle.
            pos = end + 1;
        }
        put(std::move(field));
    }
    fields.resize(count);
}

} // namespace qvconsole
