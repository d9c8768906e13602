#pragma once
// CLogRepeats: counts the lines of a log that come again among the last few, so a line that
// repeats (a refused connection, once a second) is kept once with its count, "text (x12)",
// instead of pushing everything else out of a bounded list.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace qvporthub {

class CLogRepeats {
public:
    // Lines told apart at once: a retry logs two in turn.
    static constexpr std::size_t kRecent = 4;

    // The text to show for this line: as it is the first time, with its count after that.
    std::string Count(const std::string& source, const std::string& text);
    // A shown text without its count.
    static std::string_view Base(std::string_view shown);
    // Whether a list line "source-> hh:mm:ss mmm text" shows this line (with any count).
    static bool Shows(std::string_view line, const std::string& source, std::string_view text);

private:
    struct TSeen {
        std::string source;
        std::string text;
        std::uint32_t count = 0;
    };
    std::deque<TSeen> m_recent;
};

} // namespace qvporthub
