/*
 * Checks how a database reply becomes history rows and how a history query is put into text.
 * ParseResult takes the JSON and fills a row vector; it returns 0, or a negative code for the
 * level at which the shape fails, while a single bad row is skipped without failing the reply.
 * ParseTimeText, also tested alone, turns the time text into seconds and milliseconds. The last
 * test covers the quoting of names and the form encoding.
 */
#include "console/platform/ZTDbClient.h"
#include "console/platform/ZTDbQuery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// A one-series answer with the columns the database gives for SELECT *.
std::string Answer(const std::string& valueRows,
                   const std::string& columns = R"(["time","aa","aq","at","ff","fi","fs"])")
{
    // The rows go in as raw JSON with the caller's own commas, so a test can pass cells of a wrong
    // type or a row that is no array.
    return R"({"results":[{"statement_id":0,"series":[{"name":"gw","columns":)" + columns +
           R"(,"values":[)" + valueRows + "]}]}]}";
}

std::vector<TZTQueryRow> Parse(const std::string& json, int expected = 0)
{
    std::vector<TZTQueryRow> rows;
    EXPECT_EQ(CZTDbClient::ParseResult(json, rows), expected) << json;
    return rows;
}

TEST(ZTDbReply, ReadsIntegerAndDoubleRows)
{
    // Column at chooses the kind and with it the value column: "1" reads the integer in fi, "2"
    // the number in ff. Both at and aq arrive as texts, not as numbers.
    const auto rows = Parse(Answer(R"(["2023-11-14T22:13:20.5Z","t","0","2",21.5,null,null],)"
                                   R"(["2023-11-14T22:13:21.05Z","t","1","1",null,-7,null],)"
                                   R"(["2023-11-14T22:13:22Z","t","null","2",3,null,null])"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].time, 1700000000);
    EXPECT_EQ(rows[0].milliseconds, 500);
    EXPECT_EQ(rows[0].kind, ZTROW_KIND_DOUBLE);
    EXPECT_EQ(rows[0].quality, 0);
    EXPECT_DOUBLE_EQ(double{rows[0].value.dbl}, 21.5);
    EXPECT_EQ(rows[1].time, 1700000001);
    // The digits count by their place: .05 is 50 ms, not 5.
    EXPECT_EQ(rows[1].milliseconds, 50);
    EXPECT_EQ(rows[1].kind, ZTROW_KIND_INT64);
    EXPECT_EQ(rows[1].quality, 1);
    // The braces make a copy, because EXPECT_EQ takes its arguments by reference and would
    // otherwise bind to the member itself.
    EXPECT_EQ(std::int64_t{rows[1].value.i64}, -7);
    EXPECT_EQ(rows[2].milliseconds, 0);
    EXPECT_EQ(rows[2].quality, 0); // "null" reads as good
    EXPECT_DOUBLE_EQ(double{rows[2].value.dbl}, 3.0); // a whole float comes as an integer literal
    EXPECT_EQ(rows[2].reserved, 0);
}

TEST(ZTDbReply, TimeFractionsGiveMilliseconds)
{
    struct Case {
        const char* text;
        std::optional<int> ms; // nullopt: not a time
    } cases[] = {
        {"2023-11-14T22:13:20.5Z", 500},   {"2023-11-14T22:13:20.05Z", 50},
        {"2023-11-14T22:13:20.123Z", 123}, {"2023-11-14T22:13:20Z", 0},
        {"2023-11-14T22:13:20.123456789Z", 123}, // finer digits are cut
        {"2023-11-14T22:13:20.Z", std::nullopt},  {"2023-11-14T22:13:20", std::nullopt},
        {"2023-11-14T22:13:20+08:00", std::nullopt}, {"2023-13-14T22:13:20Z", std::nullopt},
        {"2023-04-31T00:00:00Z", std::nullopt},   {"2023-11-14T24:00:00Z", std::nullopt},
        {"", std::nullopt},                       {"garbage", std::nullopt},
    };
    // The valid texts all name second 1700000000, so one number checks them. The others fail for a
    // bare dot, a missing Z, an offset, month 13, April 31, hour 24 or having no date.
    for (const Case& c : cases) {
        std::int64_t seconds = -1;
        int ms = -1;
        const bool ok = CZTDbClient::ParseTimeText(c.text, seconds, ms);
        EXPECT_EQ(ok, c.ms.has_value()) << c.text;
        if (ok && c.ms) {
            EXPECT_EQ(ms, *c.ms) << c.text;
            EXPECT_EQ(seconds, 1700000000) << c.text;
        }
    }
}

