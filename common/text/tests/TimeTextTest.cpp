#include "common/text/TimeText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>

namespace {

// Runs each test in a fixed zone (UTC+8, no daylight saving) and puts the old one back.
class TimeTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ"))
            m_oldTz = tz;
        setenv("TZ", "CST-8", 1);
        tzset();
    }
    void TearDown() override
    {
        if (m_oldTz)
            setenv("TZ", m_oldTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_oldTz;
};

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

TEST_F(TimeTextTest, LocalTimeWithMilliseconds)
{
    struct Case {
        int64_t ms_since_epoch;
        const char* expected;
    };
    const Case cases[] = {
        {0, "1970-01-01 08:00:00 000"},
        {1700000000123, "2023-11-15 06:13:20 123"},
        {1700000000007, "2023-11-15 06:13:20 007"},
        {1709251199999, "2024-03-01 07:59:59 999"},
        {-1, "1970-01-01 07:59:59 999"}, // milliseconds count forward within the second
    };
    for (const auto& c : cases) {
        const system_clock::time_point t {milliseconds(c.ms_since_epoch)};
        EXPECT_EQ(qvtext::LocalTimeMsText(t), c.expected) << c.ms_since_epoch;
    }
}

TEST_F(TimeTextTest, NowHasTheStampForm)
{
    const std::regex form(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \d{3})");
    EXPECT_TRUE(std::regex_match(qvtext::NowText(), form)) << qvtext::NowText();
    EXPECT_TRUE(std::regex_match(qvtext::LocalTimeText(), form));
}

TEST_F(TimeTextTest, SecondsToText)
{
    EXPECT_EQ(qvtext::TimeToText(0), "1970-01-01 08:00:00");
    EXPECT_EQ(qvtext::TimeToText(1700000000), "2023-11-15 06:13:20");
    EXPECT_EQ(qvtext::TimeToText(INT32_MAX), "2038-01-19 11:14:07");
    EXPECT_EQ(qvtext::TimeToTextMs(1700000000, 5), "2023-11-15 06:13:20 005");
    EXPECT_EQ(qvtext::TimeToTextMs(1700000000, 999), "2023-11-15 06:13:20 999");
}

TEST_F(TimeTextTest, UnconvertibleTimeShowsTheFailureFields)
{
    EXPECT_EQ(qvtext::TimeToText(-1), "0000-00-00 -1:-1:-1");
    EXPECT_EQ(qvtext::TimeToText(INT32_MIN), "0000-00-00 -1:-1:-1");
    EXPECT_EQ(qvtext::TimeToTextMs(-5, 12), "0000-00-00 -1:-1:-1 012");
}

} // namespace
