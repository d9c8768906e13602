#include "common/text/StringSplit.h"

#include <gtest/gtest.h>

namespace {

using Fields = std::vector<std::string>;

struct SplitCase {
    const char* text;
    Fields expected;
};

TEST(SplitStdString, Cases)
{
    const SplitCase cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a;;b", {"a", "", "b"}},
        {"a;", {"a"}},
        {";", {""}},
        {";a", {"", "a"}},
        {"a;;", {"a", ""}},
        {"中;文", {"中", "文"}},
    };
    for (const auto& c : cases) {
        Fields out {"stale"};
        qvtext::SplitStdString(c.text, ';', out);
        EXPECT_EQ(out, c.expected) << "text: " << c.text;
    }
}

TEST(SplitDotted, SplitsAtPointsAndClears)
{
    Fields out {"stale"};
    qvtext::SplitDotted("a..b", out);
    EXPECT_EQ(out, (Fields {"a", "", "b"}));
    qvtext::SplitDotted("a.", out);
    EXPECT_EQ(out, (Fields {"a"}));
    qvtext::SplitDotted("", out);
    EXPECT_TRUE(out.empty());
}

TEST(SplitSemicolon, Cases)
{
    const SplitCase cases[] = {
        {"", {}},
        {"0;1;2", {"0", "1", "2"}},
        {"0;;2", {"0"}},
        {";0", {}},
        // A trailing ';' gives nothing more (no repeated last field).
        {"0;1;", {"0", "1"}},
        {"1;2;3;4;5;6;7;8", {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"1;2;3;4;5;6;7;8;9;10", {"1", "2", "3", "4", "5", "6", "7", "8", "9;10"}},
        {"1;2;3;4;5;6;7;8;;9", {"1", "2", "3", "4", "5", "6", "7", "8", ";9"}},
    };
    for (const auto& c : cases) {
        Fields out;
        qvtext::SplitSemicolon(c.text, out);
        EXPECT_EQ(out, c.expected) << "text: " << c.text;
    }
}

TEST(SplitSemicolon, AppendsToWhatIsThere)
{
    Fields out {"x"};
    qvtext::SplitSemicolon("a;b", out);
    EXPECT_EQ(out, (Fields {"x", "a", "b"}));
}

TEST(SplitString, Cases)
{
    const SplitCase cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a;b;;c", {"a", "b", "", "c"}},
        {"a;b;", {"a", "b", ""}},
        {";", {"", ""}},
        // Eleven delimiters: eight fields, then the unsplit rest.
        {"1;2;3;4;5;6;7;8;9;10;11;12", {"1", "2", "3", "4", "5", "6", "7", "8", "9;10;11;12"}},
        {";;;;;;;;;;;", {"", "", "", "", "", "", "", "", ";;;"}},
        // A full launch line whose ninth field is empty.
        {"1;2;3;4;5;6;7;8;", {"1", "2", "3", "4", "5", "6", "7", "8", ""}},
        {"1;2;3;4;5;6;7;8;9", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
    };
    for (const auto& c : cases) {
        Fields out;
        qvtext::SplitString(c.text, ';', out);
        EXPECT_EQ(out, c.expected) << "text: " << c.text;
    }
}

TEST(SplitString, NullTextGivesNothingAndFieldsAreAppended)
{
    Fields out {"x"};
    qvtext::SplitString(nullptr, ';', out);
    EXPECT_EQ(out, (Fields {"x"}));
    qvtext::SplitString("a,b", ',', out);
    EXPECT_EQ(out, (Fields {"x", "a", "b"}));
}

} // namespace