// The "Z" times are UTC: the machine's own zone must not shift them.
TEST(ZTDbReply, TimesIgnoreTheLocalZone)
{
    const char* old = std::getenv("TZ");
    // The value is copied before the first setenv, which may invalidate the pointer that getenv
    // returned.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    for (const char* zone : {"UTC", "Asia/Shanghai", "America/New_York"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        std::int64_t seconds = 0;
        int ms = 0;
        ASSERT_TRUE(CZTDbClient::ParseTimeText("2024-07-01T12:00:00Z", seconds, ms));
        // This is noon UTC. Read as local time it would be off by 8 hours (28800 s) in Shanghai
        // and by 4 hours in New York, which has summer time in July.
        EXPECT_EQ(seconds, 1719835200) << zone;
    }
    // A variable that was not set has to be removed again, since an empty TZ is not the same as
    // none.
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(ZTDbReply, SkipsRowsItCannotShow)
{
    const auto rows = Parse(Answer(
        R"(["2023-11-14T22:13:20Z","t","0","3",null,null,"text"],)"      // text value
        R"(["2023-11-14T22:13:20Z","t","0","1",null,null],)"              // too few cells
        R"(["2023-11-14T22:13:20Z","t","0","1",1.5,2.5,null],)"           // kind 1 without an integer
        R"(["2023-11-14T22:13:20Z","t","0","2","x",null,null],)"          // kind 2 without a number
        R"(["2023-11-14T22:13:20Z","t","0","9",1,1,null],)"               // unknown kind
        R"([1700000000,"t","0","2",1,null,null],)"                         // time not a text
        R"(["2023-11-14 22:13:20","t","0","2",1,null,null],)"             // not the database's time form
        R"(["2200-01-01T00:00:00Z","t","0","2",1,null,null],)"            // beyond 32-bit seconds
        R"("not a row",)"
        R"(["2023-11-14T22:13:20Z","t","0","1",null,5000000000,null])")); // wide integer: kept
    // Nine bad rows come before the good one, so its arrival also shows that a skipped row does
    // not end the loop.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::int64_t{rows[0].value.i64}, 5000000000LL);
}

TEST(ZTDbReply, ShapeErrors)
{
    struct Case {
        const char* json;
        int result;
    } cases[] = {
        {"", -1},
        {"<html>oops</html>", -1},
        {R"({"results":)", -1},
        {"[1,2]", -2},
        {R"({"error":"database not found"})", -2},
        {R"({"results":[]})", -2},
        {R"({"results":[{"statement_id":0}]})", -3}, // an empty result has no series
        {R"({"results":[{"statement_id":0,"error":"bad"}]})", -3},
        {R"({"results":[{"series":[]}]})", -3},
        {R"({"results":[{"series":[{"name":"gw","columns":["time","aa","at"]}]}]})", 0}, // no values
        {R"({"results":[{"series":[{"name":"gw","values":[["2023-11-14T22:13:20Z","t","2"]]}]}]})", 0},
    };
    // -1 means the text is not JSON, -2 that there is no usable results list, -3 that the first
    // result has no series. A series without values or without columns is still a valid answer
    // with no rows, hence 0.
    for (const Case& c : cases) {
        std::vector<TZTQueryRow> rows;
        EXPECT_EQ(CZTDbClient::ParseResult(c.json, rows), c.result) << c.json;
        EXPECT_TRUE(rows.empty()) << c.json;
    }
}

TEST(ZTDbReply, DeepNestingDoesNotExhaustTheStack)
{
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    std::vector<TZTQueryRow> rows;
    // The text is well-formed JSON, so it gets the -2 of "[1,2]" and not the -1 of broken text.
    // One stack frame per bracket would not survive a million levels.
    EXPECT_EQ(CZTDbClient::ParseResult(deep, rows), -2);
}

TEST(ZTDbQuery, QuotesNamesAndEncodesTheForm)
{
    // A double quote or backslash in the table name, and a single quote in the value, each gain a
    // backslash so that they cannot end the quoted part. Both time bounds are exclusive.
    EXPECT_EQ(qvconsole::MakeHistoryStatement("gw\"1\\", "it's", "2024-01-01 00:00:00", "2024-01-02 00:00:00"),
              "SELECT * FROM \"gw\\\"1\\\\\" WHERE \"aa\" = 'it\\'s' AND time > '2024-01-01 00:00:00' "
              "AND time < '2024-01-02 00:00:00'");
    // Encoding works byte by byte, so \xB2\xE2 need not be valid UTF-8. A space becomes %20 rather
    // than +, and % itself becomes %25 so that decoding gives it back.
    EXPECT_EQ(qvconsole::FormEncode("a b&c=d+e%\xB2\xE2~._-"), "a%20b%26c%3Dd%2Be%25%B2%E2~._-");
    // The key and its = stay as they are; encoding starts with the statement, whose first space
    // gives the % at the end.
    EXPECT_EQ(qvconsole::MakeHistoryQueryForm("m", "t", "1", "2").substr(0, 9), "q=SELECT%");
}

} // namespace
