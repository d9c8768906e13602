// JSON texts from outside: malformed or hostile ones are refused, never thrown.
#include <gtest/gtest.h>

#include "common/wire/JsonText.h"

#include <string>

namespace {

TEST(JsonText, ReadsValuesAndRefusesWhatIsNotJson)
{
    const auto v = qvwire::ParseJsonText(R"({"a":[1,"x"]})");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["a"][1].asString(), "x");
    EXPECT_FALSE(qvwire::ParseJsonText("{\"a\":"));
    EXPECT_FALSE(qvwire::ParseJsonText(""));
    // Something after the value: accepted unless the caller asks otherwise.
    EXPECT_TRUE(qvwire::ParseJsonText("{} x"));
    EXPECT_FALSE(qvwire::ParseJsonText("{} x", true));
}

TEST(JsonText, DeepNestingIsRefusedNotThrown)
{
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    EXPECT_NO_THROW(EXPECT_FALSE(qvwire::ParseJsonText(deep)));
    const std::string deepObject = "{\"a\":" + deep + "}";
    EXPECT_NO_THROW(EXPECT_FALSE(qvwire::ParseJsonText(deepObject, true)));
}

} // namespace
