#pragma once
// CLogRepeats: counts the lines of a log that come again among the last few, so a line that
// repeats (a refused connection, once a second) is kept once with its count, "text (x12)",
// instead of pushing everything else out of a bounded list. Fold finds the earlier showing
// of such a line in a list of shown lines, to be replaced by the new one.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace qvporthub {

class CLogRepeats {
public:
    // Lines told apart at once: a refused retry logs two in turn, a connection the server
    // closes at once up to six (attempt, connected, ready, logon, closed and its notice).
    static constexpr std::size_t kRecent = 8;

    // The text to show for this line: as it is the first time, with its count after that.
    std::string Count(const std::string& source, const std::string& text);
    // A shown text without its count.
    static std::string_view Base(std::string_view shown);
    // Whether a list line "source-> hh:mm:ss mmm text" shows this line (with any count).
    static bool Shows(std::string_view line, const std::string& source, std::string_view text);
    // Among the last kRecent of count lines, the newest whose text from textAt on shows this
    // text (with any count): its index, or count when there is none. lineAt(i) gives line i.
    template <class LineAt>
    static std::size_t Find(std::size_t count, std::size_t textAt, std::string_view text, LineAt lineAt)
    {
        const std::size_t from = count > kRecent ? count - kRecent : 0;
        for (std::size_t i = count; i-- > from;) {
            const std::string line(lineAt(i));
            if (line.size() > textAt && Base(std::string_view(line).substr(textAt)) == text)
                return i;
        }
        return count;
    }

private:
    struct TSeen {
        std::string source;
        std::string text;
        std::uint32_t count = 0;
    };
    std::deque<TSeen> m_recent;
};

} // namespace qvporthub
